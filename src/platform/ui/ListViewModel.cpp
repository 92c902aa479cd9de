#include "platform/ui/ListViewModel.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace {
const QVariant kLeftAligned((Qt::AlignLeft | Qt::AlignVCenter).toInt());
}  // namespace

ListViewModel::ListViewModel(QObject* parent) : QAbstractTableModel(parent) {}

ListViewModel::~ListViewModel() = default;

void ListViewModel::Clear() {
    beginResetModel();
    mHeaders.clear();
    mSource.reset();
    mOrder.clear();
    endResetModel();
}

void ListViewModel::SetColumns(QStringList headers) {
    beginResetModel();
    mHeaders = std::move(headers);
    mSource.reset();
    mOrder.clear();
    endResetModel();
}

void ListViewModel::SetRows(std::shared_ptr<const ListViewRowSource> source) {
    beginResetModel();
    mSource = std::move(source);
    mOrder.clear();
    if (mSource) {
        mOrder.resize(static_cast<std::size_t>(std::max(0, mSource->RowCount())));
        std::iota(mOrder.begin(), mOrder.end(), 0);
    }
    endResetModel();
}

void ListViewModel::sort(int column, Qt::SortOrder order) {
    if (!mSource || column < 0 || column >= mHeaders.size() || mOrder.size() < 2) {
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    // Each cell's text is formed once, not at every comparison.
    std::vector<QString> keys(mOrder.size());
    for (std::size_t source = 0; source < keys.size(); ++source) {
        keys[source] = mSource->CellText(static_cast<int>(source), column);
    }
    std::vector<int> sorted = mOrder;
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
        const int c = QString::compare(keys[static_cast<std::size_t>(a)],
                                       keys[static_cast<std::size_t>(b)], Qt::CaseInsensitive);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });

    // Persistent indexes (the selection, the current row) move with their rows.
    std::vector<int> newRowOfSource(mOrder.size());
    for (std::size_t row = 0; row < sorted.size(); ++row) {
        newRowOfSource[static_cast<std::size_t>(sorted[row])] = static_cast<int>(row);
    }
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        const int source = mOrder[static_cast<std::size_t>(index.row())];
        to.append(createIndex(newRowOfSource[static_cast<std::size_t>(source)], index.column()));
    }
    mOrder = std::move(sorted);
    changePersistentIndexList(from, to);

    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString ListViewModel::Text(int row, int column) const {
    const int source = SourceRow(row);
    if (source < 0 || column < 0 || column >= mHeaders.size()) {
        return QString();
    }
    return mSource->CellText(source, column);
}

std::string ListViewModel::Tag(int row) const {
    const int source = SourceRow(row);
    return source < 0 ? std::string() : mSource->RowTag(source);
}

int ListViewModel::SourceRow(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= mOrder.size()) {
        return -1;
    }
    return mOrder[static_cast<std::size_t>(row)];
}

int ListViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(mOrder.size());
}

int ListViewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(mHeaders.size());
}

QVariant ListViewModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return QVariant();
    }
    switch (role) {
        case Qt::DisplayRole:
            return Text(index.row(), index.column());
        case Qt::TextAlignmentRole:
            return kLeftAligned;
        default:
            return QVariant();
    }
}

QVariant ListViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= mHeaders.size()) {
        return QVariant();
    }
    switch (role) {
        case Qt::DisplayRole:
            return mHeaders.at(section);
        case Qt::TextAlignmentRole:
            return kLeftAligned;
        default:
            return QVariant();
    }
}

Qt::ItemFlags ListViewModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
