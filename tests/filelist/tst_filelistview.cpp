// The file list's view over its model: header sorting by synthesised clicks,
// right clicks, column moves, the current row through sorts, moves and
// removals, no current row that is not highlighted, the focus frame, and
// tooltips for cut-off cells.

#include "filelist/FileListModel.h"
#include "tests/support/TestFiles.h"
#include "widgets/FileListView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

using namespace plyndra;

namespace {

// Short names for the model's column indexes, used by header clicks and cell reads.
enum Column {
    Number = FileListModel::NumberColumn,
    Name = FileListModel::NameColumn,
    Size = FileListModel::SizeColumn,
};

// Each test builds its own view. The model is filled before setModel, and the view is shown and
// exposed before any synthesised click, because section positions and row rectangles come from the
// laid-out widget.
struct Fixture {
    QTemporaryDir dir;
    FileListModel model;
    FileListView view;

    /// One row per name, numbered from 1; with `sizes`, each a file of that
    /// many bytes, else no file (size text 0.00 KB).
    explicit Fixture(const QStringList &names, const QList<int> &sizes = {}) {
        drop(names, sizes);
        view.setModel(&model);
        view.resize(800, 300);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("view not exposed");
    }

    // Files are written only for the first sizes.size() names; the rest are paths with no file and
    // show 0.00 KB.
    void drop(const QStringList &names, const QList<int> &sizes = {}) {
        QStringList paths;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString path = dir.filePath(names[i]);
            if (i < sizes.size())
                writeFile(path, QByteArray(sizes[i], 'x'));
            paths.append(QDir::toNativeSeparators(path));
        }
        model.addDroppedPaths(paths, QLatin1Char('.'));
    }

    QHeaderView *header() const { return view.horizontalHeader(); }

    /// Clicks the middle of the header section of logical column `col`.
    void clickHeader(int col, Qt::MouseButton button = Qt::LeftButton) {
        // sectionViewportPosition takes the logical column, so the click lands on that column
        // wherever it has been moved.
        const QPoint at(header()->sectionViewportPosition(col) + header()->sectionSize(col) / 2,
                        header()->height() / 2);
        QTest::mouseClick(header()->viewport(), button, {}, at);
    }

    QPoint rowCentre(int row) const { return view.visualRect(model.index(row, 0)).center(); }

    QStringList columnTexts(int col) const {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            out << model.index(row, col).data().toString();
        return out;
    }

    QStringList numbers() const { return columnTexts(Number); }

    // Checks the header's sort arrow: the column it marks and its direction.
    void expectArrow(int col, Qt::SortOrder order) const {
        QCOMPARE(header()->sortIndicatorSection(), col);
        QCOMPARE(header()->sortIndicatorOrder(), order);
    }
};

/// A field and the list below it in one window, so that the focus can move
/// from one to the other.
struct WithField {
    QTemporaryDir dir;
    FileListModel model;
    QWidget window;
    // Both widgets are children of window and are deleted with it.
    QLineEdit *field = new QLineEdit(&window);
    FileListView *view = new FileListView(&window);

    // The field comes first in the layout, so Tab leads from it to the list. The focus starts in
    // the field, so the list begins without it.
    explicit WithField(int rows) {
        QStringList paths;
        for (int row = 0; row < rows; ++row)
            paths.append(QDir::toNativeSeparators(dir.filePath(QStringLiteral("%1.txt").arg(row))));
        model.addDroppedPaths(paths, QLatin1Char('.'));
        view->setModel(&model);
        auto *column = new QVBoxLayout(&window);
        column->addWidget(field);
        column->addWidget(view);
        window.resize(700, 300);
        window.show();
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("window not active");
        field->setFocus();
    }

