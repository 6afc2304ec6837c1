/*
 * Holds the file list's text rows for a Qt table view and decides their order. Two cells that pass
 * IsNumber compare as exact decimals, worked on digit strings so no floating-point rounding or
 * overflow enters. Any other pair compares as text with ASCII letters folded. SortGridRows sorts a
 * permutation of row indexes and moves the rows into it. TGridModel::sortRows wraps that in the
 * layout-change signals and uses the returned permutation to move persistent indexes.
 */
#include "filelist/uVirtualTreeHelper.h"

#include <algorithm>
#include <climits>
#include <numeric>
#include <string>

bool IsNumber(QStringView s) {
    // Checking both ends lets the stop count alone rule out "1.2.3". It also leaves every accepted
    // number with at least one digit on each side of its stop.
    if (s.isEmpty() || s.front() == QLatin1Char('.') || s.back() == QLatin1Char('.'))
        return false;
    int stops = 0;
    for (QChar c : s) {
        if (c == QLatin1Char('.'))
            ++stops;
        else if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return stops <= 1;
}

namespace {

/// The digits of a number (IsNumber) scaled by 10^fractionDigits, without
/// leading zeros ("" for zero).
std::string scaledDigits(QStringView number, qsizetype fractionDigits) {
    // "12.5" with fractionDigits 2 gives "12" + "5" + "0" = "1250". "0.05" with 2 gives "005",
    // then "5" once the leading zeros go. Callers pass only IsNumber texts, so narrowing each
    // QChar to char keeps the digit.
    const qsizetype stop = number.indexOf(QLatin1Char('.'));
    const QStringView whole = stop < 0 ? number : number.left(stop);
    const QStringView fraction = stop < 0 ? QStringView() : number.mid(stop + 1);
    std::string digits;
    digits.reserve(size_t(whole.size() + fractionDigits));
    for (QChar c : whole)
        digits.push_back(char(c.unicode()));
    for (QChar c : fraction)
        digits.push_back(char(c.unicode()));
    digits.append(size_t(fractionDigits - fraction.size()), '0');
    // Stripping leading zeros keeps the length test in lessDigits valid; an all-zero value becomes
    // empty.
    digits.erase(0, digits.find_first_not_of('0') == std::string::npos
                        ? digits.size()
                        : digits.find_first_not_of('0'));
    return digits;
}

qsizetype fractionLength(QStringView number) {
    const qsizetype stop = number.indexOf(QLatin1Char('.'));
    return stop < 0 ? 0 : number.size() - stop - 1;
}

bool lessDigits(const std::string &a, const std::string &b) {
    // With no leading zeros, a longer digit string is the larger value, and strings of equal
    // length compare as text.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

/// big - small for digit strings with big >= small.
std::string subtractDigits(const std::string &big, const std::string &small) {
    std::string result(big.size(), '0');
    int borrow = 0;
    for (size_t i = 0; i < big.size(); ++i) {
        const size_t fromEnd = big.size() - 1 - i;
        // Works from the last digit with a borrow. "30" - "15" gives 0 - 5 = -5, so digit 5 with
        // borrow 1, then 3 - 1 - 1 = 1, giving "15". The result keeps big's length, leading zeros
        // included.
        int digit = big[fromEnd] - '0' - borrow;
        if (i < small.size())
            digit -= small[small.size() - 1 - i] - '0';
        borrow = digit < 0 ? 1 : 0;
        result[fromEnd] = char('0' + digit + 10 * borrow);
    }
    return result;
}

/// x - y, exactly, rounded to the nearest integer with halves to even and
/// clamped to int.
int compareNumbers(QStringView x, QStringView y) {
    // Both numbers are scaled to the longer fraction, so their digit strings count the same unit.
    const qsizetype scale = std::max(fractionLength(x), fractionLength(y));
    const std::string a = scaledDigits(x, scale);
    const std::string b = scaledDigits(y, scale);
    if (a == b)
        return 0;
    const bool negative = lessDigits(a, b);
    std::string diff = negative ? subtractDigits(b, a) : subtractDigits(a, b);
    // Pads so at least one whole digit stays: 0.5 - 0 gives diff "5" at scale 1, padded to "05",
    // whole "0", fraction "5".
    if (diff.size() <= size_t(scale))
        diff.insert(0, size_t(scale) + 1 - diff.size(), '0');
    const std::string whole = diff.substr(0, diff.size() - size_t(scale));
    const std::string fraction = diff.substr(diff.size() - size_t(scale));

    long long magnitude = 0;
    for (char c : whole) {
        magnitude = magnitude * 10 + (c - '0');
        // Once past INT_MAX the value is clamped, and the rounding below is then skipped.
        if (magnitude > INT_MAX) {
            magnitude = INT_MAX;
            break;
        }
    }
    if (!fraction.empty() && magnitude < INT_MAX) {
        // One half in the fraction's digits: "5" then zeros. (Built in place:
        // GCC 12 at -O2 reports a false -Wrestrict for "5" + std::string.)
        std::string half(fraction.size(), '0');
        half.front() = '5';
        const int order = fraction.compare(half);
        // A fraction above the half rounds up; exactly the half rounds up only from an odd whole
        // part. 3 - 1.5 = 1.5 becomes 2, while 2.5 - 2 = 0.5 stays 0, so 2.5 and 2 compare equal.
        if (order > 0 || (order == 0 && magnitude % 2 == 1))
            ++magnitude;
    }
    // The sign is applied after rounding, so x - y and y - x always give opposite values.
    return int(negative ? -magnitude : magnitude);
}

char16_t foldAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

int compareTexts(QStringView a, QStringView b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        // Only a-z fold, to A-Z; other characters keep their code unit, so "_" (0x5F) sorts after
        // every letter.
        const int diff = int(foldAscii(a[i].unicode())) - int(foldAscii(b[i].unicode()));
        if (diff != 0)
            return diff;
    }
    // Clamped because qsizetype can be wider than int.
    return int(std::clamp<qsizetype>(a.size() - b.size(), INT_MIN, INT_MAX));
}

} // namespace

int CompareCellTexts(QStringView a, QStringView b) {
    // A number against a text, such as "10" against "ab", falls through to the text comparison,
    // where digits sort before letters.
    if (IsNumber(a) && IsNumber(b))
        return compareNumbers(a, b);
    return compareTexts(a, b);
}

std::vector<int> SortGridRows(std::vector<TGridData> &rows, int column, TSortDirection direction) {
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    if (column < 0 || column >= kGridCellCount)
        return order;
    const int sign = direction == TSortDirection::Ascending ? 1 : -1;
    // Sorting indexes rather than rows yields the permutation to return, and the comparator reads
    // rows unchanged until the move below.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return sign * CompareCellTexts(rows[size_t(a)].Cells[size_t(column)],
                                       rows[size_t(b)].Cells[size_t(column)]) <
               0;
    });
    std::vector<TGridData> sorted;
    sorted.reserve(rows.size());
    for (int from : order)
        sorted.push_back(std::move(rows[size_t(from)]));
    rows = std::move(sorted);
    return order;
}

