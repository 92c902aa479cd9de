#include "edit/clsModifyUser.h"

#include "platform/ErrorCodes.h"
#include "platform/PlatformError.h"
#include "platform/machine/MachineErrors.h"
#include "platform/ui/MsgBox.h"

namespace {

constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;

// Megabytes to bytes in double precision: a 32-bit count of megabytes times 2^20 stays far
// below 2^53, so the product is exact also beyond the 32-bit range (2048 MB).
double ToBytes(int32_t megabytes) {
    return static_cast<double>(megabytes) * kBytesPerMegabyte;
}

}  // namespace

clsModifyUser::Outcome clsModifyUser::ModUser(std::string DriveName, const clsUsers& UserInfo) {
    mDiskQuota = DiskQuotaControl::Create();
    // An entry of an earlier call on this object must never receive this call's figures.
    mQuotaUser.reset();

    if (DriveName.empty() || DriveName.back() != '\\') {
        DriveName.push_back('\\');
    }
    mDiskQuota->Initialize(DriveName, true);
    const std::string sid = mDiskQuota->TranslateLogonNameToSID(UserInfo.LogonName());

    // From here on every step runs even when an earlier one failed; the caller learns from
    // the outcome whether the volume holds the new figures.
    Outcome outcome;
    const auto note = [&outcome](int32_t code, std::string text, const char* step) {
        if (outcome.FailedStep.empty()) {
            outcome.ErrorCode = code;
            outcome.ErrorText = std::move(text);
            outcome.FailedStep = step;
        }
    };
    // Only the machine file's own failures say more than their code: they name the file.
    const auto textOf = [](const PlatformError& error) {
        return dynamic_cast<const MachineFileError*>(&error) != nullptr ? std::string(error.what())
                                                                        : std::string();
    };

    // A find that failed for another reason than a missing entry is what the caller is told
    // about when the add fails too, not the add's "already exists" that follows from it.
    int32_t findCode = 0;
    std::string findText;
    try {
        mQuotaUser = mDiskQuota->FindUser(sid);
    } catch (const PlatformError& error) {
        if (error.code() != ErrorCodes::kFileNotFound) {
            findCode = error.code();
            findText = textOf(error);
        }
    }
    if (!mQuotaUser) {
        // No entry yet: the account gets one with the volume's defaults, which the puts below
        // replace.
        try {
            mQuotaUser = mDiskQuota->AddUser(sid);
            outcome.Added = mQuotaUser != nullptr;
        } catch (const PlatformError& error) {
            if (findCode != 0) {
                note(findCode, findText, "FindUser");
            } else {
                note(error.code(), textOf(error), "FindUser/AddUser");
            }
        }
    }
    if (!mQuotaUser) {
        if (outcome.FailedStep.empty()) {
            outcome.ErrorCode = ErrorCodes::kFileNotFound;
            outcome.FailedStep = "FindUser/AddUser";
        }
        return outcome;
    }

    try {
        mQuotaUser->SetQuotaLimit(ToBytes(UserInfo.QuotaLimit()));
        outcome.LimitWritten = true;
    } catch (const PlatformError& error) {
        note(error.code(), textOf(error), "QuotaLimit");
    }
    try {
        mQuotaUser->SetQuotaThreshold(ToBytes(UserInfo.WarningLevel()));
        outcome.ThresholdWritten = true;
    } catch (const PlatformError& error) {
        note(error.code(), textOf(error), "QuotaThreshold");
    }
    try {
        mQuotaUser->Invalidate();
    } catch (const PlatformError& error) {
        note(error.code(), textOf(error), "Invalidate");
    }

    outcome.Written = outcome.FailedStep.empty();
    return outcome;
}

void clsModifyUser::OnUserNameChanged(const std::shared_ptr<DIDiskQuotaUser>& pUser) {
    if (!pUser) {
        return;
    }
    std::string text = "User: ";
    text += pUser->DisplayName();
    text += "\r\nQuota Limit: ";
    text += pUser->QuotaLimitText();
    text += "\r\nQuota Used: ";
    text += pUser->QuotaUsedText();
    MsgBox(text);
}
