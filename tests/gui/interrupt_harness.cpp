// Test-only front end for interrupting a merge in the real window. It builds
// the main window over the settings file given, drops the input files on it,
// sets the output folder, name and type, makes the merge's first progress
// report say "merging" on stdout and then wait for ever (a merge that runs
// long), and presses the merge button; a signal from the test ends it.
//
// Usage: plyndra_interrupt_harness SETTINGS FOLDER NAME .txt|.rtf named|unnamed FILE...
// ("named": staging files get names, as where the file system has no unnamed ones)
#include "app/Application.h"
#include "app/MainWindow.h"
#include "merge/StagingFile.h"

#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include <unistd.h>

int main(int argc, char *argv[]) {
    plyndra::Application app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 7) {
        std::fputs("usage: plyndra_interrupt_harness SETTINGS FOLDER NAME .txt|.rtf "
                   "named|unnamed FILE...\n",
                   stderr);
        return 2;
    }
    plyndra::StagingFile::setUnnamedFilesAllowed(args[5] != QLatin1String("named"));
    plyndra::MainWindow window{plyndra::Settings(args[1])};
    window.findChild<QLineEdit *>(QStringLiteral("outputFolder"))->setText(args[2]);
    window.findChild<QLineEdit *>(QStringLiteral("outputName"))->setText(args[3]);
    window.findChild<QComboBox *>(QStringLiteral("outputType"))->setCurrentText(args[4]);

    QList<QUrl> urls;
    for (const QString &file : args.mid(6))
        urls.append(QUrl::fromLocalFile(file));
    QMimeData mime;
    mime.setUrls(urls);
    // As a file manager drops them: a drag enters, then the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);

    window.setProgressHook([] {
        std::fputs("merging\n", stdout);
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    window.show();
    QTimer::singleShot(0, &window, [&window] {
        window.findChild<QPushButton *>(QStringLiteral("mergeButton"))->click();
    });
    return QApplication::exec();
}
