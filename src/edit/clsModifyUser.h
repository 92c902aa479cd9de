#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/quota/DiskQuotaControl.h"
#include "platform/quota/IDiskQuotaControlEvents.h"
#include "users/clsUsers.h"

// Writes one account's limit and warning level (whole megabytes in the record) to its quota
// entry on a volume, creating the entry when the volume has none. One object per write; the
// control and the entry it opens live as long as the object.
class clsModifyUser : public IDiskQuotaControlEvents {
public:
    // What became of a write. Written is true only when an entry was held and both puts and
    // the Invalidate succeeded; otherwise ErrorCode is the first failure's code.
    struct Outcome {
        bool Written = false;
        bool Added = false;      // the entry was created by this write
        int32_t ErrorCode = 0;   // 0 when Written
        std::string FailedStep;  // "FindUser", "FindUser/AddUser", "QuotaLimit", "QuotaThreshold",
                                 // "Invalidate"
        // The first failure's own account when it names more than its code (the machine
        // file's failures name the file); empty otherwise.
        std::string ErrorText;
        // Which of the two puts reached the volume; a refused put does not stop the other.
        bool LimitWritten = false;
        bool ThresholdWritten = false;
    };

    // DriveName: the drive text (c:); "\" is appended to this call's own copy when missing.
    // Of UserInfo only LogonName, QuotaLimit and WarningLevel are read; the bytes put are
    // megabytes times 1048576 in double precision (exact for every 32-bit value).
    // Creating the control, opening the volume read-write and translating the logon name are
    // not tolerated: their failures throw PlatformError and nothing is written. From the find
    // on, the steps are tolerant (find, else add; both puts, a refused one not stopping the
    // other; Invalidate) and the first failure is reported in the Outcome. When neither the
    // find nor the add gives an entry, ErrorCode is the add's code and nothing is written.
    Outcome ModUser(std::string DriveName, const clsUsers& UserInfo);

    // Shows "User: <DisplayName>", "Quota Limit: <QuotaLimitText>" and
    // "Quota Used: <QuotaUsedText>" on three lines in a message box. Nothing connects this
    // object to a control's notifications; a null pUser shows nothing.
    void OnUserNameChanged(const std::shared_ptr<DIDiskQuotaUser>& pUser) override;

private:
    std::shared_ptr<DiskQuotaControl> mDiskQuota;
    std::shared_ptr<DIDiskQuotaUser> mQuotaUser;
};
