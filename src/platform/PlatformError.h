#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Every failure of the stand-in platform (quota component, directory, Win32, machine file).
// code() is the 32-bit Win32 code or HRESULT that the real platform would report.
class PlatformError : public std::runtime_error {
public:
    PlatformError(int32_t code, const std::string& what) : std::runtime_error(what), mCode(code) {}
    explicit PlatformError(int32_t code)
        : std::runtime_error("platform error " + std::to_string(code)), mCode(code) {}

    int32_t code() const noexcept { return mCode; }

private:
    int32_t mCode;
};
