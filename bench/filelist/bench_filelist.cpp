// The file list's model in a shown view: N rows (10,000 by default) added by
// N drops of one file each, the same rows added by one drop, and a sort of
// the rows by name; prints the times. The paths name no files, so each size
// look-up fails fast; bench_drop times a drop of real files on the window.
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_filelist [rows]

#include "filelist/FileListModel.h"
#include "widgets/FileListView.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    QStringList paths;
    paths.reserve(rows);
    for (int i = 0; i < rows; ++i)
        paths.append(QStringLiteral("/home/user/documents/file%1.txt").arg((i * 7919) % rows));

    plyndra::FileListModel model;
    plyndra::FileListView view;
    view.setModel(&model);
    view.resize(640, 480);
    view.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    for (const QString &path : paths)
        model.addDroppedPaths({path}, QLatin1Char('.'));
    const qint64 oneByOneMs = timer.elapsed();
    QApplication::processEvents(); // the one repaint
    const qint64 oneByOneAndPaintMs = timer.elapsed();

    timer.restart();
    model.sort(plyndra::FileListModel::NameColumn, Qt::DescendingOrder);
    QApplication::processEvents();
    const qint64 sortMs = timer.elapsed();

    model.clear();
    QApplication::processEvents();
    timer.restart();
    model.addDroppedPaths(paths, QLatin1Char('.'));
    const qint64 oneDropMs = timer.elapsed();
    QApplication::processEvents();
    const qint64 oneDropAndPaintMs = timer.elapsed();

    std::printf("rows: %d\n%d drops of one file: %lld ms (%lld ms with the repaint)\n"
                "sort by name: %lld ms\none drop of %d files: %lld ms (%lld ms with the repaint)\n",
                rows, rows, static_cast<long long>(oneByOneMs),
                static_cast<long long>(oneByOneAndPaintMs), static_cast<long long>(sortMs), rows,
                static_cast<long long>(oneDropMs), static_cast<long long>(oneDropAndPaintMs));
    return model.rowCount() == rows ? 0 : 1;
}
