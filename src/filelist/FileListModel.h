#pragma once
// The file list: the rows in list order, shown as a four-column table, and the
// commands that change them (add a drop, move a row up or down, remove with
// renumbering, clear, the header sort). No widgets: testable headless.

#include "filelist/FileEntry.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <optional>
#include <vector>

namespace plyndra {

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    /// The columns, each showing one field of a FileEntry.
    enum Column : int { NumberColumn, NameColumn, SizeColumn, FolderColumn, ColumnCount };

    /// What became of a drop.
    enum class DropOutcome {
        AllAdded,                ///< every path was taken
        StoppedAtRefusal,        ///< a path that is not ".txt"/".rtf" ended the drop
        StoppedAtUnreadableName, ///< a path that is not UTF-8 (hasUnreadablePart) ended it
    };

    explicit FileListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    /// The display and tooltip roles give the cell's whole text; the view
    /// decides whether a tooltip is needed.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    /// Rows are selectable, never editable.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    /// The rows, in list order.
    const std::vector<FileEntry> &entries() const { return m_entries; }
    const FileEntry &entry(int row) const { return m_entries.at(std::size_t(row)); }

    /// Appends one row per path, in order, numbered on from the last row
    /// (rowCount() + 1, whatever the sort), with the name, size text (its
    /// decimal mark `decimalMark`) and folder of the path, up to the first
    /// path whose name is not ".txt" or ".rtf" (isAcceptedFileName) or that
    /// holds bytes that are not UTF-8 (hasUnreadablePart: no file could be
    /// read by it): that one and those after it are not added. Nothing
    /// compares a path with the rows already there, and a folder is taken by
    /// its name like a file. Running out of memory throws std::bad_alloc with
    /// the rows as they were.
    DropOutcome addDroppedPaths(const QStringList &paths, QChar decimalMark);

    /// Exchanges the name, size and folder of `row` with those of the row
    /// above it; the numbers stay where they are. The row the moved file is
    /// in now, or nullopt (nothing changed) for the first row or one out of
    /// range.
    std::optional<int> moveUp(int row);
    /// As moveUp, with the row below; nullopt for the last row.
    std::optional<int> moveDown(int row);

    /// Removes `count` rows from `row` on and numbers the rest 1, 2, ... from
    /// the top again, also where a sort had put them out of sequence. False
    /// (nothing changed) for rows out of range.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    /// Removes every row; the next dropped file is numbered 1.
    void clear();

    /// A stable sort of the rows by `column` (rows that compare equal keep
    /// their order, in both directions), each row moving whole, its number
    /// with it. The number column sorts by value, the size column by size
    /// (compareSizeTexts: "9.00 KB" before "10.00 KB" ascending), the others
    /// by compareCellTexts.
    /// Persistent indexes (the view's current row and selection) follow
    /// their rows. Running out of memory throws std::bad_alloc before the
    /// rows or the view change.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    /// The text shown in a column other than the number's.
    static const QString &textOf(const FileEntry &entry, int column);
    /// Exchanges name, size and folder of rows `a` and `b`.
    void exchangeFiles(int a, int b);

    std::vector<FileEntry> m_entries;
};

} // namespace plyndra
