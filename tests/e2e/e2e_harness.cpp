// Test-only front end over the real main window, for drops from other
// programs and real key presses under an X server. It reads its settings
// from the file given as its first argument; `--slow-merge` makes every
// progress report of a merge take 100 ms, so that the progress dialog shows.
// It reports on stdout, one line each:
//   target <control> <x> <y>   screen point of a control, once shown
//                              (firstRow: where the list's first row is)
//   row <n>|<name>|<size>|<folder>, then status <text> and end, after each drop
//   rows <count>               the list's rows after rows were removed
//   focus <control>            the control that took the keyboard focus
//   dialog shown               the progress dialog of a merge is on the screen
//   merged <status text>       a merge started by the merge button is over
#include "app/MainWindow.h"
#include "filelist/FileListModel.h"
#include "widgets/FileListView.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

void say(const QString &line) {
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

QString statusText(const plyndra::MainWindow &window) {
    return window.findChild<QLabel *>(QStringLiteral("status"))->text();
}

/// Watches the native window: reports the controls' places once it is
/// exposed, and the rows after every drop it receives.
class Reporter : public QObject {
public:
    explicit Reporter(plyndra::MainWindow &window) : m_window(window) {}

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && !m_announced &&
            m_window.windowHandle()->isExposed()) {
            m_announced = true;
            QTimer::singleShot(200, this, [this] { announceTargets(); });
        } else if (event->type() == QEvent::Drop) {
            QTimer::singleShot(0, this, [this] { reportRows(); });
        }
        return QObject::eventFilter(watched, event);
    }

    /// Reports the progress dialog once, when a progress report finds it
    /// on the screen.
    void lookForDialog() {
        auto *dialog = m_window.findChild<QProgressDialog *>();
        const bool shown = dialog != nullptr && dialog->isVisible() &&
                           dialog->windowHandle() != nullptr && dialog->windowHandle()->isExposed();
        if (shown && !m_dialogShown)
            say(QStringLiteral("dialog shown"));
        m_dialogShown = shown;
    }

private:
    void announceTargets() const {
        for (const char *name :
             {"fileList", "optionsBox", "keepOnTop", "dropHint", "moveUpButton", "mergeButton"}) {
            auto *widget = m_window.findChild<QWidget *>(QLatin1StringView(name));
            const QPoint at = widget->mapToGlobal(widget->rect().center());
            sayTarget(QLatin1StringView(name), at);
        }
        const auto *list = m_window.findChild<plyndra::FileListView *>(QStringLiteral("fileList"));
        sayTarget(QStringLiteral("firstRow"),
                  list->viewport()->mapToGlobal(
                      QPoint(60, list->verticalHeader()->defaultSectionSize() / 2)));
    }

    static void sayTarget(const QString &name, QPoint at) {
        say(QStringLiteral("target %1 %2 %3").arg(name).arg(at.x()).arg(at.y()));
    }

    void reportRows() const {
        const auto *list = m_window.findChild<plyndra::FileListView *>(QStringLiteral("fileList"));
        const auto *files = qobject_cast<const plyndra::FileListModel *>(list->model());
        for (const plyndra::FileEntry &entry : files->entries()) {
            const QStringList cells{QString::number(entry.number), entry.name, entry.sizeText,
                                    entry.folder};
            say(QStringLiteral("row ") + cells.join(QLatin1Char('|')));
        }
        say(QStringLiteral("status ") + statusText(m_window));
        say(QStringLiteral("end"));
    }

    plyndra::MainWindow &m_window;
    bool m_announced = false;
    bool m_dialogShown = false;
};

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    const bool slowMerge = args.removeAll(QStringLiteral("--slow-merge")) > 0;
    if (args.size() != 1) {
        std::fputs("usage: plyndra_e2e_harness <settings file> [--slow-merge]\n", stderr);
        return 2;
    }
    plyndra::MainWindow window(plyndra::Settings(args.first()));
    Reporter reporter(window);
    if (slowMerge) {
        window.setProgressHook([&reporter] {
            reporter.lookForDialog();
            QThread::msleep(100);
        });
    }
    // Connected after the window's own handler, so this runs when the merge is over.
    QObject::connect(window.findChild<QPushButton *>(QStringLiteral("mergeButton")),
                     &QPushButton::clicked, &window,
                     [&window] { say(QStringLiteral("merged ") + statusText(window)); });
    const auto *files = qobject_cast<const plyndra::FileListModel *>(
        window.findChild<plyndra::FileListView *>(QStringLiteral("fileList"))->model());
    QObject::connect(files, &QAbstractItemModel::rowsRemoved, &window,
                     [files] { say(QStringLiteral("rows %1").arg(files->rowCount())); });
    QObject::connect(&app, &QApplication::focusChanged, &window, [](QWidget *, QWidget *now) {
        say(QStringLiteral("focus ") +
            (now != nullptr ? now->objectName() : QStringLiteral("(none)")));
    });
    window.show();
    window.windowHandle()->installEventFilter(&reporter);
    return QApplication::exec();
}
