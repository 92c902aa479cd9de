/*
 * Asks the Win32 layer for the file system of a drive's volume, and fills the quota panel of
 * frmQuota from a newly created quota control. GetQuotaSettings loads the form first, puts the
 * control in the shared gQuotaControl, opens the volume and then reads one setting after another
 * straight into the form's widgets. The text functions turn byte figures and numeric codes into
 * the panel's wording.
 */
#include "main/modQuota.h"

#include <QString>

#include <array>

#include "main/frmQuota.h"
#include "main/modApi_Err.h"
#include "platform/runtime/Conversions.h"
#include "platform/runtime/TextCompare.h"
#include "platform/ui/MsgBox.h"
#include "platform/ui/UserLocale.h"
#include "platform/win32/Win32.h"

namespace modQuota {

std::shared_ptr<DiskQuotaControl> gQuotaControl;

namespace {
constexpr win32::DWORD kBufferSize = 256;

// The empty test has to come first, because back() on an empty string is undefined. An empty path
// becomes a lone backslash.
std::string WithBackslash(std::string path) {
    if (path.empty() || path.back() != '\\') {
        path += '\\';
    }
    return path;
}

void SetText(QLabel* label, const std::string& text) {
    label->setText(QString::fromStdString(text));
}
void SetText(QLineEdit* box, const std::string& text) {
    box->setText(QString::fromStdString(text));
}

// Shows the first label of a pair when `first` holds, else the second.
void ShowOneOf(const std::array<QLabel*, 2>& pair, bool first) {
    pair[0]->setVisible(first);
    pair[1]->setVisible(!first);
}
}  // namespace

bool IsNTFSVolume(std::string drive) {
    std::array<char, kBufferSize> volumeName{};
    std::array<char, kBufferSize> fileSystemName{};
    // At most three characters count, so "c:" and "c:\data" both end up as "C:\": the first gains
    // its backslash here, the second already has one after the cut.
    const std::string root =
        WithBackslash(std::string(Conversions::Trim(TextCompare::ToUpper(drive.substr(0, 3)))));
    win32::DWORD serialNumber = 0;
    win32::DWORD maximumComponentLength = 0;
    win32::DWORD fileSystemFlags = 0;
    // One character of each buffer is kept back for the terminating NUL.
    const win32::BOOL ok = win32::GetVolumeInformationA(
        root.c_str(), volumeName.data(), kBufferSize - 1, &serialNumber, &maximumComponentLength,
        &fileSystemFlags, fileSystemName.data(), kBufferSize - 1);
    if (ok == 0) {
        // The error code is fetched before the message box opens, since later system calls may
        // replace it.
        MsgBox(modApi_Err::ErrorDescription(static_cast<int32_t>(win32::GetLastError())));
        return false;
    }
    return TextCompare::StartsWith(std::string(fileSystemName.data()), "NTFS");
}

std::shared_ptr<DiskQuotaControl> GetQuotaSettings(std::string drive) {
    frmQuota& form = frmQuota::Instance();
    form.Load();
    gQuotaControl = DiskQuotaControl::Create();
    DiskQuotaControl& control = *gQuotaControl;

    SetText(form.lblDrive, drive);
    control.Initialize(WithBackslash(drive), true);

    const double limit = control.DefaultQuotaLimit();
    SetText(form.txtQuotaLimit, MegabyteText(limit));
    const double threshold = control.DefaultQuotaThreshold();
    SetText(form.txtQuotaThreshold, MegabyteText(threshold));
    // The form is handed the figures as doubles too, because text of at most 15 significant digits
    // need not convert back to the same number of bytes.
    form.RememberShownDefaults(limit, threshold);

    form.chkLogQuotaLimits->setChecked(control.LogQuotaLimit());
    form.chkLogQuotaThreshold->setChecked(control.LogQuotaThreshold());
    ShowOneOf(form.lblQuotaFileIncomplete, control.QuotaFileIncomplete());
    ShowOneOf(form.lblQuotaFileRebuilding, control.QuotaFileRebuilding());
    // The entry is looked up by its wording, so the strings in QuotaStateText and the entries of
    // the box must stay the same.
    form.cboQuotaState->SelectByText(QuotaStateText(control.QuotaState()));
    form.cboNameResolution->SelectByText(NameResolutionText(control.UserNameResolution()));
    return gQuotaControl;
}

std::string MegabyteText(double bytes) {
    // For example, 104857600 bytes divided twice by 1024 give 100.
    return Conversions::DoubleToText(bytes / 1024 / 1024, UserLocale::DecimalSeparator());
}

std::string QuotaStateText(int32_t state) {
    switch (state) {
        case 0:
            return "Disk Quotas Disabled";
        case 1:
            return "Disk Quotas Tracked";
        case 2:
            return "Disk Quotas Enforced";
        default:
            return "Unknown";
    }
}

std::string NameResolutionText(int32_t resolution) {
    switch (resolution) {
        case 0:
            return "None";
        case 1:
            return "Resolve Synchronously";
        case 2:
            return "Resolve Asynchronously";
        default:
            return "Unknown";
    }
}

}  // namespace modQuota
