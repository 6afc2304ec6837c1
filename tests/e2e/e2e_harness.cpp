// Test-only front end over the real main window, for drops from other
// programs under an X server. It reads its settings from the file given as
// its argument and reports on stdout, one line each:
//   target <control> <x> <y>   screen point of a drop target, once shown
//   row <n>|<name>|<size>|<folder>, then status <text> and end, after each drop
#include "app/MainWindow.h"
#include "filelist/FileListModel.h"
#include "widgets/FileListView.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

void say(const QString &line) {
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

/// Watches the native window: reports the drop targets once it is exposed,
/// and the rows after every drop it receives.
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

private:
    void announceTargets() const {
        for (const char *name : {"fileList", "optionsBox", "keepOnTop", "dropHint"}) {
            auto *widget = m_window.findChild<QWidget *>(QLatin1StringView(name));
            const QPoint at = widget->mapToGlobal(widget->rect().center());
            say(QStringLiteral("target %1 %2 %3")
                    .arg(QLatin1StringView(name))
                    .arg(at.x())
                    .arg(at.y()));
        }
    }

    void reportRows() const {
        const auto *list = m_window.findChild<plyndra::FileListView *>(QStringLiteral("fileList"));
        const auto *files = qobject_cast<const plyndra::FileListModel *>(list->model());
        for (const plyndra::FileEntry &entry : files->entries()) {
            const QStringList cells{QString::number(entry.number), entry.name, entry.sizeText,
                                    entry.folder};
            say(QStringLiteral("row ") + cells.join(QLatin1Char('|')));
        }
        auto *status = m_window.findChild<QWidget *>(QStringLiteral("status"));
        say(QStringLiteral("status ") + status->property("text").toString());
        say(QStringLiteral("end"));
    }

    plyndra::MainWindow &m_window;
    bool m_announced = false;
};

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: plyndra_e2e_harness <settings file>\n", stderr);
        return 2;
    }
    plyndra::MainWindow window(plyndra::Settings(QString::fromLocal8Bit(argv[1])));
    Reporter reporter(window);
    window.show();
    window.windowHandle()->installEventFilter(&reporter);
    return QApplication::exec();
}
