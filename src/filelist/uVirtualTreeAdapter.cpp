// TVirtualTreeAdapter: the file list model shown in a QTableView.

#include "filelist/uVirtualTreeHelper.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>

namespace {

constexpr int kRowHeight = 22;
constexpr int kHeaderHeight = 25;
constexpr int kFontPointSize = 10;

/// Shows a cell's whole text as a tooltip, but only when the cell is too
/// narrow for it (and so drawn cut off).
class CutOffTooltipDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        if (index.isValid() && isCutOff(view, option, index)) {
            QToolTip::showText(event->globalPos(), index.data(Qt::ToolTipRole).toString(), view,
                               option.rect);
        } else {
            QToolTip::hideText();
        }
        return true;
    }

private:
    bool isCutOff(const QAbstractItemView *view, const QStyleOptionViewItem &option,
                  const QModelIndex &index) const {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        if (item.text.isEmpty())
            return false;
        const QStyle *style = view->style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, view);
        // The style keeps this margin on both sides of the text when it draws.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        return item.fontMetrics.horizontalAdvance(item.text) > textRect.width() - 2 * margin;
    }
};

/// Swallows right-button presses, releases, double-clicks and drags on the
/// view's viewport, so a right click changes neither the current row nor
/// the selection. The context menu event that follows still reaches the view.
class RightClickGuard : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
                return true;
            break;
        case QEvent::MouseMove:
            if (static_cast<QMouseEvent *>(event)->buttons() == Qt::RightButton)
                return true;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

void setPointSize(QWidget *widget, int points) {
    QFont font = widget->font();
    font.setPointSize(points);
    widget->setFont(font);
}

} // namespace

TVirtualTreeAdapter::TVirtualTreeAdapter(QTableView *tree, bool sortOnHeaderClick)
    : m_tree(tree), m_model(new TGridModel(tree)), m_sortOnHeaderClick(sortOnHeaderClick) {
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new CutOffTooltipDelegate(m_tree));
    m_tree->viewport()->installEventFilter(new RightClickGuard(m_tree));
    m_tree->setShowGrid(true);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSortingEnabled(false);
    m_tree->setWordWrap(false);
    m_tree->setCornerButtonEnabled(false);
    setPointSize(m_tree, kFontPointSize);

    QHeaderView *rows = m_tree->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(kRowHeight);
    rows->setDefaultSectionSize(kRowHeight);

    // QTableView itself fits a column to its contents on a double-click on
    // the section's edge.
    QHeaderView *header = m_tree->horizontalHeader();
    header->setFixedHeight(kHeaderHeight);
    setPointSize(header, kFontPointSize);
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSortIndicatorShown(true);
    showSortIndicator();
    // QHeaderView emits sectionClicked for the left button only, and only
    // when a section was hit.
    m_headerClick = QObject::connect(header, &QHeaderView::sectionClicked, m_tree,
                                     [this](int column) { headerClicked(column); });
}

TVirtualTreeAdapter::~TVirtualTreeAdapter() {
    QObject::disconnect(m_headerClick);
}

int TVirtualTreeAdapter::RowCount() const {
    return m_model->rowCount();
}

QString TVirtualTreeAdapter::GetCell(int Acol, int ARow) const {
    return m_model->cell(Acol, ARow);
}

void TVirtualTreeAdapter::SetCell(int Acol, int ARow, const QString &value) {
    m_model->setCell(Acol, ARow, value);
}

void TVirtualTreeAdapter::AddRows(int n) {
    m_model->appendRows(n);
}

QModelIndex TVirtualTreeAdapter::NodeOfRow(int ARow) const {
    if (ARow < 0 || ARow >= RowCount())
        return {};
    return m_model->index(ARow, 0);
}

void TVirtualTreeAdapter::SelectRow(int ARow, bool select) {
    const QModelIndex row = NodeOfRow(ARow);
    if (!row.isValid())
        return;
    QItemSelectionModel *selection = m_tree->selectionModel();
    // The view scrolls to a new current row by itself when auto-scroll is on.
    const bool autoScroll = m_tree->hasAutoScroll();
    m_tree->setAutoScroll(autoScroll && m_updateDepth == 0);
    const auto rows = QItemSelectionModel::Rows;
    selection->setCurrentIndex(row, select ? QItemSelectionModel::ClearAndSelect | rows
                                           : QItemSelectionModel::NoUpdate);
    if (!select)
        selection->select(row, QItemSelectionModel::Deselect | rows);
    m_tree->setAutoScroll(autoScroll);
}

std::optional<int> TVirtualTreeAdapter::CurrentRow() const {
    const QModelIndex current = m_tree->selectionModel()->currentIndex();
    if (!current.isValid())
        return std::nullopt;
    return current.row();
}

void TVirtualTreeAdapter::DeleteRow(int ARow) {
    if (ARow < 0 || ARow >= RowCount())
        return;
    // Left alone, the selection model would move the current row to a
    // neighbour; the list has no current row after its current row is deleted.
    if (CurrentRow() == ARow)
        m_tree->selectionModel()->clearCurrentIndex();
    m_model->removeRowAt(ARow);
}

void TVirtualTreeAdapter::Clear() {
    m_model->clearRows();
    m_tree->selectionModel()->clearCurrentIndex();
}

void TVirtualTreeAdapter::BeginUpdate() {
    if (m_updateDepth++ == 0)
        m_tree->setUpdatesEnabled(false);
}

void TVirtualTreeAdapter::EndUpdate() {
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0)
        m_tree->setUpdatesEnabled(true); // schedules one repaint
}

void TVirtualTreeAdapter::AddColumn(const QString &caption, int width, bool visible) {
    m_model->appendColumn(caption);
    const int column = m_model->columnCount() - 1;
    m_tree->setColumnWidth(column, width);
    m_tree->setColumnHidden(column, !visible);
}

void TVirtualTreeAdapter::headerClicked(int column) {
    if (m_sortOnHeaderClick && column >= 0) {
        m_sortColumn = column;
        m_sortDirection = m_sortDirection == TSortDirection::Ascending ? TSortDirection::Descending
                                                                       : TSortDirection::Ascending;
        m_model->sortRows(m_sortColumn, m_sortDirection);
    }
    // The header flips its own arrow on a click; show ours instead.
    showSortIndicator();
}

void TVirtualTreeAdapter::showSortIndicator() {
    m_tree->horizontalHeader()->setSortIndicator(
        m_sortColumn,
        m_sortDirection == TSortDirection::Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}
