#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/quota/DiskQuotaControl.h"
#include "platform/runtime/KeyedCollection.h"
#include "users/clsUsers.h"

// The user quota records of one look-in scope on one volume, keyed USR_1, USR_2 ... in the
// order in which the directory lists the accounts. Init builds every record before it
// returns; failures of the directory (binding, enumerating, reading a child) and of opening
// the volume end the build and reach the caller as PlatformError, with the records added
// before kept.
class colUsers {
public:
    using Record = std::shared_ptr<clsUsers>;
    using const_iterator = KeyedCollection<Record>::const_iterator;

    colUsers();
    ~colUsers();

    void Clear();
    void Init(std::string DomainName, std::string DriveName);
    bool IsRebuilding() const { return mIsRebuilding; }
    // By key ignoring case ("usr_2"), or by 1-based position. Throws RuntimeError when absent.
    Record Item(const std::string& key) const;
    Record Item(int32_t position) const;
    int32_t Count() const;
    const_iterator begin() const;
    const_iterator end() const;

private:
    void EnumerateUsers();
    void AddUserEntry(const std::string& name, const Variant& guid, const std::string& path,
                      const std::string& domainName);
    void GetQuotaInfo(const std::string& logonName);

    std::shared_ptr<DiskQuotaControl> mDiskQuota;
    std::shared_ptr<DIDiskQuotaUser> mQuotaUser;
    std::string mDomainName;
    std::string mDriveName;
    std::string mStatus;
    std::string mLogonName;
    int32_t mAmountUsed = 0;
    int32_t mQuotaLimit = 0;
    int32_t mWarningLevel = 0;
    float mPercentUsed = 0;
    int32_t mID = 0;
    bool mIsRebuilding = false;
    int32_t mStatusEnum = 0;
    int32_t mCounter = 0;
    KeyedCollection<Record> mCollection;
};