    // Column 1 is the name column, and its centre is a click inside the row.
    QPoint rowCentre(int row) const { return view->visualRect(model.index(row, 1)).center(); }
    void click(QPoint at, Qt::KeyboardModifiers modifiers = {}) const {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, at);
    }
    /// The colour of row `row` as drawn, beside the short text of its number.
    QColor drawnColour(int row) const {
        // Sampled 4 pixels inside the right edge of the number cell, where the short number text
        // leaves plain background, so the colour is the row's own fill.
        const QRect cell = view->visualRect(model.index(row, Number));
        return view->viewport()->grab().toImage().pixelColor(cell.right() - 4, cell.center().y());
    }
    QColor highlight() const {
        return view->palette().color(QPalette::Active, QPalette::Highlight);
    }
};

} // namespace

class TestFileListView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The sizes 9, 10 and 1 KB make text order and value order differ in the size column.
    void headerClicksFlipDirectionFirstDescending() {
        Fixture f(strings({"b.txt", "A.txt", "c.txt"}), {9 * 1024, 10 * 1024, 1024});
        // The first click on a column sorts descending. Names compare with ASCII case folded, so
        // A.txt comes last.
        f.clickHeader(Name);
        QCOMPARE(f.columnTexts(Name), strings({"c.txt", "b.txt", "A.txt"}));
        QCOMPARE(f.numbers(), strings({"3", "1", "2"})); // rows move whole, not renumbered
        f.expectArrow(Name, Qt::DescendingOrder);

        f.clickHeader(Name);
        QCOMPARE(f.columnTexts(Name), strings({"A.txt", "b.txt", "c.txt"}));
        f.expectArrow(Name, Qt::AscendingOrder);

        // The direction flips on a new column too: descending size.
        f.clickHeader(Size);
        // The previous click left the order ascending, so this one gives descending. By value 10
        // KB comes above 9 KB, although as text "1" would sort below "9".
        QCOMPARE(f.columnTexts(Size), strings({"10.00 KB", "9.00 KB", "1.00 KB"}));
        f.expectArrow(Size, Qt::DescendingOrder);

        // From descending on size, the flip gives ascending numbers, and the rows return to drop
        // order.
        f.clickHeader(Number);
        QCOMPARE(f.numbers(), strings({"1", "2", "3"}));
        f.expectArrow(Number, Qt::AscendingOrder);
    }

    void clicksThatSortNothing() {
        Fixture f(strings({"b.txt", "a.txt", "c.txt"}));
        f.clickHeader(Name);
        const QStringList sorted = f.numbers();

        // Right and middle clicks neither sort nor move the arrow.
        f.clickHeader(Size, Qt::RightButton);
        f.clickHeader(Name, Qt::MiddleButton);
        QCOMPARE(f.numbers(), sorted);
        f.expectArrow(Name, Qt::DescendingOrder);

        // Right of the last column no section is hit.
        QTest::mouseClick(f.header()->viewport(), Qt::LeftButton, {},
                          QPoint(f.header()->length() + 50, f.header()->height() / 2));
        QCOMPARE(f.numbers(), sorted);
        f.expectArrow(Name, Qt::DescendingOrder);

        // The next sorting click flips from there: ascending.
        f.clickHeader(Name);
        f.expectArrow(Name, Qt::AscendingOrder);
    }

    // A single row cannot change order, yet the click still sets the arrow.
    void oneRowClickChangesOnlyTheArrow() {
        Fixture f(strings({"a.txt"}));
        f.clickHeader(Name);
        QCOMPARE(f.numbers(), strings({"1"}));
        f.expectArrow(Name, Qt::DescendingOrder);
    }

    void sortingOffLeavesRowsAndArrowAlone() {
        Fixture f(strings({"a.txt", "b.txt"}));
        f.view.setSortOnHeaderClick(false);
        f.clickHeader(Name);
        QCOMPARE(f.columnTexts(Name), strings({"a.txt", "b.txt"}));
        // -1 means the header shows no sort arrow.
        QCOMPARE(f.header()->sortIndicatorSection(), -1);
    }

    void movedColumnKeepsItsCellsAndSortsByThem() {
        Fixture f(strings({"b.txt", "c.txt", "a.txt"}));
        // Moves the name column to the first visual place; its logical index is still Name.
        f.header()->moveSection(f.header()->visualIndex(Name), 0);
        QCOMPARE(f.header()->logicalIndexAt(5), int(Name));
        QCOMPARE(f.view.indexAt(QPoint(5, f.rowCentre(0).y())).data().toString(),
                 QStringLiteral("b.txt"));

        // A point half a section wide from the left hits the first visual section, which is now
        // Name.
        QTest::mouseClick(f.header()->viewport(), Qt::LeftButton, {},
                          QPoint(f.header()->sectionSize(Name) / 2, f.header()->height() / 2));
        QCOMPARE(f.columnTexts(Name), strings({"c.txt", "b.txt", "a.txt"}));
        f.expectArrow(Name, Qt::DescendingOrder);
    }

    // The drop lands under the sorted rows, unsorted, with numbers 3 and 4, while the arrow still
    // shows descending by name.
    void addedRowsStayAtTheEndAfterASort() {
        Fixture f(strings({"b.txt", "c.txt"}));
        f.clickHeader(Name);
        f.drop(strings({"z.txt", "a.txt"}));
        QCOMPARE(f.columnTexts(Name), strings({"c.txt", "b.txt", "z.txt", "a.txt"}));
        QCOMPARE(f.numbers(), strings({"2", "1", "3", "4"}));
        f.expectArrow(Name, Qt::DescendingOrder);
    }

    void rightClickOnARowKeepsCurrentRowAndSelection() {
        Fixture f(strings({"a.txt", "b.txt", "c.txt"}));
        QSignalSpy menus(&f.view, &FileListView::menuRequested);
        f.view.selectRowWithoutScrolling(0);

        // A right click, a right double click and a right drag from row 0 to row 2 have to leave
        // the current row and the selection alone.
        QTest::mouseClick(f.view.viewport(), Qt::RightButton, {}, f.rowCentre(2));
        QTest::mouseDClick(f.view.viewport(), Qt::RightButton, {}, f.rowCentre(1));
        QTest::mousePress(f.view.viewport(), Qt::RightButton, {}, f.rowCentre(0));
        QTest::mouseMove(f.view.viewport(), f.rowCentre(2));
        QTest::mouseRelease(f.view.viewport(), Qt::RightButton, {}, f.rowCentre(2));
        QCOMPARE(f.view.currentRow(), std::optional<int>(0));
        QCOMPARE(f.view.selectionModel()->selectedRows().size(), 1);
        QCOMPARE(f.view.selectionModel()->selectedRows().front().row(), 0);

        // The menu is still asked for, where the pointer is.
        const QPoint at = f.rowCentre(2);
        // The menu is requested through a context-menu event, and menuRequested carries the
        // pointer's global position.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, f.view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(f.view.viewport(), &menu);
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus.first().first().toPoint(), f.view.viewport()->mapToGlobal(at));

        // A left click does move the current row.
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.rowCentre(2));
        QCOMPARE(f.view.currentRow(), std::optional<int>(2));
    }

    void currentRowFollowsItsRowThroughASort() {
        Fixture f(strings({"a.txt", "b.txt", "c.txt"}));
        f.view.selectRowWithoutScrolling(0);
        f.clickHeader(Name); // descending: a.txt goes last
        QCOMPARE(f.view.currentRow(), std::optional<int>(2));
    }

    void selectRow() {
        Fixture f(strings({"a.txt", "b.txt"}));
        f.view.selectRowWithoutScrolling(1);
        QCOMPARE(f.view.currentRow(), std::optional<int>(1));
        QVERIFY(f.view.selectionModel()->isRowSelected(1, {}));
        f.view.selectRowWithoutScrolling(0);
        QCOMPARE(f.view.currentRow(), std::optional<int>(0));
        QCOMPARE(f.view.selectionModel()->selectedRows().size(), 1);
        // Rows 5 and -1 do not exist in a two-row list; both calls are ignored and row 0 stays
        // current.
        f.view.selectRowWithoutScrolling(5);
        f.view.selectRowWithoutScrolling(-1);
        QCOMPARE(f.view.currentRow(), std::optional<int>(0));
    }

    // Row 2 (c.txt) is current, and removing row 0 shifts it to row 1. Removing row 1 then removes
    // the current row itself, which leaves no current row and no selection.
    void removingTheCurrentRowLeavesNone() {
        Fixture f(strings({"a.txt", "b.txt", "c.txt"}));
        f.view.selectRowWithoutScrolling(2);
        f.model.removeRow(0); // not the current row: it follows its row
        QCOMPARE(f.view.currentRow(), std::optional<int>(1));
        QCOMPARE(f.columnTexts(Name), strings({"b.txt", "c.txt"}));
        f.model.removeRow(1);
        QCOMPARE(f.view.currentRow(), std::nullopt);
        QVERIFY(!f.view.selectionModel()->hasSelection());
        QCOMPARE(f.model.rowCount(), 1);

        // clear removes every row, the current one with them.
        f.view.selectRowWithoutScrolling(0);
        f.model.clear();
        QCOMPARE(f.model.rowCount(), 0);
        QCOMPARE(f.view.currentRow(), std::nullopt);
    }

    void noCurrentRowThatIsNotHighlighted_data() {
        QTest::addColumn<QString>("action");
        // Every action has to leave no current row. Tab gives the focus without one; the other
        // actions start from a click on row 1.
        QTest::newRow("the focus comes by Tab, nothing clicked yet") << QStringLiteral("tab");
        QTest::newRow("a click below the rows") << QStringLiteral("below");
        QTest::newRow("a click right of the columns") << QStringLiteral("right");
        QTest::newRow("ctrl+click unselects the current row") << QStringLiteral("ctrl+click");
        QTest::newRow("ctrl+space unselects the current row") << QStringLiteral("ctrl+space");
    }

    void noCurrentRowThatIsNotHighlighted() {
        QFETCH(QString, action);
        WithField f(3);
        if (action == QLatin1String("tab")) {
            QTest::keyClick(f.field, Qt::Key_Tab);
            QVERIFY(f.view->hasFocus());
        } else {
            f.click(f.rowCentre(1));
            QCOMPARE(f.view->currentRow(), std::optional<int>(1));
        }
        // Clicks that hit no cell, and Ctrl toggles on the current row, all unselect; each must
        // also clear the current index.
        if (action == QLatin1String("below"))
            f.click(QPoint(20, f.view->viewport()->height() - 5));
        else if (action == QLatin1String("right"))
            f.click(QPoint(f.view->viewport()->width() - 5, f.rowCentre(1).y()));
        else if (action == QLatin1String("ctrl+click"))
            f.click(f.rowCentre(1), Qt::ControlModifier);
        else if (action == QLatin1String("ctrl+space"))
            QTest::keyClick(f.view, Qt::Key_Space, Qt::ControlModifier);

        // Not even the view keeps a current row the commands cannot see.
        QVERIFY(!f.view->currentIndex().isValid());
        QCOMPARE(f.view->currentRow(), std::nullopt);
        QVERIFY(!f.view->selectionModel()->hasSelection());
        // The arrow keys start at the top.
        QVERIFY(f.view->hasFocus());
        // With no current row, Down selects row 0 rather than moving from a hidden position.
        QTest::keyClick(f.view, Qt::Key_Down);
        QCOMPARE(f.view->currentRow(), std::optional<int>(0));
        QCOMPARE(f.view->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(f.view->selectionModel()->selectedRows().first().row(), 0);
    }

    // Tab from the list has to go to the field, not between cells, and the current row set by the
    // click has to survive the round trip.
    void tabLeavesTheList() {
        WithField f(3);
        f.click(f.rowCentre(1));
        QTest::keyClick(f.view, Qt::Key_Tab);
        QVERIFY(f.field->hasFocus()); // the only other control, next in the chain
        // Tab from the field brings the focus back to the list, and Backtab sends it to the field
        // again.
        QTest::keyClick(f.field, Qt::Key_Tab);
        QTest::keyClick(f.view, Qt::Key_Backtab);
        QVERIFY(f.field->hasFocus());
        QCOMPARE(f.view->currentRow(), std::optional<int>(1));
    }

    void currentRowHighlightedWithOrWithoutFocus() {
        // Colours as many desktops give them: a grey selection in a window or
        // control without the focus.
        const QPalette appColours = QApplication::palette();
        QPalette greyed = appColours;
        greyed.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xC0, 0xC0, 0xC0));
        QApplication::setPalette(greyed);
        // The guard restores the application palette on every exit, including a failed QCOMPARE.
        const auto restore = qScopeGuard([&] { QApplication::setPalette(appColours); });

        WithField f(3);
        f.click(f.rowCentre(1));
        QVERIFY(f.view->hasFocus());
        // Row 1 is drawn in the active highlight and row 0 is not. After the field takes the
        // focus, the row keeps that colour rather than the grey set for inactive.
        QCOMPARE(f.drawnColour(1), f.highlight());
        QVERIFY(f.drawnColour(0) != f.highlight());
        f.field->setFocus();
        QCOMPARE(f.drawnColour(1), f.highlight());
    }

    // With no rows there is no highlighted row to show the focus. The checks find the highlight
    // colour at the middle of the left edge and at the middle of the bottom edge.
    void focusShowsInAnEmptyList() {
        WithField f(0);
        const QImage unfocused = f.view->grab().toImage();
        f.view->setFocus();
        QVERIFY(f.view->hasFocus());
        const QImage focused = f.view->grab().toImage();
        QVERIFY(focused != unfocused);
        QCOMPARE(focused.pixelColor(0, focused.height() / 2), f.highlight());
        QCOMPARE(focused.pixelColor(focused.width() / 2, focused.height() - 1), f.highlight());
    }

    void selectingWithoutScrollingKeepsTheListWhereItIs() {
        QStringList names;
        for (int i = 0; i < 100; ++i)
            names << QStringLiteral("f%1.txt").arg(i);
        Fixture f(names);
        // Row 99 lies far below the visible rows, yet selecting it leaves the scroll bar at the
        // top.
        f.view.selectRowWithoutScrolling(99);
        QCOMPARE(f.view.verticalScrollBar()->value(), 0);
        QCOMPARE(f.view.currentRow(), std::optional<int>(99));

        // The keyboard still brings the current row into view.
        f.view.setFocus();
        // Up from row 99 makes row 98 current, and the view scrolls to show it.
        QTest::keyClick(&f.view, Qt::Key_Up);
        QCOMPARE(f.view.currentRow(), std::optional<int>(98));
        QVERIFY(f.view.verticalScrollBar()->value() > 0);
    }

    void tooltipOnlyForCutOffCells() {
        // Twenty copies of the 22-character piece plus ".txt" make a 444-character name, far wider
        // than the 800-pixel view.
        const QString longName =
            QStringLiteral("a-very-long-file-name-").repeated(20) + QStringLiteral(".txt");
        Fixture f(QStringList{QStringLiteral("short.txt"), longName});

        // Sends the tooltip event a hovering pointer would, at the middle of the name cell of
        // `row`.
        const auto hoverName = [&](int row) {
            const QPoint at = f.view.visualRect(f.model.index(row, Name)).center();
            QHelpEvent help(QEvent::ToolTip, at, f.view.viewport()->mapToGlobal(at));
            QApplication::sendEvent(f.view.viewport(), &help);
        };
        hoverName(0);
        QVERIFY(!QToolTip::isVisible());
        hoverName(1);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), longName);
        hoverName(0);
        // The hiding is polled with QTRY_VERIFY rather than checked once.
        QTRY_VERIFY(!QToolTip::isVisible());
    }
};

QTEST_MAIN(TestFileListView)
#include "tst_filelistview.moc"
