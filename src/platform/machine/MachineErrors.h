#pragma once

#include <string>

#include "platform/ErrorCodes.h"
#include "platform/PlatformError.h"

// The machine file cannot be used: missing, not a machine, another schema version, corrupt,
// unreadable or not writable. The message names the file and says what is wrong.
class MachineFileError : public PlatformError {
public:
    MachineFileError(int32_t code, const std::string& path, const std::string& reason)
        : PlatformError(code, "The machine file " + path + " " + reason), mPath(path) {}
    const std::string& path() const noexcept { return mPath; }

private:
    std::string mPath;
};

// A JSON description of a machine is wrong. The message names the line (and column) for a
// syntax error, or the field path (such as drives[2].volume.quotaState) for a bad value.
class JsonError : public PlatformError {
public:
    static constexpr int32_t kInvalidData = 13;  // ERROR_INVALID_DATA
    explicit JsonError(const std::string& what) : PlatformError(kInvalidData, what) {}
};
