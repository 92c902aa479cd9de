#include "entries/QuotaEntriesRowSource.h"

#include <utility>

#include "platform/runtime/Conversions.h"

const std::array<const char*, QuotaEntriesRowSource::kColumnCount> QuotaEntriesRowSource::kHeaders =
    {"In Folder",   "Status",      "Name",          "Logon Name",
     "Amount Used", "Quota Limit", "Warning Level", "Percent Used"};

QuotaEntriesRowSource::QuotaEntriesRowSource(std::string scope)
    : mScope(QString::fromStdString(scope)) {}

void QuotaEntriesRowSource::Reserve(std::size_t rows) {
    mRows.reserve(rows);
}

void QuotaEntriesRowSource::Add(std::shared_ptr<const clsUsers> record, bool rebuilding) {
    mRows.push_back(Row{std::move(record), rebuilding});
}

int QuotaEntriesRowSource::RowCount() const {
    return static_cast<int>(mRows.size());
}

QString QuotaEntriesRowSource::CellText(int row, int column) const {
    const Row& line = mRows.at(static_cast<std::size_t>(row));
    const clsUsers& record = *line.record;
    // While the quota file is rebuilt the last opened account's figures on the volume are not
    // settled yet, so its row shows zeros rather than figures that may be stale.
    const bool zeros = line.rebuilding;
    switch (column) {
        case kInFolder:
            return mScope;
        case kStatus:
            return zeros ? QString::fromLatin1(kRebuildingText)
                         : QString::fromStdString(record.StatusText());
        case kName:
            return QString::fromStdString(record.NameText());
        case kLogonName:
            return QString::fromStdString(record.LogonNameText());
        case kAmountUsed:
            return zeros ? QStringLiteral("0")
                         : QString::fromStdString(Conversions::LongToText(record.AmountUsed()));
        case kQuotaLimit:
            return zeros ? QStringLiteral("0")
                         : QString::fromStdString(Conversions::LongToText(record.QuotaLimit()));
        case kWarningLevel:
            return zeros ? QStringLiteral("0")
                         : QString::fromStdString(Conversions::LongToText(record.WarningLevel()));
        case kPercentUsed:
            return zeros ? QStringLiteral("0")
                         : QString::fromStdString(Conversions::SingleToText(record.PercentUsed()));
        default:
            return QString();
    }
}

std::string QuotaEntriesRowSource::RowTag(int row) const {
    return mRows.at(static_cast<std::size_t>(row)).record->IndexText();
}
