#pragma once
// The window's side of a long merge: a modal dialog with the files done, the
// bytes read and a cancel button, shown centred on the window only once the
// merge has run for a while. The merge stays on the user-interface thread;
// while the dialog is up, events are processed between reads, and the
// dialog's modality keeps the rest of the program's windows disabled.

#include "merge/MergeProgress.h"

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

namespace plyndra {

class MergeProgressDialog final : public MergeProgress {
public:
    /// How long a merge runs before the dialog appears.
    static constexpr std::chrono::milliseconds kShowAfter{500};
    /// How often, at most, the dialog is updated and events are processed.
    static constexpr std::chrono::milliseconds kUpdateEvery{40};

    /// Starts the clock; the dialog, once shown, is modal over `parent`.
    /// `onReport`, when given, runs at every progress report before anything
    /// else (tests slow a merge down with it).
    explicit MergeProgressDialog(QWidget *parent, std::function<void()> onReport = {});
    ~MergeProgressDialog() override;
    MergeProgressDialog(const MergeProgressDialog &) = delete;
    MergeProgressDialog &operator=(const MergeProgressDialog &) = delete;

    /// The dialog's text for the figures so far: files done of all, bytes
    /// read of the inputs' sizes.
    QString labelText() const;

protected:
    /// Shows or updates the dialog when due; throws MergeCancelled once the
    /// user has cancelled.
    void changed() override;

private:
    QString labelTextFor(std::int64_t filesDone, const QString &bytesRead,
                         const QString &byteCount) const;
    /// The text with the widest figures this merge can show.
    QString widestLabelText() const;
    /// Makes the dialog at its final size and shows it centred on the parent.
    void showDialog();
    void placeOnParent();

    QWidget *m_parent;
    std::function<void()> m_onReport;
    QElapsedTimer m_running;
    QElapsedTimer m_sinceUpdate;
    std::unique_ptr<QProgressDialog> m_dialog;
    bool m_cancelled = false;
};

} // namespace plyndra
