// Appends rows the way a drop does (one batch per file: one row, four cells)
// to a shown list, then sorts them by a header column, and prints the times.
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_filelist [rows]

#include "filelist/DropRules.h"
#include "filelist/uVirtualTreeHelper.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <cstdio>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;

    QTableView view;
    TVirtualTreeAdapter list(&view, true);
    list.AddColumn(QStringLiteral("No"), 50, true);
    list.AddColumn(QStringLiteral("Name"), 255, true);
    list.AddColumn(QStringLiteral("Size"), 90, true);
    list.AddColumn(QStringLiteral("Folder"), 200, true);
    view.resize(640, 480);
    view.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rows; ++i) {
        list.BeginUpdate();
        list.AddRows(1);
        const int row = list.RowCount() - 1;
        list.SetCell(0, row, QString::number(row + 1));
        list.SetCell(1, row, QStringLiteral("file%1.txt").arg((i * 7919) % rows));
        list.SetCell(2, row, plyndra::FormatSizeText(qint64(i) * 37, QLatin1Char('.')));
        list.SetCell(3, row, QStringLiteral("/home/user/documents/"));
        list.EndUpdate();
    }
    const qint64 appendMs = timer.elapsed();
    QApplication::processEvents(); // the one repaint
    const qint64 appendAndPaintMs = timer.elapsed();

    timer.restart();
    list.Model()->sortRows(1, TSortDirection::Descending);
    QApplication::processEvents();
    const qint64 sortMs = timer.elapsed();

    std::printf("rows: %d\nappend in %d batches: %lld ms (%lld ms with the repaint)\n"
                "sort by name: %lld ms\n",
                rows, rows, static_cast<long long>(appendMs),
                static_cast<long long>(appendAndPaintMs), static_cast<long long>(sortMs));
    return 0;
}
