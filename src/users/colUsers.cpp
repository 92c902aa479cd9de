#include "users/colUsers.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "main/DriveCaption.h"
#include "platform/PlatformError.h"
#include "platform/directory/Directory.h"
#include "platform/runtime/Conversions.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/runtime/TextCompare.h"

namespace {

constexpr std::string_view kUserClass = "USER";
constexpr std::string_view kKeyPrefix = "USR_";

// Bytes as the quota component reports them to whole megabytes: two divisions by 1024 in
// double precision, then halves to the even neighbour. Throws RuntimeError(kOverflow) for a
// figure beyond the 32-bit range.
int32_t ToMegabytes(double bytes) {
    return Conversions::RoundToLong(bytes / 1024.0 / 1024.0);
}

std::string KeyFor(int32_t counter) {
    std::string key;
    key.reserve(kKeyPrefix.size() + 10);
    key.append(kKeyPrefix);
    key.append(std::to_string(counter));
    return key;
}

}  // namespace

// The records of one collection, in blocks of a fixed size that never move once made.
struct colUsers::Store {
    static constexpr std::size_t kBlock = 64;

    clsUsers& Add() {
        if (count % kBlock == 0) {
            blocks.push_back(std::make_unique<clsUsers[]>(kBlock));
        }
        clsUsers& record = blocks.back()[count % kBlock];
        ++count;
        return record;
    }
    clsUsers& At(std::size_t position) { return blocks[position / kBlock][position % kBlock]; }

    std::vector<std::unique_ptr<clsUsers[]>> blocks;
    std::size_t count = 0;
};

namespace {

// The 1-based position that a key names: "USR_" (any case) and a decimal number without sign,
// blanks or leading zeros, as the keys are made. 0 for any other text.
int64_t PositionOfKey(std::string_view key) {
    if (key.size() <= kKeyPrefix.size() || key.size() > kKeyPrefix.size() + 10 ||
        !TextCompare::Equals(key.substr(0, kKeyPrefix.size()), kKeyPrefix) ||
        key[kKeyPrefix.size()] == '0') {
        return 0;
    }
    int64_t position = 0;
    for (const char c : key.substr(kKeyPrefix.size())) {
        if (c < '0' || c > '9') {
            return 0;
        }
        position = position * 10 + (c - '0');
    }
    return position;
}

}  // namespace

colUsers::colUsers() : mStore(std::make_shared<Store>()) {}
colUsers::~colUsers() = default;

void colUsers::Clear() {
    // Records handed out keep the old store; the collection starts a new one.
    mStore = std::make_shared<Store>();
    mCounter = 0;
}

void colUsers::Init(std::string DomainName, std::string DriveName) {
    mDomainName = std::move(DomainName);
    mDriveName = std::move(DriveName);
    EnumerateUsers();
}

colUsers::Record colUsers::Item(const std::string& key) const {
    // The key names a position; the record there must have that very key (ignoring case).
    const int64_t position = PositionOfKey(key);
    if (position >= 1 && position <= static_cast<int64_t>(mStore->count)) {
        clsUsers& record = mStore->At(static_cast<std::size_t>(position - 1));
        if (TextCompare::Equals(record.IndexText(), key)) {
            return Record(mStore, &record);
        }
    }
    throw RuntimeError(RuntimeError::kInvalidCall, "No item of the collection has the key " + key);
}

colUsers::Record colUsers::Item(int32_t position) const {
    return ItemAt(position);
}

colUsers::Record colUsers::Item(const Variant& IndexKey) const {
    if (IndexKey.IsNumber()) {
        return ItemAt(IndexKey.Number());
    }
    if (IndexKey.IsText()) {
        return Item(IndexKey.Text());
    }
    throw RuntimeError(RuntimeError::kInvalidCall,
                       "A collection item needs a key or a position, not an empty value");
}

colUsers::Record colUsers::ItemAt(int64_t position) const {
    if (position < 1 || position > static_cast<int64_t>(mStore->count)) {
        throw RuntimeError(RuntimeError::kSubscriptOutOfRange,
                           "Subscript out of range: " + std::to_string(position));
    }
    return Record(mStore, &mStore->At(static_cast<std::size_t>(position - 1)));
}

int32_t colUsers::Count() const {
    return static_cast<int32_t>(mStore->count);
}

colUsers::const_iterator colUsers::begin() const {
    return const_iterator(&mStore, 0);
}

colUsers::const_iterator colUsers::end() const {
    return const_iterator(&mStore, mStore->count);
}

colUsers::Record colUsers::const_iterator::operator*() const {
    return Record(*mStore, &(*mStore)->At(mPosition));
}

std::string colUsers::const_iterator::key() const {
    return (*mStore)->At(mPosition).IndexText();
}

