#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ListViewRowSource.h"
#include "users/clsUsers.h"

// The rows of the quota entries list, drawn from the records of one load: each row holds the
// record itself (shared with the collection) and whether it shows as being rebuilt; the
// figures are formatted only when a cell is drawn.
class QuotaEntriesRowSource : public ListViewRowSource {
public:
    enum Column {
        kInFolder,
        kStatus,
        kName,
        kLogonName,
        kAmountUsed,
        kQuotaLimit,
        kWarningLevel,
        kPercentUsed,
        kColumnCount
    };
    // The header of each column, in column order.
    static const std::array<const char*, kColumnCount> kHeaders;
    // The status shown, with "0" in the four figure columns, for the row of the account last
    // opened while the volume's quota file is being rebuilt.
    static constexpr const char* kRebuildingText = "Rebuilding...";

    // `scope` is the look-in scope the load was made for: the text of every row.
    explicit QuotaEntriesRowSource(std::string scope);

    void Reserve(std::size_t rows);
    // Adds a row for `record` (not null). `rebuilding`: show "Rebuilding..." and zeros.
    void Add(std::shared_ptr<const clsUsers> record, bool rebuilding);

    int RowCount() const override;
    QString CellText(int row, int column) const override;
    // The record's Index, its key in the collection.
    std::string RowTag(int row) const override;

private:
    struct Row {
        std::shared_ptr<const clsUsers> record;
        bool rebuilding = false;
    };
    QString mScope;
    std::vector<Row> mRows;
};
