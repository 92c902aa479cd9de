#include "entries/QuotaEntriesRowSource.h"

#include <utility>

#include "platform/runtime/Conversions.h"

const std::array<const char*, QuotaEntriesRowSource::kColumnCount> QuotaEntriesRowSource::kHeaders =
    {"In Folder",   "Status",      "Name",          "Logon Name",
     "Amount Used", "Quota Limit", "Warning Level", "Percent Used"};

QuotaEntriesRowSource::QuotaEntriesRowSource(std::string scope)
    : mScope(QString::fromStdString(scope)) {}

void QuotaEntriesRowSource::Reserve(std::size_t rows) {
    mRecords.reserve(rows);
    mRebuilding.reserve(rows);
}

void QuotaEntriesRowSource::Add(std::shared_ptr<const clsUsers> record, bool rebuilding) {
    mRecords.push_back(record.get());
    mRebuilding.push_back(rebuilding);
    if (!mOwner) {
        mOwner = std::move(record);
    } else if (mOwner.owner_before(record) || record.owner_before(mOwner)) {
        mOtherOwners.push_back(std::move(record));
    }
}

int QuotaEntriesRowSource::RowCount() const {
    return static_cast<int>(mRecords.size());
}

namespace {
// The status texts a record has, as shared texts: the status column of 100,000 rows is read
// for the sort and for every drawn row, and needs no text of its own for each.
QString StatusCell(const std::string& status) {
    static const QString kOk = QStringLiteral("OK");
    static const QString kWarning = QStringLiteral("Warning");
    static const QString kUnknown = QStringLiteral("UNKNOWN");
    if (status == "OK") {
        return kOk;
    }
    if (status == "Warning") {
        return kWarning;
    }
    if (status == "UNKNOWN") {
        return kUnknown;
    }
    return QString::fromStdString(status);
}
}  // namespace

QString QuotaEntriesRowSource::CellText(int row, int column) const {
    const clsUsers& record = *mRecords.at(static_cast<std::size_t>(row));
    // While the quota file is rebuilt the last opened account's figures on the volume are not
    // settled yet, so its row shows zeros rather than figures that may be stale.
    const bool zeros = mRebuilding[static_cast<std::size_t>(row)];
    switch (column) {
        case kInFolder:
            return mScope;
        case kStatus:
            return zeros ? QString::fromLatin1(kRebuildingText) : StatusCell(record.StatusText());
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
    return mRecords.at(static_cast<std::size_t>(row))->IndexText();
}
