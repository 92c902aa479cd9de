#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "testing/TempMachine.h"

// Machines for the main window's tests: drives of every kind the window tells apart, and
// message texts for the codes those drives fail with.
namespace MainTestMachines {

inline constexpr double kMB = 1048576.0;

// Texts of the system's message table, as the machine stores them (CR LF at the end).
inline constexpr const char* kNotReadyText = "The drive holds no medium and is not ready.";
inline constexpr const char* kAccessDeniedText = "Access to this object is refused.";
inline constexpr const char* kPathNotFoundText = "No such path exists on this computer.";
inline constexpr const char* kInvalidParameterText = "A parameter is not valid.";

// c: "SYSTEM" NTFS, quotas enforced, limit 100 MB, threshold 90 MB, nothing logged, no name
// resolution; d: "DATA" NTFS, quotas disabled, no defaults (-1); e: "USB" FAT32; f: a
// removable drive whose query fails with 21; g: "LOCKED" NTFS the user may not write.
inline nlohmann::json Description(const std::string& currentDrive = "c") {
    nlohmann::json d = MinimalDescription();
    d["computer"]["currentDrive"] = currentDrive;
    d["drives"] = nlohmann::json::array({
        {{"letter", "c"},
         {"label", "SYSTEM"},
         {"fileSystem", "NTFS"},
         {"volume",
          {{"quotaState", 2},
           {"defaultLimit", 100 * kMB},
           {"defaultThreshold", 90 * kMB},
           {"logLimit", false},
           {"logThreshold", false},
           {"nameResolution", 0}}}},
        {{"letter", "d"},
         {"label", "DATA"},
         {"fileSystem", "NTFS"},
         {"volume", {{"quotaState", 0}}}},
        {{"letter", "e"}, {"label", "USB"}, {"kind", "removable"}, {"fileSystem", "FAT32"}},
        {{"letter", "f"}, {"kind", "removable"}, {"error", 21}},
        {{"letter", "g"},
         {"label", "LOCKED"},
         {"fileSystem", "NTFS"},
         {"volume", {{"writable", false}}}},
    });
    d["messages"]["system"] = {{"3", std::string(kPathNotFoundText) + "\r\n"},
                               {"5", std::string(kAccessDeniedText) + "\r\n"},
                               {"21", std::string(kNotReadyText) + "\r\n"},
                               {"87", std::string(kInvalidParameterText) + "\r\n"}};
    return d;
}

// Description() with c:'s volume fields replaced by `volume`'s.
inline nlohmann::json WithVolumeC(const nlohmann::json& volume) {
    nlohmann::json d = Description();
    for (const auto& [key, value] : volume.items()) {
        d["drives"][0]["volume"][key] = value;
    }
    return d;
}

}  // namespace MainTestMachines
