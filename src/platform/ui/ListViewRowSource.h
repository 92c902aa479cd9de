#pragma once

#include <string>

#include <QString>

// The rows that a ListView shows, drawn on demand: the view asks for a cell's text only when
// it paints or sorts the cell, so a source can hold references to its records instead of a
// second copy of their figures as text.
//
// Row numbers are the source's own (0-based, in the order the rows were added); the view
// keeps its own sorted order over them. A source does not change while a view shows it.
class ListViewRowSource {
public:
    virtual ~ListViewRowSource() = default;

    virtual int RowCount() const = 0;
    // The text of one cell: column 0 is the row's own text, the others its sub-items. A column
    // the source has no text for gives the empty text.
    virtual QString CellText(int row, int column) const = 0;
    // The row's tag; empty when the row has none.
    virtual std::string RowTag(int row) const = 0;
};
