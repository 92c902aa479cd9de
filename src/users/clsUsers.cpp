/*
 * Fills a record in one Init call and rebuilds its GUID on request. Init packs the GUID's text and
 * the directory path into one string and notes the GUID's kind and length; Guid and ADsPath cut
 * their parts out again by that length.
 */
#include "users/clsUsers.h"

#include <string>
#include <utility>

void clsUsers::Init(Variant Guid, std::string Name, std::string ADsPath, std::string DomainName,
                    std::string LogonName, std::string Status, int32_t QuotaLimit,
                    int32_t AmountUsed, int32_t WarningLevel, float PercentUsed, int32_t ID,
                    std::string Index, int32_t StatusEnum) {
    std::string guid;
    if (Guid.IsText()) {
        mGuidKind = GuidKind::kText;
        guid = Guid.Text();
    } else if (Guid.IsNumber()) {
        mGuidKind = GuidKind::kNumber;
        guid = std::to_string(Guid.Number());
    } else {
        mGuidKind = GuidKind::kEmpty;
    }
    // One block of exactly the two texts' size.
    std::string guidAndPath;
    guidAndPath.reserve(guid.size() + ADsPath.size());
    guidAndPath.append(guid).append(ADsPath);
    mGuidAndPath = std::move(guidAndPath);
    mGuidLength = static_cast<uint32_t>(guid.size());
    // The other parameters are the record's own copies already; moving them in keeps a build
    // of many records from copying every text twice.
    mName = std::move(Name);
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

Variant clsUsers::Guid() const {
    switch (mGuidKind) {
        case GuidKind::kText:
            return Variant(mGuidAndPath.substr(0, mGuidLength));
        case GuidKind::kNumber:
            // Parses back the digits that Init wrote with std::to_string; the cut keeps the path
            // out of the number.
            return Variant(static_cast<int64_t>(std::stoll(mGuidAndPath.substr(0, mGuidLength))));
        case GuidKind::kEmpty:
            break;
    }
    return Variant();
}
