#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QStringList>

#include "platform/ui/ListViewRowSource.h"

// The table model behind a ListView: a row of headers, and the rows of one row source in an
// order of the model's own (the source's order until sorted). All cells are left-aligned
// text; nothing is editable and no cell has an icon.
//
// Rows arrive in one batch (SetRows: one reset) and are sorted once (sort: one layout
// change), so a source of 100,000 rows costs one pass to fill and one stable sort.
class ListViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListViewModel(QObject* parent = nullptr);
    ~ListViewModel() override;

    // Removes every row and every column.
    void Clear();
    // Replaces the columns with `headers`; the rows are removed.
    void SetColumns(QStringList headers);
    // Replaces the rows with those of `source`, in the source's order, in one reset. The model
    // shares the source; null gives no rows.
    void SetRows(std::shared_ptr<const ListViewRowSource> source);
    const std::shared_ptr<const ListViewRowSource>& Rows() const { return mSource; }

    // Sorts the rows by the text of `column`, ignoring letter case. Stable: rows with equal
    // texts keep their relative order. Selections and other persistent indexes follow their
    // rows. A column outside the model leaves the order as it is.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Row numbers of the model (after sorting); -1 or past the end give the empty text or tag.
    QString Text(int row, int column) const;
    std::string Tag(int row) const;
    // The source's row number shown at a model row, -1 when outside.
    int SourceRow(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QStringList mHeaders;
    std::shared_ptr<const ListViewRowSource> mSource;
    std::vector<int> mOrder;  // model row -> source row
};
