// The file list's rows and commands: drops appended with their numbers, moves
// that keep the numbers in place, removal with renumbering, the stable sort.
#include "filelist/FileListModel.h"

#include "filelist/CellComparison.h"
#include "filelist/DropRules.h"

#include <algorithm>
#include <numeric>

namespace plyndra {

FileListModel::FileListModel(QObject *parent) : QAbstractTableModel(parent) {}

int FileListModel::rowCount(const QModelIndex &parent) const {
    // A valid parent asks for children of a cell. The list is flat, so only the invisible root has
    // rows.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int FileListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// The result is a reference, so the default case returns a function-static empty string rather
// than a temporary. The number column lands there too, since data() formats its int itself.
const QString &FileListModel::textOf(const FileEntry &entry, int column) {
    static const QString none;
    switch (column) {
    case NameColumn:
        return entry.name;
    case SizeColumn:
        return entry.sizeText;
    case FolderColumn:
        return entry.folder;
    default:
        return none;
    }
}

QVariant FileListModel::data(const QModelIndex &index, int role) const {
    // Rejects indexes of another model, of a child level or out of range before m_entries is
    // indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Both roles give the same text; every other role answers with an empty QVariant.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const FileEntry &entry = m_entries[std::size_t(index.row())];
    if (index.column() == NumberColumn)
        return QString::number(entry.number);
    return textOf(entry, index.column());
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NumberColumn:
        return QStringLiteral("序号");
    case NameColumn:
        return QStringLiteral("文件名");
    case SizeColumn:
        return QStringLiteral("文件大小");
    case FolderColumn:
        return QStringLiteral("所在路径");
    default:
        return {};
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

FileListModel::DropOutcome FileListModel::addDroppedPaths(const QStringList &paths,
                                                          QChar decimalMark) {
    DropOutcome outcome = DropOutcome::AllAdded;
    std::vector<FileEntry> added;
    added.reserve(std::size_t(paths.size()));
    for (const QString &path : paths) {
        DroppedPathParts parts = splitDroppedPath(path);
        // The name test comes first, so a ".doc" name that also holds non-UTF-8 bytes reports
        // StoppedAtRefusal.
        if (!isAcceptedFileName(parts.name)) {
            outcome = DropOutcome::StoppedAtRefusal;
            break;
        }
        if (hasUnreadablePart(path)) {
            outcome = DropOutcome::StoppedAtUnreadableName;
            break;
        }
        // Counts rows already in the list plus those gathered so far. With 3 rows, the third
        // accepted path of this drop gets 3 + 2 + 1 = 6.
        const int number = int(m_entries.size() + added.size()) + 1;
        added.push_back({number, std::move(parts.name),
                         formatSizeText(fileSizeForList(path), decimalMark),
                         std::move(parts.folder)});
    }
    // When the first path is refused there is nothing to insert, and beginInsertRows must not get
    // a last row before its first.
    if (added.empty())
        return outcome;
    // One insertion for the whole drop: the view lays out and repaints once.
    // Room first: running out of memory then leaves the list as it was,
    // never between the view's begin and end of an insertion.
    m_entries.reserve(m_entries.size() + added.size());
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + int(added.size()) - 1);
    m_entries.insert(m_entries.end(), std::make_move_iterator(added.begin()),
                     std::make_move_iterator(added.end()));
    endInsertRows();
    return outcome;
}

// number is left out of the swap, so each row keeps its number while the file in it changes.
void FileListModel::exchangeFiles(int a, int b) {
    FileEntry &first = m_entries[std::size_t(a)];
    FileEntry &second = m_entries[std::size_t(b)];
    std::swap(first.name, second.name);
    std::swap(first.sizeText, second.sizeText);
    std::swap(first.folder, second.folder);
    const int top = std::min(a, b);
    const int bottom = std::max(a, b);
    // The changed area spans from the upper row's name to the lower row's folder. moveUp and
    // moveDown pass adjacent rows, so it holds no unchanged row.
    Q_EMIT dataChanged(index(top, NameColumn), index(bottom, FolderColumn),
                       {Qt::DisplayRole, Qt::ToolTipRole});
}

std::optional<int> FileListModel::moveUp(int row) {
    if (row <= 0 || row >= rowCount())
        return std::nullopt;
    exchangeFiles(row - 1, row);
    return row - 1;
}

std::optional<int> FileListModel::moveDown(int row) {
    // On an empty list rowCount() - 1 is -1, so every row is refused.
    if (row < 0 || row >= rowCount() - 1)
        return std::nullopt;
    exchangeFiles(row, row + 1);
    return row + 1;
}

bool FileListModel::removeRows(int row, int count, const QModelIndex &parent) {
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_entries.erase(m_entries.begin() + row, m_entries.begin() + row + count);
    endRemoveRows();
    // Renumbering after endRemoveRows means the view already has the shorter row count. Rows
    // numbered 1 to 5 with rows 1 and 2 removed keep old numbers 1, 4 and 5, renumbered 1, 2, 3.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_entries[i].number = int(i) + 1;
    if (!m_entries.empty())
        Q_EMIT dataChanged(index(0, NumberColumn), index(rowCount() - 1, NumberColumn),
                           {Qt::DisplayRole, Qt::ToolTipRole});
    return true;
}

void FileListModel::clear() {
    beginResetModel();
    // A reset rather than a removal, so the view drops its persistent indexes and selection
    // together.
    m_entries.clear();
    endResetModel();
}

void FileListModel::sort(int column, Qt::SortOrder order) {
    if (m_entries.size() < 2 || column < 0 || column >= ColumnCount)
        return;
    // Descending flips each comparison's sign. Pairs that compare equal still give false either
    // way, so stable_sort keeps their order in both directions.
    const int sign = order == Qt::AscendingOrder ? 1 : -1;
    const auto before = [&](int a, int b) {
        const FileEntry &x = m_entries[std::size_t(a)];
        const FileEntry &y = m_entries[std::size_t(b)];
        // Numbers are whole, so their rounded difference is the difference.
        if (column == NumberColumn)
            return sign * (x.number - y.number) < 0;
        const int difference = column == SizeColumn
                                   ? compareSizeTexts(x.sizeText, y.sizeText)
                                   : compareCellTexts(textOf(x, column), textOf(y, column));
        return sign * difference < 0;
    };
    // Everything the sort needs is allocated before the view hears of it:
    // running out of memory leaves the rows and the view as they were.
    // oldRows[newRow] == oldRow
    std::vector<int> oldRows(m_entries.size());
    // Row indexes are sorted instead of entries, so the comparator reads m_entries unchanged while
    // the sort runs.
    std::iota(oldRows.begin(), oldRows.end(), 0);
    std::vector<FileEntry> sorted;
    sorted.reserve(m_entries.size());
    std::vector<int> newRows(m_entries.size());
    // stable_sort takes a buffer of its own, and sorts without one when none
    // can be had.
    std::stable_sort(oldRows.begin(), oldRows.end(), before);
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    for (std::size_t to = 0; to < oldRows.size(); ++to) {
        sorted.push_back(std::move(m_entries[std::size_t(oldRows[to])]));
        // newRows is the inverse of oldRows. If oldRows is [2, 0, 1], old row 2 goes to 0, row 0
        // to 1 and row 1 to 2.
        newRows[std::size_t(oldRows[to])] = int(to);
    }
    m_entries = std::move(sorted);

    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &at : from)
        to.append(index(newRows[std::size_t(at.row())], at.column()));
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace plyndra
