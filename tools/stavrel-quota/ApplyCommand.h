#pragma once

#include <ostream>
#include <string>

// stavrel-quota apply DRIVE FILE [--dry-run]: the limits and warning levels of a CSV file
// (columns "Logon Name", "Quota Limit", "Warning Level" in megabytes, found by their headers
// ignoring case; other columns ignored, so the CSV that `list` writes is taken as it is).
//
// Every row is checked before anything is written; a file with any bad row is refused whole,
// each bad row named by its line. Rows whose figures equal the account's are not written.
class ApplyCommand {
public:
    struct Options {
        std::string drive;  // "c:"
        std::string file;   // a path, or "-" for standard input
        bool dryRun = false;
    };
    // ExitStatus::kOk when every change was written (or nothing needed writing, or a dry run);
    // kRefused when the file was refused (nothing written); kPlatformError when the volume or
    // the directory failed while checking (nothing written); kWriteFailed when a write failed.
    static int Run(const Options& options, std::ostream& out, std::ostream& err);
};
