#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

// A short human summary of a machine, from its JSON description (Machine::Export): the
// computer and domain, the network, each drive with its file system and quota state, the
// number of accounts per scope and of entries per volume, the standing faults.
class MachineSummary {
public:
    // Several lines, each ending in "\n". Throws nlohmann::json::exception when the
    // description lacks a field the export always has.
    static std::string Text(const nlohmann::json& description);
};
