#pragma once

#include <ostream>
#include <string>

// stavrel-quota defaults DRIVE: the volume's quota defaults in the main window's words.
class DefaultsCommand {
public:
    // drive: "c:". Writes the report to `out`, failures to `err`; returns the exit status.
    // A volume that is not NTFS (or whose query fails, reported first with the system's
    // text) gives "Cannot set quotas on non-NTFS volumes" and ExitStatus::kRefused
    // (kPlatformError when the query failed).
    static int Run(const std::string& drive, std::ostream& out, std::ostream& err);
};
