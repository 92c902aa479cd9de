#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QuotaTable.h"

// stavrel-quota list DRIVE [SCOPE]: the rows the quota entries window shows (see QuotaList).
class ListCommand {
public:
    struct Options {
        std::string drive;                 // "c:"
        std::optional<std::string> scope;  // the window's default scope when absent
        QuotaTable::Format format = QuotaTable::Format::Table;
        std::vector<std::string> statuses;  // empty: every row
    };
    static int Run(const Options& options, std::ostream& out, std::ostream& err);
};
