#pragma once
// The file list as the window shows it: a table over FileListModel with the
// list's look, tooltips for cut-off cells, the rule that a right click leaves
// the current row alone, a current row that is always the highlighted one,
// a visible keyboard focus, sorting by a header click, and signals for
// opening a row and for the list's menu.

#include <QTableView>

#include <optional>

namespace plyndra {

/// Grid lines, 22-pixel rows, no row header, whole-row single selection, a
/// 25-pixel header with movable and resizable sections (a double-click on an
/// edge fits the column), no stretching column, the sort arrow, 10-point
/// fonts, no in-place editing. A cell's whole text shows as a tooltip only
/// when the cell is too narrow for it. A right click changes neither the
/// current row nor the selection; it asks for the menu.
///
/// The current row is always the one highlighted row, in the same colours
/// whether or not the list has the focus: a left (or middle) click on a row
/// or an arrow key makes a row current and selects it, while a click beside
/// the rows, taking the focus, and unselecting the row (Ctrl+click) leave no
/// current row. Tab leaves the list for the window's next control; a frame
/// in the highlight colour shows that the list has the focus.
///
/// A left click on a header section makes it the sort column, flips the
/// direction (which starts ascending, so the first click sorts descending,
/// whatever the column), sorts the rows through the model and shows the
/// arrow; other buttons, and clicks beside the sections, do nothing. Rows
/// added later are not sorted in. Removing the current row leaves no current
/// row.
class FileListView : public QTableView {
    Q_OBJECT
public:
    explicit FileListView(QWidget *parent = nullptr);

    /// Also gives the file list's columns their widths: 50, 255, 90 and 200
    /// pixels.
    void setModel(QAbstractItemModel *model) override;

    /// The current row, if any: the one the list commands act on, always the
    /// highlighted one.
    std::optional<int> currentRow() const;

    /// Makes `row` the current row and the one selected row, without
    /// scrolling the list to it (a moved row stays where the user sees it).
    /// Nothing for a row out of range.
    void selectRowWithoutScrolling(int row);

    /// Scrolls the list so that `row` is at the top (or as near as the rows
    /// below it allow), also right after rows were added. Nothing for a row
    /// out of range.
    void scrollToRowAtTop(int row);

    /// On at start. Off, a header click sorts nothing and leaves the arrow.
    void setSortOnHeaderClick(bool on) { m_sortOnHeaderClick = on; }

Q_SIGNALS:
    /// A left double-click anywhere in the list; the press before it has
    /// already made a clicked row the current one, and left none beside the
    /// rows.
    void openRequested();
    /// The list's menu is asked for (right click, menu key) at `globalPos`.
    void menuRequested(const QPoint &globalPos);
    /// A header click could not sort: memory ran out. The rows are as they
    /// were.
    void sortFailed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

protected Q_SLOTS:
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    /// Leaves no current row where the current row is not selected.
    void dropUnselectedCurrentRow();
    void headerClicked(int column);
    void showSortIndicator();

    bool m_sortOnHeaderClick = true;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace plyndra
