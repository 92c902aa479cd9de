#include "main/modApi_Err.h"

#include "platform/machine/MachineErrors.h"

#include <algorithm>
#include <array>

#include "platform/ErrorCodes.h"
#include "platform/PlatformError.h"
#include "platform/win32/Win32.h"

namespace modApi_Err {

namespace {
constexpr win32::DWORD kBufferSize = 256;
constexpr win32::DWORD kLibraryFlags = win32::FORMAT_MESSAGE_FROM_SYSTEM |
                                       win32::FORMAT_MESSAGE_FROM_HMODULE |
                                       win32::FORMAT_MESSAGE_IGNORE_INSERTS;  // 0x1A00
constexpr win32::DWORD kSystemFlags =
    win32::FORMAT_MESSAGE_FROM_SYSTEM | win32::FORMAT_MESSAGE_IGNORE_INSERTS;  // 0x1200

// The library whose message resources hold the code's text; null for the system's table.
const char* LibraryFor(int32_t code) {
    if (code >= 2100 && code <= 2999) {
        return "netmsg.dll";
    }
    if (code >= 12000 && code <= 12171) {
        return "Wininet.dll";
    }
    return nullptr;
}

// The message of `code` from `source` (0 for the system's table): the buffer cut before its
// first NUL, and one trailing CR LF removed. Empty when no text exists or the call fails.
std::string FormatText(win32::DWORD flags, win32::HMODULE source, int32_t code) {
    std::array<char, kBufferSize> buffer{};
    try {
        win32::FormatMessageA(flags, source, static_cast<win32::DWORD>(code), 0, buffer.data(),
                              kBufferSize, nullptr);
    } catch (const PlatformError&) {
        // This function never fails: whatever the call left in the buffer is the text.
    }
    std::string text(buffer.data(), std::find(buffer.begin(), buffer.end(), '\0'));
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
        text.erase(text.size() - 2);
    }
    return text;
}

std::string LibraryText(const char* library, int32_t code) {
    win32::HMODULE module = 0;
    try {
        module = win32::LoadLibraryExA(library, 0, win32::LOAD_LIBRARY_AS_DATAFILE);
    } catch (const PlatformError&) {
        module = 0;
    }
    if (module == 0) {
        return std::string();
    }
    std::string text = FormatText(kLibraryFlags, module, code);
    try {
        win32::FreeLibrary(module);
    } catch (const PlatformError&) {
        // Nothing is kept between calls; a library that cannot be freed changes no text.
    }
    return text;
}
}  // namespace

std::string ApiErrorText(int32_t code) {
    const char* library = LibraryFor(code);
    if (library != nullptr) {
        return LibraryText(library, code);
    }
    return FormatText(kSystemFlags, 0, code);
}

std::string FailureText(const PlatformError& error) {
    if (dynamic_cast<const MachineFileError*>(&error) != nullptr) {
        return error.what();
    }
    return ErrorDescription(error.code());
}

std::string ErrorDescription(int32_t code) {
    std::string text = ApiErrorText(code);
    if (text.empty() && ErrorCodes::Win32FromHResult(code) != code) {
        text = ApiErrorText(ErrorCodes::Win32FromHResult(code));
    }
    if (text.empty()) {
        text = "Error " + std::to_string(code);
    }
    return text;
}

}  // namespace modApi_Err
