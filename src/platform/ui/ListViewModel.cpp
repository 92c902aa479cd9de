/*
 * Serves a row source as a read-only table whose rows can be reordered without touching the
 * source. mOrder maps each shown row to a source row: SetRows fills it in the source's order, sort
 * rearranges it, and texts and tags are fetched through it on demand. The row count is read once,
 * in SetRows, so rows that a source gains later do not appear until SetRows is called again.
 * Whenever there is no source, mOrder is empty.
 */
#include "platform/ui/ListViewModel.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>

#include <QHash>

namespace {
// One shared value serves all cells and headers instead of a new variant at each request.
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
        // A negative count is taken as no rows. Three rows give the order 0, 1, 2.
        mOrder.resize(static_cast<std::size_t>(std::max(0, mSource->RowCount())));
        std::iota(mOrder.begin(), mOrder.end(), 0);
    }
    endResetModel();
}

void ListViewModel::sort(int column, Qt::SortOrder order) {
    if (!mSource || column < 0 || column >= mHeaders.size() || mOrder.size() < 2) {
        return;
    }
    // Has to come before mOrder changes: views may store persistent indexes on this signal, and
    // those must be in the list that is translated below.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    // Each cell's text is formed once, and kept only as the number of its text among the
    // column's distinct texts: a column such as the status holds a handful of texts for
    // 100,000 rows, and a number costs 4 bytes a row where a text would cost a string.
    const std::size_t rows = mOrder.size();
    // Example, ascending from the source's order: the texts b, A, a, B are numbered 0, 1, 2, 3.
    // Ignoring case, A and a get rank 0, b and B rank 1, so textOf becomes 1, 0, 0, 1. The start
    // positions are 0 and 2, and the rows come out as 1, 2, 0, 3.
    std::vector<int32_t> textOf(rows);
    std::vector<QString> texts;
    {
        QHash<QString, int32_t> numberOf;
        // Runs over source rows, not shown rows, so textOf is indexed by source row whatever order
        // is shown now.
        for (std::size_t source = 0; source < rows; ++source) {
            QString text = mSource->CellText(static_cast<int>(source), column);
            auto found = numberOf.constFind(text);
            if (found == numberOf.constEnd()) {
                found = numberOf.insert(text, static_cast<int32_t>(texts.size()));
                texts.push_back(std::move(text));
            }
            textOf[source] = *found;
        }
    }
    // The distinct texts in order, ignoring case; texts equal but for case share a rank, so
    // that their rows keep their relative order.
    std::vector<int32_t> byText(texts.size());
    std::iota(byText.begin(), byText.end(), 0);
    // This sort need not be stable, since texts that compare equal receive the same rank anyway.
    std::sort(byText.begin(), byText.end(), [&texts](int32_t a, int32_t b) {
        return QString::compare(texts[static_cast<std::size_t>(a)],
                                texts[static_cast<std::size_t>(b)], Qt::CaseInsensitive) < 0;
    });
    std::vector<int32_t> rankOf(texts.size());
    int32_t ranks = 0;
    for (std::size_t i = 0; i < byText.size(); ++i) {
        if (i == 0 || QString::compare(texts[static_cast<std::size_t>(byText[i - 1])],
                                       texts[static_cast<std::size_t>(byText[i])],
                                       Qt::CaseInsensitive) != 0) {
            ++ranks;
        }
        const int32_t rank = ranks - 1;
        rankOf[static_cast<std::size_t>(byText[i])] = rank;
    }
    for (int32_t& text : textOf) {
        const int32_t rank = rankOf[static_cast<std::size_t>(text)];
        // Descending order mirrors the ranks (of three, 0, 1, 2 become 2, 1, 0) rather than
        // reversing the rows, so equal texts keep their order in both directions.
        text = order == Qt::AscendingOrder ? rank : ranks - 1 - rank;
    }
    texts = {};

    // A counting sort by rank, which is stable: rows of one rank keep their order.
    std::vector<int32_t> start(static_cast<std::size_t>(ranks) + 1, 0);
    for (const int32_t rank : textOf) {
        // Counting one slot up makes the running sum leave in start[r] the number of rows of lower
        // rank, which is the first position for rank r. Each row placed then moves that position
        // on by one.
        ++start[static_cast<std::size_t>(rank) + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<int> sorted(rows);
    // Walks the rows in the order shown so far, so that a sort by a second column keeps the
    // earlier order among equal texts.
    for (const int source : mOrder) {
        const int32_t rank = textOf[static_cast<std::size_t>(source)];
        sorted[static_cast<std::size_t>(start[static_cast<std::size_t>(rank)]++)] = source;
    }
    textOf = {};

    // Persistent indexes (the selection, the current row) move with their rows: the few rows
    // they are on are found in one pass.
    const QModelIndexList from = persistentIndexList();
    QHash<int, int> newRowOfSource;
    for (const QModelIndex& index : from) {
        // The source row is what identifies a row across the sort. Indexes on several columns of
        // one row share an entry, so the count below is of rows and the search can stop once all
        // are placed.
        newRowOfSource.insert(mOrder[static_cast<std::size_t>(index.row())], -1);
    }
    qsizetype unplaced = newRowOfSource.size();
    for (std::size_t row = 0; row < sorted.size() && unplaced > 0; ++row) {
        const auto found = newRowOfSource.find(sorted[row]);
        if (found != newRowOfSource.end()) {
            *found = static_cast<int>(row);
            --unplaced;
        }
    }
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        const int source = mOrder[static_cast<std::size_t>(index.row())];
        to.append(createIndex(newRowOfSource.value(source), index.column()));
    }
    // Replaced only now, because the rows in the old indexes refer to the old order, and before
    // layoutChanged, on which views read the rows again.
    mOrder = std::move(sorted);
    changePersistentIndexList(from, to);

    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString ListViewModel::Text(int row, int column) const {
    const int source = SourceRow(row);
    if (source < 0 || column < 0 || column >= mHeaders.size()) {
        return QString();
    }
    // A valid source row implies a source, so mSource needs no check of its own.
    return mSource->CellText(source, column);
}

std::string ListViewModel::Tag(int row) const {
    const int source = SourceRow(row);
    return source < 0 ? std::string() : mSource->RowTag(source);
}

int ListViewModel::SourceRow(int row) const {
    // Also catches the -1 that stands for no selected row.
    if (row < 0 || static_cast<std::size_t>(row) >= mOrder.size()) {
        return -1;
    }
    return mOrder[static_cast<std::size_t>(row)];
}

int ListViewModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : static_cast<int>(mOrder.size());
}

int ListViewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(mHeaders.size());
}

QVariant ListViewModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid indexes, those of another model and those out of range.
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
    // The last flag tells the tree view that it need not look for children under a row.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
