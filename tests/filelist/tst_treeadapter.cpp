// TVirtualTreeAdapter on a real QTableView: header sorting by synthesised
// clicks, right clicks, column moves, current row, batches and tooltips.

#include "filelist/uVirtualTreeHelper.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <memory>

namespace {

// Logical column indices, in the order the fixture adds its columns; they go straight to SetCell,
// GetCell and the header as section numbers.
enum Column { Number = 0, Name = 1, Size = 2, Folder = 3 };

// list is declared after view, so it is destroyed first, before the view it was built on.
struct Fixture {
    QTableView view;
    std::unique_ptr<TVirtualTreeAdapter> list;

    /// The four columns of the main window and one row per name, numbered
    /// from 1, with the matching size text.
    explicit Fixture(const QStringList &names, const QStringList &sizes = {}) {
        // The second argument turns sorting on; sortingOffLeavesRowsAndArrowAlone passes false to
        // show the opposite case.
        list = std::make_unique<TVirtualTreeAdapter>(&view, true);
        list->AddColumn(QStringLiteral("\u5E8F\u53F7"), 50, true);
        list->AddColumn(QStringLiteral("\u6587\u4EF6\u540D"), 255, true);
        list->AddColumn(QStringLiteral("\u6587\u4EF6\u5927\u5C0F"), 90, true);
        list->AddColumn(QStringLiteral("\u6240\u5728\u8DEF\u5F84"), 200, true);
        // Each row gets its own BeginUpdate/EndUpdate pair. Its Number cell comes from RowCount
        // after AddRows, so names {"b.txt", "A.txt"} get "1" and "2" in the order given. A name
        // with no matching size leaves the Size cell empty.
        for (qsizetype i = 0; i < names.size(); ++i) {
            list->BeginUpdate();
            list->AddRows(1);
            const int row = list->RowCount() - 1;
            list->SetCell(Number, row, QString::number(row + 1));
            list->SetCell(Name, row, names[i]);
            list->SetCell(Size, row, i < sizes.size() ? sizes[i] : QString());
            list->SetCell(Folder, row, QStringLiteral("/d/"));
            list->EndUpdate();
        }
        // Shown and exposed before any test clicks, so that header sections and visual rects have
        // real positions.
        view.resize(800, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

    QHeaderView *header() const { return view.horizontalHeader(); }

    /// Clicks the middle of the header section of logical column `col`.
    void clickHeader(int col, Qt::MouseButton button = Qt::LeftButton) {
        // sectionViewportPosition takes a logical index and returns where that section is drawn,
        // so this still hits the right section after a column move; the point is mid-section and
        // mid-height.
        const QPoint at(header()->sectionViewportPosition(col) + header()->sectionSize(col) / 2,
                        header()->height() / 2);
        QTest::mouseClick(header()->viewport(), button, {}, at);
    }

    // Centre of the row's cell, as given by NodeOfRow, in viewport coordinates; used as a mouse
    // position.
    QPoint rowCentre(int row) const { return view.visualRect(list->NodeOfRow(row)).center(); }

    // Reads one column top to bottom in the current, possibly sorted, row order.
    QStringList columnTexts(int col) const {
        QStringList out;
        for (int row = 0; row < list->RowCount(); ++row)
            out << list->GetCell(col, row);
        return out;
    }

    QStringList numbers() const { return columnTexts(Number); }

    // Checks the header's sort indicator, the arrow, which is separate from the row order.
    void expectArrow(int col, Qt::SortOrder order) const {
        QCOMPARE(header()->sortIndicatorSection(), col);
        QCOMPARE(header()->sortIndicatorOrder(), order);
    }
};

QStringList texts(std::initializer_list<const char *> items) {
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

} // namespace

class TestTreeAdapter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headerClicksFlipDirectionFirstDescending() {
        Fixture f(texts({"b.txt", "A.txt", "c.txt"}), texts({"9.00 KB", "10.00 KB", "1.00 KB"}));
        f.clickHeader(Name);
        QCOMPARE(f.columnTexts(Name), texts({"c.txt", "b.txt", "A.txt"}));
        QCOMPARE(f.numbers(), texts({"3", "1", "2"})); // rows move whole, not renumbered
        f.expectArrow(Name, Qt::DescendingOrder);

        f.clickHeader(Name);
        QCOMPARE(f.columnTexts(Name), texts({"A.txt", "b.txt", "c.txt"}));
        f.expectArrow(Name, Qt::AscendingOrder);

        // The direction flips on a new column too: descending size text.
        f.clickHeader(Size);
        // Sizes are compared as text. Ascending text order is "1.00 KB", "10.00 KB", "9.00 KB"
        // ('0' sorts above '.'), so descending gives the order below.
        QCOMPARE(f.columnTexts(Size), texts({"9.00 KB", "10.00 KB", "1.00 KB"}));
        f.expectArrow(Size, Qt::DescendingOrder);

        // After Size descending, the flip gives ascending, and the number texts come back as 1, 2,
        // 3.
        f.clickHeader(Number);
        QCOMPARE(f.numbers(), texts({"1", "2", "3"}));
        f.expectArrow(Number, Qt::AscendingOrder);
    }

    void clicksThatSortNothing() {
        Fixture f(texts({"b.txt", "a.txt", "c.txt"}));
        f.clickHeader(Name);
        // After the descending name sort, b, a, c become c, b, a, so this baseline is "3", "1",
        // "2".
        const QStringList sorted = f.numbers();

        f.clickHeader(Size, Qt::RightButton);
        f.clickHeader(Name, Qt::MiddleButton);
        QCOMPARE(f.numbers(), sorted);
        f.expectArrow(Name, Qt::DescendingOrder);

        // Right of the last column no section is hit.
        QTest::mouseClick(f.header()->viewport(), Qt::LeftButton, {},
                          QPoint(f.header()->length() + 50, f.header()->height() / 2));
        QCOMPARE(f.numbers(), sorted);
        f.expectArrow(Name, Qt::DescendingOrder);
        // The adapter's own direction must agree with the header arrow.
        QCOMPARE(f.list->SortDirection(), TSortDirection::Descending);
    }

    // One row leaves nothing to reorder, but the click still sets the arrow and direction as for
    // any other list.
    void oneRowClickChangesOnlyTheArrow() {
        Fixture f(texts({"a.txt"}));
        f.clickHeader(Name);
        QCOMPARE(f.numbers(), texts({"1"}));
        f.expectArrow(Name, Qt::DescendingOrder);
    }

    // Built without the Fixture so sorting can be off. The click at (50, 10) lies inside the one
    // 100-pixel section. An indicator section of -1 means no arrow.
    void sortingOffLeavesRowsAndArrowAlone() {
        QTableView view;
        TVirtualTreeAdapter list(&view, false);
        list.AddColumn(QStringLiteral("N"), 100, true);
        list.AddRows(2);
        list.SetCell(0, 0, QStringLiteral("a"));
        list.SetCell(0, 1, QStringLiteral("b"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::mouseClick(view.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(50, 10));
        QCOMPARE(list.GetCell(0, 0), QStringLiteral("a"));
        QCOMPARE(view.horizontalHeader()->sortIndicatorSection(), -1);
    }

    // moveSection changes only the visual order. Afterwards logical Name is drawn leftmost, at x =
    // 5, and still shows its own cells.
    void movedColumnKeepsItsCellsAndSortsByThem() {
        Fixture f(texts({"b.txt", "c.txt", "a.txt"}));
        f.header()->moveSection(f.header()->visualIndex(Name), 0);
        QCOMPARE(f.header()->logicalIndexAt(5), int(Name));
        QCOMPARE(f.view.indexAt(QPoint(5, f.rowCentre(0).y())).data().toString(),
                 QStringLiteral("b.txt"));

        // The section at visual 0 is Name, so half its size is its middle. This click sorts by
        // Name even though Name is no longer logical column 0.
        QTest::mouseClick(f.header()->viewport(), Qt::LeftButton, {},
                          QPoint(f.header()->sectionSize(Name) / 2, f.header()->height() / 2));
        QCOMPARE(f.columnTexts(Name), texts({"c.txt", "b.txt", "a.txt"}));
        f.expectArrow(Name, Qt::DescendingOrder);
    }

    // Rows added after a sort are appended, not placed in order: z.txt would lead a descending
    // name sort, yet it ends up last.
    void addedRowsStayAtTheEndAfterASort() {
        Fixture f(texts({"b.txt", "c.txt"}));
        f.clickHeader(Name);
        f.list->AddRows(1);
        f.list->SetCell(Name, 2, QStringLiteral("z.txt"));
        QCOMPARE(f.columnTexts(Name), texts({"c.txt", "b.txt", "z.txt"}));
        // Only the Fixture writes numbers, so a row added later has an empty Number cell.
        QCOMPARE(f.list->GetCell(Number, 2), QString()); // a new row's cells are empty
    }

    void cellsOutOfRange() {
        Fixture f(texts({"a.txt"}));
        // Each pair is out of range in its column or its row. Writes are dropped and reads give an
        // empty string. For a bad row NodeOfRow is invalid; for a bad column, on valid row 0, the
        // column test satisfies the check.
        for (auto [col, row] : {std::pair{kGridCellCount, 0}, {-1, 0}, {Name, 1}, {Name, -1}}) {
            f.list->SetCell(col, row, QStringLiteral("x"));
            QCOMPARE(f.list->GetCell(col, row), QString());
            QVERIFY(!f.list->NodeOfRow(row).isValid() || col < 0 || col >= kGridCellCount);
        }
        QCOMPARE(f.list->RowCount(), 1);
        QCOMPARE(f.list->GetCell(Name, 0), QStringLiteral("a.txt"));
        // Column 50 has no header section but lies below kGridCellCount, so the cell still stores
        // and returns text.
        f.list->SetCell(50, 0, QStringLiteral("hidden")); // last cell exists without a column
        QCOMPARE(f.list->GetCell(50, 0), QStringLiteral("hidden"));
    }

    // Row 0 starts current and selected. A right click and a right double click on other rows must
    // change neither.
    void rightClickOnARowKeepsCurrentRowAndSelection() {
        Fixture f(texts({"a.txt", "b.txt", "c.txt"}));
        f.view.setContextMenuPolicy(Qt::CustomContextMenu);
        QSignalSpy menus(&f.view, &QWidget::customContextMenuRequested);
        f.list->SelectRow(0, true);

        QTest::mouseClick(f.view.viewport(), Qt::RightButton, {}, f.rowCentre(2));
        QTest::mouseDClick(f.view.viewport(), Qt::RightButton, {}, f.rowCentre(1));
        QCOMPARE(f.list->CurrentRow(), std::optional<int>(0));
        QCOMPARE(f.view.selectionModel()->selectedRows().size(), 1);
        QCOMPARE(f.view.selectionModel()->selectedRows().front().row(), 0);

        // The window's context menu still gets its event.
        const QPoint at = f.rowCentre(2);
        // Sent straight to the viewport. With the CustomContextMenu policy the view answers it
        // with customContextMenuRequested, so one recorded signal shows the adapter lets the event
        // through.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, f.view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(f.view.viewport(), &menu);
        QCOMPARE(menus.size(), 1);

        // A left click does move the current row.
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.rowCentre(2));
        QCOMPARE(f.list->CurrentRow(), std::optional<int>(2));
    }

    // Row 0 is current. The descending sort moves a.txt to row 2, and CurrentRow reports the row's
    // new place.
    void currentRowFollowsItsRowThroughASort() {
        Fixture f(texts({"a.txt", "b.txt", "c.txt"}));
        f.list->SelectRow(0, true);
        f.clickHeader(Name); // descending: a.txt goes last
        QCOMPARE(f.list->CurrentRow(), std::optional<int>(2));
    }

    // SelectRow's second argument also selects the row; false only moves the current row. An
    // out-of-range row such as 5 is ignored and leaves row 0 current.
    void selectRow() {
        Fixture f(texts({"a.txt", "b.txt"}));
        f.list->SelectRow(1, true);
        QCOMPARE(f.list->CurrentRow(), std::optional<int>(1));
        QVERIFY(f.view.selectionModel()->isRowSelected(1, {}));
        f.list->SelectRow(0, false);
        QCOMPARE(f.list->CurrentRow(), std::optional<int>(0));
        QVERIFY(!f.view.selectionModel()->hasSelection() ||
                !f.view.selectionModel()->isRowSelected(0, {}));
        f.list->SelectRow(5, true);
        QCOMPARE(f.list->CurrentRow(), std::optional<int>(0));
    }

    // Deleting a row above the current one shifts it from 2 to 1. Deleting the current row clears
    // both current row and selection. An out-of-range delete (7) does nothing, and Clear leaves no
    // rows and no current row.
    void deletingLeavesNoCurrentRow() {
        Fixture f(texts({"a.txt", "b.txt", "c.txt"}));
        f.list->SelectRow(2, true);
        f.list->DeleteRow(0); // not the current row: it follows its row
        QCOMPARE(f.list->CurrentRow(), std::optional<int>(1));
        QCOMPARE(f.columnTexts(Name), texts({"b.txt", "c.txt"}));
        f.list->DeleteRow(1);
        QCOMPARE(f.list->CurrentRow(), std::nullopt);
        QVERIFY(!f.view.selectionModel()->hasSelection());
        f.list->DeleteRow(7);
        QCOMPARE(f.list->RowCount(), 1);

        f.list->SelectRow(0, true);
        f.list->Clear();
        QCOMPARE(f.list->RowCount(), 0);
        QCOMPARE(f.list->CurrentRow(), std::nullopt);
    }

    // 100 rows are more than the 300-pixel view can show. Updates stay off until the outer
    // EndUpdate, and SelectRow inside the batch does not scroll. Outside a batch, selecting row 98
    // scrolls the view.
    void batchesNestAndHoldRepaintAndScrolling() {
        QStringList names;
        for (int i = 0; i < 100; ++i)
            names << QStringLiteral("f%1.txt").arg(i);
        Fixture f(names);
        f.list->BeginUpdate();
        f.list->BeginUpdate();
        f.list->EndUpdate();
        QVERIFY(!f.view.updatesEnabled());
        f.list->SelectRow(99, true);
        QCOMPARE(f.view.verticalScrollBar()->value(), 0);
        f.list->EndUpdate();
        QVERIFY(f.view.updatesEnabled());
        f.list->EndUpdate(); // unbalanced: ignored
        QVERIFY(f.view.updatesEnabled());

        f.list->SelectRow(98, true);
        QVERIFY(f.view.verticalScrollBar()->value() > 0);
    }

    // "short.txt" fits the 255-pixel Name column and gets no tooltip. The 20-fold long name is cut
    // off and gets one with its full text. Hiding takes time, hence QTRY_VERIFY.
    void tooltipOnlyForCutOffCells() {
        Fixture f(texts({"short.txt"}));
        f.list->AddRows(1);
        const QString longName =
            QStringLiteral("a-very-long-file-name-").repeated(20) + QStringLiteral(".txt");
        f.list->SetCell(Name, 1, longName);

        const auto hoverName = [&](int row) {
            const QPoint at = f.view.visualRect(f.view.model()->index(row, Name)).center();
            // A ToolTip help event sent to the viewport in place of a real hover.
            QHelpEvent help(QEvent::ToolTip, at, f.view.viewport()->mapToGlobal(at));
            QApplication::sendEvent(f.view.viewport(), &help);
        };
        hoverName(0);
        QVERIFY(!QToolTip::isVisible());
        hoverName(1);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), longName);
        hoverName(0);
        QTRY_VERIFY(!QToolTip::isVisible());
    }
};

// QTEST_MAIN creates the QApplication the widgets need; the moc include supplies the Q_OBJECT code
// for this class.
QTEST_MAIN(TestTreeAdapter)
#include "tst_treeadapter.moc"
