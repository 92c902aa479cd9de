#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "platform/ui/ListViewRowSource.h"

// A row source holding its rows as plain texts: for small lists such as a single please-wait
// row. Large lists draw their rows from their records instead.
class ListViewTextRows : public ListViewRowSource {
public:
    // `cells` holds the row's text and then its sub-item texts; missing ones read as empty.
    void AddRow(QStringList cells, std::string tag = {});

    int RowCount() const override;
    QString CellText(int row, int column) const override;
    std::string RowTag(int row) const override;

private:
    struct Row {
        QStringList cells;
        std::string tag;
    };
    std::vector<Row> mRows;
};
