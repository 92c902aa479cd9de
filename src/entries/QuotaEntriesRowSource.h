#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ListViewRowSource.h"
#include "users/clsUsers.h"

// The rows of the quota entries list, drawn from the records of one load: each row refers to
// the record itself (shared with the collection, kept alive by the source) and knows whether it
// shows as being rebuilt; the figures are formatted only when a cell is drawn.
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
    QString mScope;
    // A row is its record and one bit: 100,000 rows cost 8 bytes each beyond their records.
    std::vector<const clsUsers*> mRecords;
    std::vector<bool> mRebuilding;
    // What keeps the records alive: the owner of the first record added (the records of one
    // collection share one), and each record of another owner.
    std::shared_ptr<const clsUsers> mOwner;
    std::vector<std::shared_ptr<const clsUsers>> mOtherOwners;
};
