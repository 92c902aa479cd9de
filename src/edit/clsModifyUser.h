#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/quota/DiskQuotaControl.h"
#include "users/clsUsers.h"

// Writes one account's limit and warning level (whole megabytes in the record) to its quota
// entry on a volume, creating the entry when the volume has none. One object per write.
class clsModifyUser {
public:
    // What became of a write. Written is true only when an entry was held and both puts and
    // the Invalidate succeeded; otherwise ErrorCode is the first failure's code.
    struct Outcome {
        bool Written = false;
        bool Added = false;     // the entry was created by this write
        int32_t ErrorCode = 0;  // 0 when Written
        std::string FailedStep;  // "FindUser/AddUser", "QuotaLimit", "QuotaThreshold", "Invalidate"
    };

    // DriveName: the drive text (c:); "\" is appended to this call's own copy when missing.
    // Opening the volume and translating the logon name are not tolerated: their failures
    // throw PlatformError. From the find on, the steps are tolerant (find, else add; both
    // puts; Invalidate) and the first failure is reported in the Outcome.
    Outcome ModUser(std::string DriveName, const clsUsers& UserInfo);

private:
    std::shared_ptr<DiskQuotaControl> mDiskQuota;
    std::shared_ptr<DIDiskQuotaUser> mQuotaUser;
};
