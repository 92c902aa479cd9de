/*
 * Serves one quota entry's numbers, names and size texts from a held copy, and writes a new limit
 * or threshold through to the machine. Reads go through Read, which fetches the entry by row ID
 * only when no values are held, and then through CheckFault, whose targets are the names that Read
 * has filled in. Invalidate drops the held values, so the next property read fetches them again,
 * while the SID and logon name stay known.
 */
#include "platform/quota/DIDiskQuotaUser.h"

#include <charconv>
#include <utility>

#include "platform/ErrorCodes.h"
#include "platform/PlatformError.h"
#include "platform/machine/Machine.h"

namespace {
// Built once as std::string because CheckFault takes a const std::string&, so no property access
// has to construct a name.
const std::string kIdGet = "ID.get";
const std::string kStatusGet = "AccountStatus.get";
const std::string kUsedGet = "QuotaUsed.get";
const std::string kLimitGet = "QuotaLimit.get";
const std::string kThresholdGet = "QuotaThreshold.get";
const std::string kLimitPut = "QuotaLimit.put";
const std::string kThresholdPut = "QuotaThreshold.put";
const std::string kInvalidate = "Invalidate";
const std::string kDisplayNameGet = "DisplayName.get";
const std::string kLimitTextGet = "QuotaLimitText.get";
const std::string kUsedTextGet = "QuotaUsedText.get";
const std::string kLogonNameGet = "LogonName.get";
}  // namespace

// The SID and logon name are kept outside this struct because they must outlive Invalidate: they
// are fault targets and name the entry in the error text.
struct DIDiskQuotaUser::Values {
    int32_t id = 0;
    int32_t accountStatus = 0;
    double used = 0;
    double limit = -1;
    double threshold = -1;
    std::string fullName;
};

// Reads nothing yet; mValues and mSid stay empty until the first Read. The lock() on the weak
// pointer yields null instead of throwing when no shared_ptr owns the machine.
DIDiskQuotaUser::DIDiskQuotaUser(Machine& machine, std::string drive, bool writable, int64_t rowId)
    : mMachine(machine),
      mKeepAlive(machine.weak_from_this().lock()),
      mDrive(std::move(drive)),
      mWritable(writable),
      mRowId(rowId) {}

DIDiskQuotaUser::DIDiskQuotaUser(Machine& machine, std::string drive, bool writable,
                                 QuotaEntry entry)
    : mMachine(machine),
      mKeepAlive(machine.weak_from_this().lock()),
      mDrive(std::move(drive)),
      mWritable(writable),
      mRowId(entry.rowId),
      mValues(
          std::make_shared<Values>(Values{entry.id, entry.accountStatus, entry.used, entry.limit,
                                          entry.threshold, std::move(entry.fullName)})),
      mSid(std::move(entry.sid)),
      mLogonName(std::move(entry.logonName)) {}

DIDiskQuotaUser::~DIDiskQuotaUser() = default;

const DIDiskQuotaUser::Values& DIDiskQuotaUser::Read() {
    if (!mValues) {
        std::optional<QuotaEntry> entry = mMachine.EntryByRowId(mRowId);
        if (!entry) {
            throw PlatformError(ErrorCodes::kFileNotFound,
                                "The quota entry " + (mLogonName.empty() ? mSid : mLogonName) +
                                    " no longer exists on drive " + mDrive + ".");
        }
        // The new values are a separate copy, so a later put changes what this object serves
        // without another read.
        mValues = std::make_shared<Values>(Values{entry->id, entry->accountStatus, entry->used,
                                                  entry->limit, entry->threshold, entry->fullName});
        mSid = entry->sid;
        mLogonName = entry->logonName;
    }
    return *mValues;
}

// The targets are whatever names are known at this moment, which is why the getters call Read
// first.
void DIDiskQuotaUser::CheckFault(const std::string& operation) {
    mMachine.CheckFault(operation, {mDrive, mLogonName, mSid});
}

// The reference stays valid across the fault check, since only Invalidate or a new Read replaces
// the values.
int32_t DIDiskQuotaUser::ID() {
    const Values& values = Read();
    CheckFault(kIdGet);
    return values.id;
}

int32_t DIDiskQuotaUser::AccountStatus() {
    const Values& values = Read();
    CheckFault(kStatusGet);
    return values.accountStatus;
}

