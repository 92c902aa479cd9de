#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/TempMachine.h"

// Runs the stavrel-quota executable as a child process on a temporary machine file and gives
// back what it wrote and its exit status. The child opens the same file (STAVREL_MACHINE);
// the test keeps its own connection, and sees the child's writes at its next read.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

ToolRun RunQuotaTool(const std::string& machinePath, const std::vector<std::string>& arguments,
                     const std::string& input = std::string());

// A small machine for the tool's tests, in bytes of 1048576 to the megabyte:
//   HOST1 in SALES; the network lists SALES, ENG (domains) and HOME (a workgroup).
//   SALES: alice 50 of 100 MB (warning 90), bob 150 of 100 (90), the group "Sales Staff",
//     carol without an entry, dave 5 MB without a limit, erin invalid (status 3), frank deleted
//     (status 2) 1 of 3 (2), the user `Smith, "Jo"` 2 of 10 (8), the computer HOST1.
//   HOST1: admin, no limit.  ENG: gina 20 of 40 (30).
//   Entries of no account: OLDCORP\ghost 300 of 500 (450), an unnamed one of 10 MB without a
//     limit, OLDCORP\stray 2.5 MB of 1.5 (0.5).
//   Drives: c: NTFS enforced, defaults 100 / 90 MB, limits logged, resolution synchronous;
//     e: FAT32; f: removable without media (21); g: NTFS the user may not write.
nlohmann::json ToolMachine();

// The entry of a SID on c: in an export of the machine; null when there is none.
nlohmann::json EntryOf(const nlohmann::json& exported, const std::string& sid);

// SIDs of the accounts of ToolMachine().
namespace ToolSids {
inline const std::string kAlice = "S-1-5-21-1-2-3-1001";
inline const std::string kBob = "S-1-5-21-1-2-3-1002";
inline const std::string kCarol = "S-1-5-21-1-2-3-1003";
inline const std::string kDave = "S-1-5-21-1-2-3-1004";
inline const std::string kErin = "S-1-5-21-1-2-3-1005";
inline const std::string kFrank = "S-1-5-21-1-2-3-1006";
inline const std::string kSmith = "S-1-5-21-1-2-3-1007";
inline const std::string kAdmin = "S-1-5-21-1-2-3-2001";
inline const std::string kGina = "S-1-5-21-1-2-3-3001";
}  // namespace ToolSids

inline constexpr double kMB = 1048576.0;
