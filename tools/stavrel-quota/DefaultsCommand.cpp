/*
 * Prints a volume's quota defaults as a text report. The file system is checked first, and only an
 * NTFS volume is opened through DiskQuotaControl. Every setting is fetched before the report
 * begins, and exceptions from either step become a message and an exit status through ErrorReport.
 */
#include "DefaultsCommand.h"

#include <array>

#include "DriveText.h"
#include "ErrorReport.h"
#include "ExitStatus.h"
#include "main/modQuota.h"
#include "platform/quota/DiskQuotaControl.h"
#include "platform/runtime/Conversions.h"
#include "platform/runtime/TextCompare.h"
#include "platform/win32/Win32.h"

namespace {

// QueryFailed is kept apart from OtherFileSystem because the two end in different exit statuses,
// though both print the same refusal.
enum class VolumeCheck { Ntfs, OtherFileSystem, QueryFailed };

// The main window's check: the root as C:\ (upper case), NTFS when the file system's name
// begins with those four letters in any case. A failed query is reported with the system's
// text for its code.
VolumeCheck CheckNtfs(const std::string& drive, std::ostream& err) {
    // The drive "c:" becomes "C:" here, and RootPath then makes it "C:\".
    std::string root = TextCompare::ToUpper(Conversions::Trim(drive.substr(0, 3)));
    root = DriveText::RootPath(root);
    std::array<char, 256> volumeName{};
    std::array<char, 256> fileSystemName{};
    win32::DWORD serial = 0;
    win32::DWORD maxComponent = 0;
    win32::DWORD flags = 0;
    // The sizes passed are one less than the arrays, 255 of 256, so the last zero byte stays in
    // place and both names end within their buffers.
    if (win32::GetVolumeInformationA(root.c_str(), volumeName.data(),
                                     static_cast<win32::DWORD>(volumeName.size() - 1), &serial,
                                     &maxComponent, &flags, fileSystemName.data(),
                                     static_cast<win32::DWORD>(fileSystemName.size() - 1)) == 0) {
        // The code is read before anything else is called, since a later system call could replace
        // it.
        const auto code = static_cast<int32_t>(win32::GetLastError());
        ErrorReport::Line(err, ErrorReport::Describe(code));
        return VolumeCheck::QueryFailed;
    }
    return TextCompare::StartsWith(fileSystemName.data(), "NTFS") ? VolumeCheck::Ntfs
                                                                  : VolumeCheck::OtherFileSystem;
}

const char* YesNo(bool value) {
    return value ? "Yes" : "No";
}

}  // namespace

int DefaultsCommand::Run(const std::string& drive, std::ostream& out, std::ostream& err) {
    try {
        const VolumeCheck check = CheckNtfs(drive, err);
        if (check != VolumeCheck::Ntfs) {
            // After a failed query this is the second message; CheckNtfs has already printed the
            // system's text.
            ErrorReport::Line(err, "Cannot set quotas on non-NTFS volumes");
            return check == VolumeCheck::QueryFailed ? ExitStatus::kPlatformError
                                                     : ExitStatus::kRefused;
        }

        // Read in the main window's order. The report writes nothing, so the volume is opened
        // for reading only: a volume the user may not write still shows its defaults.
        const std::shared_ptr<DiskQuotaControl> control = DiskQuotaControl::Create();
        control->Initialize(DriveText::RootPath(drive), false);
        // All values are read into locals before the first output, so a read that throws leaves no
        // partial report on `out`.
        const double limit = control->DefaultQuotaLimit();
        const double threshold = control->DefaultQuotaThreshold();
        const bool logLimit = control->LogQuotaLimit();
        const bool logThreshold = control->LogQuotaThreshold();
        const bool incomplete = control->QuotaFileIncomplete();
        const bool rebuilding = control->QuotaFileRebuilding();
        const int32_t state = control->QuotaState();
        const int32_t resolution = control->UserNameResolution();

        // Dividing twice by 1024 turns 104857600 into 100 Meg. The division is done in double, so
        // a part of a megabyte is kept: 1572864 gives 1.5.
        out << "Drive: " << drive << '\n'
            << "Quota Limit: " << Conversions::DoubleToText(limit / 1024 / 1024) << " Meg\n"
            << "Quota Threshold: " << Conversions::DoubleToText(threshold / 1024 / 1024) << " Meg\n"
            << "Log Quota Limits: " << YesNo(logLimit) << '\n'
            << "Log Quota Threshhold: " << YesNo(logThreshold) << '\n'
            << (incomplete ? "Quota file data is out of date" : "Quota file data is current")
            << '\n'
            << (rebuilding ? "Quota File is rebuilding" : "Quota File is NOT rebuilding") << '\n'
            << "Name Resolution: " << modQuota::NameResolutionText(resolution) << '\n'
            << "Quota State: " << modQuota::QuotaStateText(state) << '\n';
        return ExitStatus::kOk;
    } catch (...) {
        return ErrorReport::CurrentException(err, "");
    }
}
