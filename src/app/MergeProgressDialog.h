#pragma once
// The window's side of a long merge: a modal dialog with the files done, the
// bytes read and a cancel button, shown only once the merge has run for a
// while. The merge stays on the user-interface thread; while the dialog is
// up, events are processed between reads, and the dialog's modality keeps
// the rest of the program's windows disabled.

#include "merge/MergeProgress.h"

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

class MergeProgressDialog final : public plyndra::MergeProgress {
public:
    /// How long a merge runs before the dialog appears.
    static constexpr std::chrono::milliseconds kShowAfter{500};
    /// How often, at most, the dialog is updated and events are processed.
    static constexpr std::chrono::milliseconds kUpdateEvery{40};

    /// Starts the clock; the dialog, once shown, is modal over `parent`.
    explicit MergeProgressDialog(QWidget *parent);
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
    QWidget *m_parent;
    QElapsedTimer m_running;
    QElapsedTimer m_sinceUpdate;
    std::unique_ptr<QProgressDialog> m_dialog;
    bool m_cancelled = false;
};

/// Runs `hook` at every progress report of a merge the window runs, before
/// anything else (tests slow a merge down with it); an empty hook removes it.
void SetMergeProgressHook(std::function<void()> hook);
