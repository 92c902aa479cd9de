/*
 * Sets up a tree view as a flat, read-only list over a ListViewModel, which holds the headers and
 * the row order. Column widths live in the header and the selection in the selection model.
 * Columns come first, then rows, then the sort: SetColumns drops the rows, and SetRows starts
 * again in the source's order.
 */
#include "platform/ui/ListView.h"

#include <algorithm>
#include <utility>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>

ListView::ListView(QWidget* parent) : QTreeView(parent), mModel(new ListViewModel(this)) {
    setModel(mModel);
    // Every line has the height of the first: the view never measures 100,000 rows.
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setIconSize(QSize(0, 0));
    setTextElideMode(Qt::ElideRight);
    // Stretching would override the width set for the last column.
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setSortIndicatorShown(false);
    header()->setMinimumSectionSize(0);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

ListView::~ListView() = default;

void ListView::Clear() {
    mModel->Clear();
}

void ListView::SetColumns(const QStringList& headers, const std::vector<int>& widths) {
    mModel->SetColumns(headers);
    // Surplus widths are ignored: five widths for three headers set columns 0 to 2.
    const int count = std::min(static_cast<int>(widths.size()), ColumnCount());
    for (int column = 0; column < count; ++column) {
        SetColumnWidth(column, widths[static_cast<std::size_t>(column)]);
    }
}

int ListView::ColumnCount() const {
    return mModel->columnCount();
}

void ListView::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= ColumnCount()) {
        return;
    }
    header()->resizeSection(column, std::max(0, width));
}

int ListView::ColumnWidth(int column) const {
    if (column < 0 || column >= ColumnCount()) {
        return -1;
    }
    return header()->sectionSize(column);
}

QString ListView::ColumnHeader(int column) const {
    // A column that does not exist yields an invalid variant, hence an empty string.
    return mModel->headerData(column, Qt::Horizontal).toString();
}

void ListView::SetRows(std::shared_ptr<const ListViewRowSource> source) {
    mModel->SetRows(std::move(source));
    // The model's reset has dropped the old selection, so one is made anew; with no rows, -1
    // leaves it empty.
    SelectRow(RowCount() > 0 ? 0 : -1);
}

int ListView::RowCount() const {
    return mModel->rowCount();
}

void ListView::SortByColumn(int column) {
    // The selection follows its row, so the row selected by SetRows may end up anywhere in the
    // list, not necessarily at the top.
    mModel->sort(column, Qt::AscendingOrder);
}

QString ListView::Text(int row, int column) const {
    return mModel->Text(row, column);
}

std::string ListView::Tag(int row) const {
    return mModel->Tag(row);
}

int ListView::SelectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ListView::SelectRow(int row) {
    if (row < 0 || row >= RowCount()) {
        // Only the selection goes; the current index stays where it was.
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(
        mModel->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::string ListView::SelectedTag() const {
    return Tag(SelectedRow());
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class goes first, so its own handling of the click is done before listeners run.
    // The signal then fires without a look at the position or the mouse button.
    QTreeView::mouseDoubleClickEvent(event);
    emit DoubleClicked();
}
