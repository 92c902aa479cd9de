#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/quota/DiskQuotaControl.h"

// The main window's two questions about a drive: is its volume NTFS, and what are its quota
// defaults.
namespace modQuota {

// The control that GetQuotaSettings created last; replaced by each call, never emptied
// otherwise.
extern std::shared_ptr<DiskQuotaControl> gQuotaControl;

// Whether the volume of a drive text (such as "c:", queried as "C:\") has an NTFS file system
// (any file system name beginning with "NTFS", ignoring case). When the volume query fails,
// shows the system's text for the error (modApi_Err::ErrorDescription) and returns false.
bool IsNTFSVolume(std::string drive);

// Opens a fresh control on the drive's volume for reading and writing, stores it in
// gQuotaControl, and shows the volume's defaults in frmQuota's panel (lblDrive gets the drive
// text as given, without a backslash). Loads frmQuota first when it is not loaded. Returns the
// control. Throws PlatformError when the component fails (creating the control, opening the
// volume, any get); the panel is then partly filled and gQuotaControl holds the new control
// (or the previous one when the creation failed).
std::shared_ptr<DiskQuotaControl> GetQuotaSettings(std::string drive);

// The panel's text of a byte figure: megabytes (bytes / 1024 / 1024) as a double, up to 15
// significant digits, the user's decimal separator, exponent form for tiny and huge values
// (-1 bytes give -9.5367431640625E-07).
std::string MegabyteText(double bytes);

// The entry texts of the component's codes: QuotaState 0 "Disk Quotas Disabled", 1 "Disk
// Quotas Tracked", 2 "Disk Quotas Enforced"; UserNameResolution 0 "None", 1 "Resolve
// Synchronously", 2 "Resolve Asynchronously"; any other value "Unknown".
std::string QuotaStateText(int32_t state);
std::string NameResolutionText(int32_t resolution);

}  // namespace modQuota
