#pragma once
// The program's application object. Every event reaches its handler through
// notify(), so this is the one place where an error that escapes a handler
// of the window (a drop, a list command, a settings write, the merge) is
// caught: it is shown in the error box, as a failed merge is, and the
// program goes on.

#include <QApplication>

#include <functional>

namespace plyndra {

class Application : public QApplication {
    Q_OBJECT

public:
    /// Shows the text of an error that escaped a handler.
    using ErrorBox = std::function<void(const QString &text)>;

    Application(int &argc, char **argv);

    /// Replaces the error box (tests read its text instead).
    void setErrorBox(ErrorBox errorBox);

    /// Delivers `event` to `receiver`; an exception its handler lets out
    /// ends the delivery (false: not handled) with the error box, running
    /// out of memory as "EOutOfMemory: Out of memory".
    bool notify(QObject *receiver, QEvent *event) override;

private:
    void showError(const QString &text) noexcept;

    ErrorBox m_showError;
};

} // namespace plyndra
