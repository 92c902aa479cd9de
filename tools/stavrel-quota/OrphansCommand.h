#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "QuotaTable.h"

// stavrel-quota orphans DRIVE: the volume's quota entries that belong to no account of any
// scope the directory lists (the computer, the primary domain and every domain of the
// network), largest use first, figures in whole megabytes rounded as the records round them.
class OrphansCommand {
public:
    struct Options {
        std::string drive;  // "c:"
        QuotaTable::Format format = QuotaTable::Format::Table;
    };
    // The scopes searched, in order: the computer, the primary domain when it is neither
    // empty nor the computer's name, then each "Domain" child of "WinNT:" not named yet.
    static std::vector<std::string> Scopes();
    // ExitStatus::kOk, or kPlatformError when the volume or the directory cannot be read (an
    // orphan list made without some scope's accounts would name entries that are not
    // orphans, so none is given).
    static int Run(const Options& options, std::ostream& out, std::ostream& err);
};
