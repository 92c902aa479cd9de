/*
 * Builds a machine file in a new folder, opens it and makes it the process's current machine, then
 * undoes this on destruction. The machine that was current before is held meanwhile and put back,
 * so nested instances must end in reverse order.
 */
#include "testing/TempMachine.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {
std::string MakeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stavrel-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so the string it was given becomes the folder's
    // real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    return pattern;
}
}  // namespace

TempMachine::TempMachine() : TempMachine(Machine::DemoDescription()) {}

TempMachine::TempMachine(const nlohmann::json& description)
    : mDir(MakeTempDir()), mPath(mDir + "/machine.db") {
    Machine::CreateFromJson(mPath, description);
    mMachine = Machine::Open(mPath);
    mPrevious = Machine::CurrentSharedOrNull();
    Machine::SetCurrent(mMachine);
}

TempMachine::~TempMachine() {
    // The current machine is switched back and this object's handle dropped before the folder
    // holding the file goes.
    Machine::SetCurrent(mPrevious);
    mMachine.reset();
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
}

nlohmann::json MinimalDescription() {
    return nlohmann::json::parse(R"({
      "format": "stavrel-machine", "version": 1,
      "computer": {"name": "HOST1", "domain": "SALES", "currentDrive": "c"},
      "network": [{"class": "Domain", "name": "SALES"}],
      "scopes": [{"name": "SALES", "children": []}, {"name": "HOST1", "children": []}],
      "drives": [{"letter": "c", "label": "SYSTEM", "kind": "fixed", "fileSystem": "NTFS",
                  "volume": {"quotaState": 2, "defaultLimit": 104857600,
                             "defaultThreshold": 94371840, "entries": []}}],
      "messages": {"system": {}, "netmsg.dll": {}, "Wininet.dll": {}},
      "libraries": {"netmsg.dll": true, "Wininet.dll": true}
    })");
}
