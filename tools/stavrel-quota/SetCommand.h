#pragma once

#include <optional>
#include <ostream>
#include <string>

// stavrel-quota set DRIVE LOGON (--limit MB [--warning MB] | --no-limit): one account's limit
// and warning level, checked as the settings dialog checks them and written as it writes them.
class SetCommand {
public:
    struct Options {
        std::string drive;                   // "c:"
        std::string logon;                   // SCOPE\name
        std::optional<std::string> limit;    // megabytes as typed; absent with noLimit
        std::optional<std::string> warning;  // absent: keep the account's own when <= limit
        bool noLimit = false;
    };
    // ExitStatus::kOk only when the volume took the figures; kRefused for a check or an
    // unknown account (nothing written); kPlatformError when the volume or the directory
    // failed before the write; kWriteFailed when the write itself did not succeed.
    static int Run(const Options& options, std::ostream& out, std::ostream& err);
};
