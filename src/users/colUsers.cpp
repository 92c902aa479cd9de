#include "users/colUsers.h"

#include <string_view>
#include <utility>

#include "main/DriveCaption.h"
#include "platform/PlatformError.h"
#include "platform/directory/Directory.h"
#include "platform/runtime/Conversions.h"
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

colUsers::colUsers() = default;
colUsers::~colUsers() = default;

void colUsers::Clear() {
    mCollection.Clear();
    mCounter = 0;
}

void colUsers::Init(std::string DomainName, std::string DriveName) {
    mDomainName = std::move(DomainName);
    mDriveName = std::move(DriveName);
    EnumerateUsers();
}

colUsers::Record colUsers::Item(const std::string& key) const {
    return mCollection.Item(key);
}

colUsers::Record colUsers::Item(int32_t position) const {
    return mCollection.Item(position);
}

colUsers::Record colUsers::Item(const Variant& IndexKey) const {
    return mCollection.Item(IndexKey);
}

int32_t colUsers::Count() const {
    return mCollection.Count();
}

colUsers::const_iterator colUsers::begin() const {
    return mCollection.begin();
}

colUsers::const_iterator colUsers::end() const {
    return mCollection.end();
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
    auto record = std::make_shared<clsUsers>();

    // The logon name is formed in a buffer that keeps its capacity from one account to the
    // next, so the look-up itself allocates nothing for it.
    mLogonNameBuffer.assign(domainName);
    mLogonNameBuffer.push_back('\\');
    mLogonNameBuffer.append(name);
    GetQuotaInfo(mLogonNameBuffer);

    std::string key = KeyFor(mCounter);
    record->Init(std::move(guid), std::move(name), std::move(path), domainName, mLogonName, mStatus,
                 mQuotaLimit, mAmountUsed, mWarningLevel, mPercentUsed, mID, key, mStatusEnum);
    mCollection.Add(std::move(key), std::move(record));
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