void colUsers::EnumerateUsers() {
    const std::shared_ptr<IADsContainer> container = BindContainer("WinNT://" + mDomainName);
    const std::unique_ptr<IADsContainer::Enumerator> children = container->Enumerate();
    while (std::optional<IADs> child = children->Next()) {
        if (!TextCompare::Equals(child->Class(), kUserClass)) {
            continue;
        }
        // The directory is read in this order on purpose: a failure of one of these reads
        // ends the build, and which one fails first must not depend on the compiler.
        std::string name = child->Name();
        Variant guid(child->GUID());
        std::string path = child->ADsPath();
        AddUserEntry(std::move(name), std::move(guid), std::move(path), mDomainName);
    }
}

void colUsers::AddUserEntry(std::string name, Variant guid, std::string path,
                            const std::string& domainName) {
    // The logon name is formed in a buffer that keeps its capacity from one account to the
    // next, so the look-up itself allocates nothing for it.
    mLogonNameBuffer.assign(domainName);
    mLogonNameBuffer.push_back('\\');
    mLogonNameBuffer.append(name);
    GetQuotaInfo(mLogonNameBuffer);

    // The record's key is its position: the n-th look-up makes the n-th record.
    clsUsers& added = mStore->Add();
    added.Init(std::move(guid), std::move(name), std::move(path), domainName, mLogonName, mStatus,
               mQuotaLimit, mAmountUsed, mWarningLevel, mPercentUsed, mID, KeyFor(mCounter),
               mStatusEnum);
}

void colUsers::GetQuotaInfo(const std::string& logonName) {
    mDiskQuota = DiskQuotaControl::Create();
    mLogonName = logonName;

    // The caption shows the drive as it stands before this look-up completes it, so the first
    // account of a build shows "c:" and the later ones "c:\".
    SetMainDriveCaption(mDriveName);
    if (mDriveName.empty() || mDriveName.back() != '\\') {
        mDriveName.push_back('\\');
    }
    mDiskQuota->Initialize(mDriveName, true);
    mIsRebuilding = mDiskQuota->QuotaFileRebuilding();

    // From here on a failing step of the platform is passed over and the next one runs; only
    // platform failures are expected here, anything else is a fault and goes to the caller.
    //
    // Every look-up starts from the values of an account without an entry, so a read that
    // fails leaves its field at those values rather than at the previous account's figures.
    mAmountUsed = 0;
    mQuotaLimit = 0;
    mWarningLevel = 0;
    mPercentUsed = 0;
    mStatus = "UNKNOWN";
    mID = 0;
    mStatusEnum = 4;

    std::string sid;
    bool translated = false;
    try {
        sid = mDiskQuota->TranslateLogonNameToSID(logonName);
        translated = true;
    } catch (const PlatformError&) {
    }

    // mQuotaUser follows every successful find; `found` is the outcome of the last find that
    // ran, which alone decides whether the account has an entry (after a failed translation
    // the find by the empty SID text does not count, whatever it returned).
    //
    // Half the accounts of a large scope may have no entry: a find that fails says so by
    // giving null rather than by an exception, which would cost more than the find itself.
    std::shared_ptr<DIDiskQuotaUser> found;
    try {
        found = mDiskQuota->TryFindUser(sid);
        if (found) {
            mQuotaUser = found;
        }
    } catch (const PlatformError&) {
    }
    if (!translated || !found) {
        found.reset();
        try {
            found = mDiskQuota->TryFindUser(logonName);
            if (found) {
                mQuotaUser = found;
            }
        } catch (const PlatformError&) {
        }
    }

    if (found) {
        bool usedRead = false;
        bool limitRead = false;
        try {
            mAmountUsed = ToMegabytes(found->QuotaUsed());
            usedRead = true;
        } catch (const PlatformError&) {
        }
        try {
            mQuotaLimit = ToMegabytes(found->QuotaLimit());
            limitRead = true;
        } catch (const PlatformError&) {
        }
        try {
            mWarningLevel = ToMegabytes(found->QuotaThreshold());
        } catch (const PlatformError&) {
        }

        // The status and the share are derived only from figures that were actually read:
        // without the limit or without the amount used nothing can be said about the share,
        // so the entry shows "UNKNOWN" and 0 percent, as one without a limit does. The warning
        // threshold plays no part in the status.
        if (!limitRead || !usedRead || mQuotaLimit <= 0) {
            mPercentUsed = 0;
            mStatus = "UNKNOWN";
        } else if (mAmountUsed > mQuotaLimit) {
            mPercentUsed = 100;
            mStatus = "Warning";
        } else {
            mPercentUsed = static_cast<float>(static_cast<double>(mAmountUsed) /
                                              static_cast<double>(mQuotaLimit) * 100.0);
            mStatus = "OK";
        }

        try {
            mID = found->ID();
        } catch (const PlatformError&) {
        }
        try {
            mStatusEnum = found->AccountStatus();
        } catch (const PlatformError&) {
        }
    }

    ++mCounter;
}
