#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machine/MachineContent.h"

// The JSON description of a machine (the README's "The machine description (JSON)") read into a
// MachineContent with every default filled in, and written back. Internal to platform/machine.
class MachineDescription {
public:
    // Throws JsonError naming the field path ("drives[2].volume.quotaState: must be an
    // integer") for the first thing wrong.
    static MachineContent Read(const nlohmann::json& description);
    // Every field written out, so that Read(Write(c)) gives c back.
    static nlohmann::json Write(const MachineContent& content);
    // Parses a JSON text (comments allowed); a syntax error throws JsonError naming the line
    // and the column.
    static nlohmann::json Parse(const std::string& text);

    // The GUID text and SID that a child without them gets: stable, derived from the scope's
    // and the child's names.
    static std::string DerivedGuid(const std::string& scope, const std::string& name);
    static std::string DomainSidPrefix(const std::string& scope);  // "S-1-5-21-a-b-c"
    // Whether a file system name carries a quota volume ("NTFS", in any letter case).
    static bool HasQuotaVolume(const std::string& fileSystem);
    // Whether a text has the form of a SID ("S-1-5-21-...").
    static bool IsSidText(const std::string& text);
    // The operation names that the fault table knows.
    static const std::vector<std::string>& FaultOperations();
    static bool IsFaultOperation(const std::string& operation);
};
