// Drops N files (10,000 by default) on the real main window in one drop, as a
// file manager would, and prints the time the drop took (with the repaint that
// follows) and the peak memory of the process.
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_drop [files]
#include "app/MainWindow.h"
#include "widgets/FileListView.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;

    QTemporaryDir dir;
    QList<QUrl> urls;
    urls.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString path =
            dir.filePath(QStringLiteral("file %1.txt").arg(i, 5, 10, QLatin1Char('0')));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(i % 4096, 'x'));
        urls.append(QUrl::fromLocalFile(path));
    }

    plyndra::MainWindow window(plyndra::Settings(dir.filePath(QStringLiteral("Config.ini"))));
    const QAbstractItemModel *files =
        window.findChild<plyndra::FileListView *>(QStringLiteral("fileList"))->model();
    window.show();
    while (!window.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    QMimeData mime;
    mime.setUrls(urls);
    const long peakBefore = peakKilobytes();

    QElapsedTimer timer;
    timer.start();
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    const qint64 dropMs = timer.elapsed();
    QApplication::processEvents(); // the repaint the drop asked for
    const qint64 withPaintMs = timer.elapsed();

    std::printf("files dropped: %d, rows: %d\n", count, files->rowCount());
    std::printf("drop: %lld ms (%lld ms with the repaint)\n", static_cast<long long>(dropMs),
                static_cast<long long>(withPaintMs));
    std::printf("peak memory: %ld KB before the drop, %ld KB after\n", peakBefore, peakKilobytes());
    return files->rowCount() == count ? 0 : 1;
}
