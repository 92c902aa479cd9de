#pragma once

#include <cstdint>
#include <string>

#include "platform/runtime/Variant.h"

// What the quota entries list shows about one account: its directory identity and its quota
// figures on one volume, in whole megabytes. A passive holder of copied values: it computes
// and checks nothing. Shared by reference (std::shared_ptr): the collection and the settings
// dialog hold the same object.
class clsUsers {
public:
    void Init(Variant Guid, std::string Name, std::string ADsPath, std::string DomainName,
              std::string LogonName, std::string Status, int32_t QuotaLimit, int32_t AmountUsed,
              int32_t WarningLevel, float PercentUsed, int32_t ID, std::string Index,
              int32_t StatusEnum);

    // 0 resolved, 1 unavailable, 2 deleted, 3 invalid, 4 unknown (also: no entry), 5 unresolved
    int32_t StatusEnum() const { return mStatusEnum; }
    std::string Index() const { return mIndex; }  // "USR_n", the key in its collection
    int32_t ID() const { return mID; }
    Variant Guid() const;
    Variant Name() const { return Variant(mName); }
    Variant ADsPath() const { return Variant(mGuidAndPath.substr(mGuidLength)); }
    Variant DomainName() const { return Variant(mDomainName); }
    std::string Status() const { return mStatus; }  // "OK", "Warning", "UNKNOWN"
    std::string LogonName() const { return mLogonName; }
    int32_t AmountUsed() const { return mAmountUsed; }  // MB
    int32_t QuotaLimit() const { return mQuotaLimit; }  // MB; 0 or less: no limit
    void SetQuotaLimit(int32_t Limit) { mQuotaLimit = Limit; }
    int32_t WarningLevel() const { return mWarningLevel; }  // MB
    void SetWarningLevel(int32_t Warning) { mWarningLevel = Warning; }
    float PercentUsed() const { return mPercentUsed; }  // 0..100

    // Views without copies, for drawing rows of large lists.
    const std::string& NameText() const { return mName; }
    const std::string& LogonNameText() const { return mLogonName; }
    const std::string& StatusText() const { return mStatus; }
    const std::string& IndexText() const { return mIndex; }
    const std::string& DomainNameText() const { return mDomainName; }

private:
    // What the GUID variant holds.
    enum class GuidKind : uint8_t { kEmpty, kText, kNumber };

    int32_t mStatusEnum = 0;
    // The GUID (its text, or a number's decimal digits) and the ADsPath one after the other
    // in one string: a scope of 100,000 records keeps one heap block for the two instead of
    // two. mGuidLength is where the path starts.
    uint32_t mGuidLength = 0;
    std::string mGuidAndPath;
    std::string mName;
    std::string mDomainName;
    std::string mLogonName;
    std::string mStatus;
    std::string mIndex;
    int32_t mQuotaLimit = 0;
    int32_t mAmountUsed = 0;
    int32_t mWarningLevel = 0;
    int32_t mID = 0;
    float mPercentUsed = 0;
    GuidKind mGuidKind = GuidKind::kEmpty;
};
