#include "users/clsUsers.h"

#include <utility>

void clsUsers::Init(Variant Guid, std::string Name, std::string ADsPath, std::string DomainName,
                    std::string LogonName, std::string Status, int32_t QuotaLimit,
                    int32_t AmountUsed, int32_t WarningLevel, float PercentUsed, int32_t ID,
                    std::string Index, int32_t StatusEnum) {
    // The parameters are the record's own copies already; moving them in keeps a build of
    // many records from copying every text twice.
    mGuid = std::move(Guid);
    mName = std::move(Name);
    mADsPath = std::move(ADsPath);
    mDomainName = std::move(DomainName);
    mLogonName = std::move(LogonName);
    mStatus = std::move(Status);
    mQuotaLimit = QuotaLimit;
    mAmountUsed = AmountUsed;
    mWarningLevel = WarningLevel;
    mPercentUsed = PercentUsed;
    mID = ID;
    mIndex = std::move(Index);
    mStatusEnum = StatusEnum;
}
