#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/Machine.h"

// The whole of a machine in memory, with every default filled in: what a JSON description
// reads into (MachineDescription) and what the store writes in one transaction and reads
// back for an export. Internal to platform/machine.
struct MachineContent {
    struct Child {
        std::string className;
        std::string name;
        std::string guid;
        std::string adsPath;
        std::string fullName;  // users only
        std::string sid;       // users only; empty for other classes
    };
    struct Scope {
        std::string name;
        std::vector<Child> children;
    };
    struct Entry {
        int32_t id = 0;
        std::string sid;
        std::string logonName;
        int32_t status = 0;
        double used = 0;
        double limit = -1;
        double threshold = -1;
    };
    struct Drive {
        DriveInfo info;                    // info.fileSystem as given, even with an error
        std::optional<VolumeInfo> volume;  // NTFS drives only
        std::vector<Entry> entries;        // of the volume
    };
    struct NetworkObject {
        std::string className;
        std::string name;
    };

    std::string computerName;
    std::string domainName;
    std::string currentDrive;
    std::string codePage = "UTF-8";
    std::vector<NetworkObject> network;
    std::vector<Scope> scopes;
    std::vector<Drive> drives;
    // table ("system", "netmsg.dll", "Wininet.dll") -> code -> text
    std::map<std::string, std::map<int32_t, std::string>> messages;
    bool netmsgPresent = true;
    bool wininetPresent = true;
    std::vector<Fault> faults;
};
