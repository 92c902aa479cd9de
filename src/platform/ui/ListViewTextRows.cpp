/*
 * Keeps rows in a vector in the order they were added and answers look-ups by position; a row
 * number outside the vector throws std::out_of_range, while an unknown column reads as empty text.
 */
#include "platform/ui/ListViewTextRows.h"

#include <utility>

void ListViewTextRows::AddRow(QStringList cells, std::string tag) {
    mRows.push_back(Row{std::move(cells), std::move(tag)});
}

int ListViewTextRows::RowCount() const {
    return static_cast<int>(mRows.size());
}

QString ListViewTextRows::CellText(int row, int column) const {
    const QStringList& cells = mRows.at(static_cast<std::size_t>(row)).cells;
    return column >= 0 && column < cells.size() ? cells.at(column) : QString();
}

std::string ListViewTextRows::RowTag(int row) const {
    return mRows.at(static_cast<std::size_t>(row)).tag;
}
