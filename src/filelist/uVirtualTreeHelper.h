#pragma once
// The file list: rows of text cells (TGridData), the table model that holds
// them, the cell comparison used by header sorting, and TVirtualTreeAdapter,
// which shows the model in a QTableView and addresses it by column and row.
//
// The model and the comparison need only Qt Core (library plyndra_filelist);
// TVirtualTreeAdapter is built in plyndra_filelist_ui (Qt Widgets).

#include <QAbstractTableModel>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

class QTableView;

/// Number of text cells in a row (indexes 0 to 50).
inline constexpr int kGridCellCount = 51;

/// One row of the file list: cell 0 number, 1 file name, 2 size text,
/// 3 folder ending in a directory separator; cells 4 to 50 unused.
struct TGridData {
    std::array<QString, kGridCellCount> Cells;
};

/// Sort direction of the header's sort column.
enum class TSortDirection { Ascending, Descending };

/// True when `s` is non-empty, holds only the digits 0-9 and at most one
/// ".", and neither begins nor ends with ".". "7", "012", "12.5" pass;
/// "", ".5", "5.", "1.2.3", "-3", " 1", "1,5" and full-width digits do not.
bool IsNumber(QStringView s);

/// Compares two cell texts as the header sort does: negative when `a` sorts
/// before `b` ascending, 0 when equal, positive after. Two numbers (IsNumber)
/// compare by x - y rounded to the nearest integer, halves to even, so numbers
/// closer than one half are equal. Other texts compare by UTF-16 code unit
/// with only ASCII a-z folded to upper case; a shorter prefix sorts first.
int CompareCellTexts(QStringView a, QStringView b);

/// Sorts `rows` stably by cell `column` in `direction` with CompareCellTexts.
/// Returns the permutation applied: result[newRow] == oldRow. A column
/// outside 0 to 50 leaves the rows as they are (identity permutation).
std::vector<int> SortGridRows(std::vector<TGridData> &rows, int column, TSortDirection direction);

/// Table model over the rows: row r, column c shows cell c of row r. Row
/// access is O(1). The tooltip role gives the cell's full text; the view
/// decides whether it is needed. Items are selectable, not editable.
class TGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TGridModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    /// Appends a header column with `caption`; the new column shows the cell
    /// with the column's index. Does nothing beyond kGridCellCount columns.
    void appendColumn(const QString &caption);

    /// The text of cell `col` of row `row`; empty when either is out of range.
    QString cell(int col, int row) const;
    /// Stores `value` in cell `col` of row `row`; nothing when out of range.
    void setCell(int col, int row, const QString &value);
    /// Appends `n` rows of empty cells at the end (nothing when n <= 0).
    void appendRows(int n);
    /// Removes row `row`; nothing when out of range.
    void removeRowAt(int row);
    /// Removes every row.
    void clearRows();
    /// Stable sort of all rows by cell `column`; persistent indexes (the
    /// view's current row and selection) follow their rows.
    void sortRows(int column, TSortDirection direction);

    /// The rows, in list order.
    const std::vector<TGridData> &rows() const { return m_rows; }

private:
    std::vector<TGridData> m_rows;
    QStringList m_captions;
};

/// Shows a TGridModel in a QTableView and presents it as a grid of cells
/// addressed by column and row from 0. The view and the model it creates
/// belong to the view's owner; the adapter owns neither.
class TVirtualTreeAdapter {
public:
    /// Sets `tree` up as the file list: a new TGridModel, grid lines, 22-pixel
    /// rows, no row header, whole-row single selection, a 25-pixel header with
    /// movable and resizable sections (a double-click on an edge fits the
    /// column), no stretching column, the sort arrow, 10-point fonts, no
    /// in-place editing, tooltips for cut-off cells only, and a right click
    /// that leaves the current row and the selection alone (the view still
    /// gets its context menu event). With `sortOnHeaderClick`, every left
    /// click on a header section makes it the sort column, flips the
    /// direction (which starts Ascending, so the first click sorts
    /// descending), sorts all rows stably and shows the arrow; other buttons
    /// and clicks beside the sections do nothing. Rows added later are not
    /// sorted in.
    TVirtualTreeAdapter(QTableView *tree, bool sortOnHeaderClick);
    ~TVirtualTreeAdapter();
    TVirtualTreeAdapter(const TVirtualTreeAdapter &) = delete;
    TVirtualTreeAdapter &operator=(const TVirtualTreeAdapter &) = delete;

    /// The number of rows.
    int RowCount() const;
    /// The text of cell `Acol` of row `ARow`; empty when out of range.
    QString GetCell(int Acol, int ARow) const;
    /// Stores `value` in cell `Acol` of row `ARow`; nothing when out of range.
    /// Inside a batch the repaint waits for the batch's end.
    void SetCell(int Acol, int ARow, const QString &value);
    /// Appends `n` empty rows at the end, whatever the sort column.
    void AddRows(int n);
    /// The model index of column 0 of row `ARow`; invalid when out of range.
    QModelIndex NodeOfRow(int ARow) const;
    /// Makes row `ARow` the current row and sets its selected state to
    /// `select` (single selection: selecting it unselects the others).
    /// Scrolls it into view only when no batch is open. Nothing when out of
    /// range.
    void SelectRow(int ARow, bool select);
    /// The current (focused) row, if any.
    std::optional<int> CurrentRow() const;
    /// Deletes row `ARow` (the rows after it move up); deleting the current
    /// row leaves no current row. Nothing when out of range.
    void DeleteRow(int ARow);
    /// Deletes every row; leaves no current row.
    void Clear();
    /// Opens a batch: the view does not repaint until the outermost batch
    /// ends. Batches nest.
    void BeginUpdate();
    /// Closes a batch; closing the outermost one repaints the view once.
    /// An EndUpdate without a BeginUpdate does nothing.
    void EndUpdate();
    /// Appends a header column with `caption`, `width` pixels wide, shown or
    /// hidden by `visible`.
    void AddColumn(const QString &caption, int width, bool visible);

    /// The header's sort column (-1 before the first sorting click) and
    /// direction (Ascending at start).
    int SortColumn() const { return m_sortColumn; }
    TSortDirection SortDirection() const { return m_sortDirection; }

    /// The model and the view.
    TGridModel *Model() const { return m_model; }
    QTableView *Tree() const { return m_tree; }

private:
    void headerClicked(int column);
    void showSortIndicator();

    QTableView *m_tree;
    TGridModel *m_model;
    QMetaObject::Connection m_headerClick;
    bool m_sortOnHeaderClick;
    int m_updateDepth = 0;
    int m_sortColumn = -1;
    TSortDirection m_sortDirection = TSortDirection::Ascending;
};