double DIDiskQuotaUser::QuotaUsed() {
    const Values& values = Read();
    CheckFault(kUsedGet);
    return values.used;
}

double DIDiskQuotaUser::QuotaLimit() {
    const Values& values = Read();
    CheckFault(kLimitGet);
    return values.limit;
}

double DIDiskQuotaUser::QuotaThreshold() {
    const Values& values = Read();
    CheckFault(kThresholdGet);
    return values.threshold;
}

void DIDiskQuotaUser::SetQuotaLimit(double bytes) {
    // An object made from a row ID has no names before its first read, and the fault check of the
    // put below needs them as targets.
    if (mSid.empty()) {
        Read();
    }
    // One write transaction for the fault check, the checks and the write.
    Machine::Put put(mMachine, kLimitPut, {mDrive, mLogonName, mSid});
    // Tested after the put is opened, so a fault set for this operation is reported before the
    // access error.
    if (!mWritable) {
        throw PlatformError(
            ErrorCodes::kAccessDenied,
            "QuotaLimit.put: the volume of drive " + mDrive + " was opened for reading only.");
    }
    mMachine.SetEntryLimit(mRowId, bytes);
    put.Commit();
    // The served value changes only after the commit, so a put that throws leaves the old limit in
    // place. With nothing held, the next Read fetches the new limit.
    if (mValues) {
        mValues->limit = bytes;
    }
}

void DIDiskQuotaUser::SetQuotaThreshold(double bytes) {
    if (mSid.empty()) {
        Read();
    }
    // One write transaction for the fault check, the checks and the write.
    Machine::Put put(mMachine, kThresholdPut, {mDrive, mLogonName, mSid});
    if (!mWritable) {
        throw PlatformError(
            ErrorCodes::kAccessDenied,
            "QuotaThreshold.put: the volume of drive " + mDrive + " was opened for reading only.");
    }
    mMachine.SetEntryThreshold(mRowId, bytes);
    put.Commit();
    // As with the limit, updated only once the write is committed.
    if (mValues) {
        mValues->threshold = bytes;
    }
}

// A fault here throws before the reset, so the held values survive a failed call.
void DIDiskQuotaUser::Invalidate() {
    CheckFault(kInvalidate);
    mValues.reset();
}

std::string DIDiskQuotaUser::DisplayName() {
    const Values& values = Read();
    CheckFault(kDisplayNameGet);
    return values.fullName.empty() ? mLogonName : values.fullName;
}

std::string DIDiskQuotaUser::QuotaLimitText() {
    const Values& values = Read();
    CheckFault(kLimitTextGet);
    return SizeText(values.limit);
}

std::string DIDiskQuotaUser::QuotaUsedText() {
    const Values& values = Read();
    CheckFault(kUsedTextGet);
    return SizeText(values.used);
}

std::string DIDiskQuotaUser::LogonName() {
    Read();
    CheckFault(kLogonNameGet);
    return mLogonName;
}

// After Invalidate this still answers from the kept SID, without going to the volume.
std::string DIDiskQuotaUser::Sid() {
    if (mSid.empty()) {
        Read();
    }
    return mSid;
}

std::string DIDiskQuotaUser::SizeText(double bytes) {
    if (bytes < 0) {
        return "No Limit";
    }
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Fractions of a byte are cut off: 512.9 gives "512 bytes".
    if (bytes < 1024) {
        return std::to_string(static_cast<int64_t>(bytes)) + " bytes";
    }
    double value = bytes / 1024;
    size_t unit = 0;
    // 104857600 bytes start as 102400 KB and become 100 MB after one pass. The second condition
    // stops at the last unit, so a huge size stays in EB.
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    // Three significant digits, without trailing zeros; to_chars ignores the C locale, so the
    // separator is always a point.
    int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    char text[64];
    auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string number(text, result.ptr);
    // Zeros are stripped only behind a point; otherwise "100" would shrink to "1". For 1536 bytes,
    // "1.50" becomes "1.5", and "2.00" loses its zeros and then its point.
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0') {
            number.pop_back();
        }
        if (number.back() == '.') {
            number.pop_back();
        }
    }
    return number + " " + kUnits[unit];
}
