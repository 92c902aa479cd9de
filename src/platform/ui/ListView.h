#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QStringList>
#include <QTreeView>

#include "platform/ui/ListViewModel.h"
#include "platform/ui/ListViewRowSource.h"

class QMouseEvent;

// A list control in a details view: a header row of columns with widths in pixels, one line
// per row (the row's text, then its sub-items, all text), a tag per row, one selected row,
// and a double-click anywhere on the list. Rows come from a ListViewRowSource in one batch
// and are sorted once, ascending by the text of one column; the header does not sort on a
// click and no row has an icon.
//
// Built for large lists (100,000 rows): a model of our own over the source, uniform row
// heights, no item widgets.
class ListView : public QTreeView {
    Q_OBJECT
public:
    explicit ListView(QWidget* parent = nullptr);
    ~ListView() override;

    // Removes every row and every column.
    void Clear();
    // Replaces the columns (removing every row); `widths` in pixels, one per header (missing
    // ones keep the default width, negative ones count as 0).
    void SetColumns(const QStringList& headers, const std::vector<int>& widths = {});
    int ColumnCount() const;
    // In pixels. Columns that do not exist are left alone (-1 for their width).
    void SetColumnWidth(int column, int width);
    int ColumnWidth(int column) const;
    QString ColumnHeader(int column) const;

    // Replaces the rows in one batch, in the source's order, and selects the first row (the
    // list view's habit: a filled list has a selected row). Null gives no rows.
    void SetRows(std::shared_ptr<const ListViewRowSource> source);
    int RowCount() const;
    // Sorts ascending by the text of `column`, ignoring case; equal texts keep their order.
    // The selected row stays selected. Once per fill: nothing sorts again on its own.
    void SortByColumn(int column);

    // Rows are numbered as shown (after sorting), from 0.
    QString Text(int row, int column) const;
    std::string Tag(int row) const;
    // The selected row, -1 when none.
    int SelectedRow() const;
    // Selects one row (and makes it current); -1 or a row outside clears the selection.
    void SelectRow(int row);
    // The selected row's tag; empty when no row is selected or it has no tag.
    std::string SelectedTag() const;

    ListViewModel& Model() { return *mModel; }

signals:
    // A double-click anywhere on the list's rows area, on a row or not.
    void DoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    ListViewModel* mModel;  // owned by this widget (child QObject)
};
