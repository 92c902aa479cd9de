// libFuzzer target: the machine tool's import of a JSON description ("stavrel-machine import
// FILE -", the description on the standard input), and beneath it the platform's reading of
// descriptions: a bad one is refused with a message that says where and leaves no file; a good
// one gives a machine whose export imports back to the same machine.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "MachineTool.h"
#include "fuzz/FuzzChecks.h"

namespace {

// A folder of this process's own, on a memory file system where there is one: every input
// writes machine files.
// Never destroyed, so that the exit handler that removes it still has its name.
const std::string& Folder() {
    static const std::string* const folder = [] {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/stavrel-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        auto* name = new std::string(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return name;
    }();
    return *folder;
}

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "property broken: %s\n", what.c_str());
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string failure = FuzzChecks::CheckMachineDescription(text, Folder());
    if (!failure.empty()) {
        Broken(failure);
    }

    // The tool on the same text: 0 when the platform takes it, 3 when the description is bad;
    // a refused description leaves no file.
    bool taken = true;
    try {
        Machine::CreateFromJson(Folder() + "/platform.db", Machine::ParseJson(text));
    } catch (const JsonError&) {
        taken = false;
    }
    std::filesystem::remove(Folder() + "/platform.db");
    const std::string file = Folder() + "/tool.db";
    std::istringstream in(text);
    std::ostringstream out;
    std::ostringstream err;
    const int status = MachineTool(in, out, err).Run({"import", file, "-"});
    if (status != (taken ? MachineTool::kDone : MachineTool::kBadJson)) {
        Broken("the tool's import ended with " + std::to_string(status) + ": " + err.str());
    }
    if (!taken && (std::filesystem::exists(file) || err.str().empty())) {
        Broken("a refused import left a file or said nothing");
    }
    std::filesystem::remove(file);
    return 0;
}