TGridModel::TGridModel(QObject *parent) : QAbstractTableModel(parent) {}

int TGridModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TGridModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_captions.size());
}

QVariant TGridModel::data(const QModelIndex &index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // cell() checks its range, so an invalid index (row -1) gives an empty text instead of reading
    // outside m_rows.
    return cell(index.column(), index.row());
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_captions.size())
        return {};
    return m_captions.at(section);
}

Qt::ItemFlags TGridModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TGridModel::appendColumn(const QString &caption) {
    const int column = int(m_captions.size());
    if (column >= kGridCellCount)
        return;
    beginInsertColumns(QModelIndex(), column, column);
    m_captions.append(caption);
    endInsertColumns();
}

QString TGridModel::cell(int col, int row) const {
    if (col < 0 || col >= kGridCellCount || row < 0 || row >= int(m_rows.size()))
        return {};
    return m_rows[size_t(row)].Cells[size_t(col)];
}

void TGridModel::setCell(int col, int row, const QString &value) {
    if (col < 0 || col >= kGridCellCount || row < 0 || row >= int(m_rows.size()))
        return;
    m_rows[size_t(row)].Cells[size_t(col)] = value;
    // Cells past the shown columns are stored but have no model index, so only a shown cell is
    // announced.
    if (col < columnCount()) {
        const QModelIndex at = index(row, col);
        Q_EMIT dataChanged(at, at, {Qt::DisplayRole, Qt::ToolTipRole});
    }
}

void TGridModel::appendRows(int n) {
    if (n <= 0)
        return;
    const int first = int(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + n - 1);
    m_rows.resize(m_rows.size() + size_t(n));
    endInsertRows();
}

void TGridModel::removeRowAt(int row) {
    if (row < 0 || row >= int(m_rows.size()))
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

void TGridModel::clearRows() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void TGridModel::sortRows(int column, TSortDirection direction) {
    if (m_rows.size() < 2)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> order = SortGridRows(m_rows, column, direction);
    // newRowOf inverts the permutation: order [2, 0, 1] gives newRowOf[2] = 0, newRowOf[0] = 1 and
    // newRowOf[1] = 2.
    std::vector<int> newRowOf(order.size());
    for (size_t to = 0; to < order.size(); ++to)
        newRowOf[size_t(order[to])] = int(to);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &at : before)
        after.append(index(newRowOf[size_t(at.row())], at.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
