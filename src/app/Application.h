#pragma once
// The program's application object. Every event reaches its handler through
// notify(), so this is the one place where an error that escapes an event
// handler of the window (a drop, a key, a paint) is caught: it is shown in
// the error box, as a failed merge is, and the program goes on.
//
// An exception must not pass through Qt's signal code (Qt leaves that
// undefined), so the window's slots (the list commands, the settings writes,
// the merge) catch at their own edge (MainWindow::guarded), the list's
// header sort reports instead of throwing (FileListView::sortFailed), and
// what reaches notify() has passed through event delivery only.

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
    /// ends the delivery (false: not handled) with the error box
    /// (errorBoxTextOf: running out of memory is "EOutOfMemory").
    bool notify(QObject *receiver, QEvent *event) override;

private:
    ErrorBox m_showError;
};

} // namespace plyndra
