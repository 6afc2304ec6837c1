// The file list's view: its look, cut-off tooltips, the right-click rule,
// the visible current row, keyboard focus, header-click sorting, and the open
// and menu signals.
#include "widgets/FileListView.h"

#include "filelist/FileListModel.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <new>

namespace plyndra {

namespace {

constexpr int kRowHeight = 22;
constexpr int kHeaderHeight = 25;
constexpr int kFontPointSize = 10;
constexpr std::array<int, FileListModel::ColumnCount> kColumnWidths{50, 255, 90, 200};

/// Draws the current row in the active highlight colours also while another
/// control has the focus (a list button acts on that row), where a desktop's
/// colours would grey it; and shows a cell's whole text as a tooltip, but
/// only when the cell is too narrow for it (and so drawn cut off).
class FileListDelegate : public QStyledItemDelegate {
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

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state |= QStyle::State_Active;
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

void setPointSize(QWidget *widget, int points) {
    QFont font = widget->font();
    font.setPointSize(points);
    widget->setFont(font);
}

} // namespace

FileListView::FileListView(QWidget *parent) : QTableView(parent) {
    setItemDelegate(new FileListDelegate(this));
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setPointSize(this, kFontPointSize);
    // Tab and Shift+Tab go on to the window's next control instead of from
    // cell to cell, which would keep the focus in the list for good.
    setTabKeyNavigation(false);

    QHeaderView *rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(kRowHeight);
    rows->setDefaultSectionSize(kRowHeight);

    // QTableView itself fits a column to its contents on a double-click on
    // the section's edge.
    QHeaderView *header = horizontalHeader();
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
    connect(header, &QHeaderView::sectionClicked, this, &FileListView::headerClicked);
}

void FileListView::setModel(QAbstractItemModel *model) {
    QTableView::setModel(model);
    const int columns = model != nullptr ? model->columnCount() : 0;
    for (int column = 0; column < columns && column < int(kColumnWidths.size()); ++column)
        setColumnWidth(column, kColumnWidths[std::size_t(column)]);
    if (selectionModel() != nullptr) {
        connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &FileListView::dropUnselectedCurrentRow);
    }
}

std::optional<int> FileListView::currentRow() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !selectionModel()->isRowSelected(current.row(), current.parent()))
        return std::nullopt;
    return current.row();
}

void FileListView::dropUnselectedCurrentRow() {
    const QModelIndex current = currentIndex();
    if (current.isValid() && !selectionModel()->isRowSelected(current.row(), current.parent()))
        selectionModel()->clearCurrentIndex();
}

void FileListView::selectRowWithoutScrolling(int row) {
    if (model() == nullptr || row < 0 || row >= model()->rowCount())
        return;
    // The view scrolls to a new current row by itself while auto-scroll is on.
    const bool autoScroll = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
    setAutoScroll(autoScroll);
}

void FileListView::scrollToRowAtTop(int row) {
    if (model() == nullptr || row < 0 || row >= model()->rowCount())
        return;
    // The scroll bar learns of added rows only when the view lays itself out
    // again, later; until then it could not scroll down to them.
    updateGeometries();
    scrollTo(model()->index(row, 0), QAbstractItemView::PositionAtTop);
}

void FileListView::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton)
        return;
    QTableView::mousePressEvent(event);
    // Beside the rows there is nothing to highlight, so no row stays current.
    if (!indexAt(event->position().toPoint()).isValid()) {
        selectionModel()->clearCurrentIndex();
        selectionModel()->clearSelection();
    }
}

void FileListView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton)
        return;
    QTableView::mouseReleaseEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton)
        return;
    if (event->button() == Qt::LeftButton)
        Q_EMIT openRequested();
    QTableView::mouseDoubleClickEvent(event);
}

void FileListView::mouseMoveEvent(QMouseEvent *event) {
    // A drag with the right button alone would select rows on its way.
    if (event->buttons() == Qt::RightButton)
        return;
    QTableView::mouseMoveEvent(event);
}

void FileListView::focusInEvent(QFocusEvent *event) {
    // QAbstractItemView makes the first row current, without selecting it,
    // when the focus comes by the keyboard; the arrow keys start at the top
    // without that row.
    QTableView::focusInEvent(event);
    dropUnselectedCurrentRow();
    update(); // the focus frame
}

void FileListView::focusOutEvent(QFocusEvent *event) {
    QTableView::focusOutEvent(event);
    update();
}

bool FileListView::event(QEvent *event) {
    const bool handled = QTableView::event(event);
    // The frame around the header and the rows shows the focus, also in an
    // empty list and in one with no current row.
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().brush(QPalette::Active, QPalette::Highlight));
        const QRect outer = frameRect();
        const int width = std::max(frameWidth(), 1);
        painter.drawRect(outer.left(), outer.top(), outer.width(), width);
        painter.drawRect(outer.left(), outer.bottom() - width + 1, outer.width(), width);
        painter.drawRect(outer.left(), outer.top(), width, outer.height());
        painter.drawRect(outer.right() - width + 1, outer.top(), width, outer.height());
    }
    return handled;
}

void FileListView::contextMenuEvent(QContextMenuEvent *event) {
    event->accept();
    Q_EMIT menuRequested(event->globalPos());
}

void FileListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) {
    // Left alone, the view would make a neighbour the current row; the list
    // has no current row once its current row is gone.
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.parent() == parent && current.row() >= start &&
        current.row() <= end) {
        selectionModel()->clearCurrentIndex();
    }
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void FileListView::headerClicked(int column) {
    if (m_sortOnHeaderClick && column >= 0 && model() != nullptr) {
        const Qt::SortOrder order =
            m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        // An exception must not go back through the header's signal code.
        try {
            model()->sort(column, order);
            m_sortColumn = column;
            m_sortOrder = order;
        } catch (const std::bad_alloc &) {
            Q_EMIT sortFailed();
        }
    }
    // The header flips its own arrow on a click; show ours instead.
    showSortIndicator();
}

void FileListView::showSortIndicator() {
    horizontalHeader()->setSortIndicator(m_sortColumn, m_sortOrder);
}

} // namespace plyndra
