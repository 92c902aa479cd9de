/*
 * Answers a few kernel32 calls from the state of the current Machine. Calls that can fail work
 * inside a try block: a Failure thrown by Fail, or a PlatformError, ends as a zero result with its
 * code in the thread's last error. Library handles live in two maps under one mutex:
 * LoadLibraryExA hands out a counted handle, FormatMessageA finds the library's name by it, and
 * FreeLibrary gives it back. Volume queries use none of that handle state.
 */
#include "platform/win32/Win32.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/ErrorCodes.h"
#include "platform/PlatformError.h"
#include "platform/machine/Machine.h"

namespace win32 {
namespace {

const std::string kGetVolumeInformation = "GetVolumeInformationA";
const std::string kLoadLibrary = "LoadLibraryExA";
const std::string kFormatMessage = "FormatMessageA";
const std::string kFreeLibrary = "FreeLibrary";

constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x1;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x2;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x4;
constexpr DWORD FILE_PERSISTENT_ACLS = 0x8;
constexpr DWORD FILE_FILE_COMPRESSION = 0x10;
constexpr DWORD FILE_VOLUME_QUOTAS = 0x20;
constexpr DWORD FILE_READ_ONLY_VOLUME = 0x80000;

// Each thread sees only its own failures. A successful call leaves the old code in place, so it
// means something only after a zero result.
thread_local DWORD tLastError = 0;

// Loaded libraries: one handle per library, counted.
struct Module {
    std::string name;
    int references = 0;
};
std::mutex gModulesMutex;
std::map<HMODULE, Module> gModules;
std::map<std::string, HMODULE> gHandles;  // lower-case name -> handle, stable once given
HMODULE gNextHandle = 0x10000000;

// Carries an error code out of nested code to the catch block of the called function; unwinding
// also releases a held lock.
struct Failure {
    DWORD code;
};

[[noreturn]] void Fail(int32_t code) {
    throw Failure{static_cast<DWORD>(code)};
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return text;
}

// "C:\Windows\System32\NETMSG" -> "netmsg.dll"
std::string CanonicalLibrary(const char* name) {
    std::string text(name);
    size_t slash = text.find_last_of("\\/");
    if (slash != std::string::npos) {
        text.erase(0, slash + 1);
    }
    // The folder is gone by now, so a dot in it does not count: "C:\v1.0\NETMSG" still gets its
    // ".dll".
    if (text.find('.') == std::string::npos) {
        text += ".dll";
    }
    return Lower(text);
}

// Copies as much of `text` as fits `size` with its NUL, never splitting a UTF-8 character.
DWORD CopyCut(const std::string& text, char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    size_t n = std::min<size_t>(text.size(), size - 1);
    if (n < text.size()) {
        // text[n] is the first byte left out; while it is a continuation byte (10xxxxxx) the cut
        // lies inside a character and moves back. With "né" (6E C3 A9) and size 3, n starts at 2,
        // A9 moves it to 1, C3 stops it, and "n" is stored.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

// FNV-1a over letter, colon and label, wrapping at 32 bits. The same letter and label give the
// same number in each run; the label takes part, so relabelling a drive can change it.
DWORD SerialFor(const DriveInfo& drive) {
    uint32_t hash = 2166136261u;
    for (char c : drive.letter + ":" + drive.label) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

DWORD GetLastError() {
    return tLastError;
}

void SetLastError(DWORD code) {
    tLastError = code;
}

BOOL GetVolumeInformationA(const char* rootPathName, char* volumeNameBuffer, DWORD volumeNameSize,
                           DWORD* volumeSerialNumber, DWORD* maximumComponentLength,
                           DWORD* fileSystemFlags, char* fileSystemNameBuffer,
                           DWORD fileSystemNameSize) {
    try {
        Machine& machine = Machine::Current();
        std::string root =
            rootPathName != nullptr ? std::string(rootPathName) : machine.CurrentDrive() + ":\\";
        // Any length other than 3 leaves c as NUL, which fails the range test below before root[1]
        // and root[2] are read.
        char c = root.size() == 3 ? root[0] : '\0';
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
        if (c < 'a' || c > 'z' || root[1] != ':' || root[2] != '\\') {
            machine.CheckFault(kGetVolumeInformation, {root});
            Fail(ErrorCodes::kPathNotFound);
        }
        std::string drive{c, ':'};
        std::optional<DriveState> state = machine.DriveWithVolume(std::string(1, c));
        // Checked ahead of the result, so a fault set for the drive wins over both a missing drive
        // and the drive's own query error.
        machine.CheckFault(kGetVolumeInformation, {drive});
        if (!state) {
            Fail(ErrorCodes::kPathNotFound);
        }
        if (state->drive.queryError != 0) {
            Fail(state->drive.queryError);
        }
        CopyCut(state->drive.label, volumeNameBuffer, volumeNameSize);
        CopyCut(state->drive.fileSystem, fileSystemNameBuffer, fileSystemNameSize);
        if (volumeSerialNumber != nullptr) {
            *volumeSerialNumber = SerialFor(state->drive);
        }
        if (maximumComponentLength != nullptr) {
            *maximumComponentLength = 255;
        }
        if (fileSystemFlags != nullptr) {
            DWORD flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
            if (state->volume) {
                flags |= FILE_CASE_SENSITIVE_SEARCH | FILE_PERSISTENT_ACLS | FILE_FILE_COMPRESSION |
                         FILE_VOLUME_QUOTAS;
            }
            if (state->drive.kind == "cd") {
                flags |= FILE_READ_ONLY_VOLUME;
            }
            *fileSystemFlags = flags;
        }
        return 1;
    } catch (const Failure& failure) {
        tLastError = failure.code;
    } catch (const PlatformError& error) {
        tLastError = static_cast<DWORD>(error.code());
    }
    return 0;
}

HMODULE LoadLibraryExA(const char* libFileName, intptr_t /*file*/, DWORD /*flags*/) {
    try {
        if (libFileName == nullptr || *libFileName == '\0') {
            Fail(ErrorCodes::kInvalidParameter);
        }
        Machine& machine = Machine::Current();
        std::string name = CanonicalLibrary(libFileName);
        bool present = machine.LibraryPresent(name);
        // Both spellings are passed as targets, the canonical name and the caller's own text.
        machine.CheckFault(kLoadLibrary, {name, libFileName});
        if (!present) {
            Fail(ErrorCodes::kModuleNotFound);
        }
        std::lock_guard<std::mutex> lock(gModulesMutex);
        // emplace keeps an existing entry, so a library gets its earlier handle back even after
        // its last release. The first library gets 0x10000000, the next new one 0x10010000.
        auto [it, added] = gHandles.emplace(name, gNextHandle);
        if (added) {
            gNextHandle += 0x10000;
        }
        Module& module = gModules[it->second];
        module.name = name;
        ++module.references;
        return it->second;
    } catch (const Failure& failure) {
        tLastError = failure.code;
    } catch (const PlatformError& error) {
        tLastError = static_cast<DWORD>(error.code());
    }
    return 0;
}

BOOL FreeLibrary(HMODULE module) {
    try {
        std::string name;
        {
            std::lock_guard<std::mutex> lock(gModulesMutex);
            auto it = gModules.find(module);
            if (it == gModules.end()) {
                Fail(ErrorCodes::kInvalidHandle);
            }
            name = it->second.name;
        }
        Machine::Current().CheckFault(kFreeLibrary, {name});
        // The lock was given up for the fault check, so the first iterator may be stale and the
        // handle is looked up again. A fault throws before this point and leaves the count as it
        // was.
        std::lock_guard<std::mutex> lock(gModulesMutex);
        auto it = gModules.find(module);
        if (it != gModules.end() && --it->second.references <= 0) {
            gModules.erase(it);
        }
        return 1;
    } catch (const Failure& failure) {
        tLastError = failure.code;
    } catch (const PlatformError& error) {
        tLastError = static_cast<DWORD>(error.code());
    }
    return 0;
}

DWORD FormatMessageA(DWORD flags, HMODULE source, DWORD messageId, DWORD /*languageId*/,
                     char* buffer, DWORD size, void* /*arguments*/) {
    try {
        constexpr DWORD kKnown = FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_HMODULE |
                                 FORMAT_MESSAGE_FROM_SYSTEM | 0xFF;  // low byte: line width
        if ((flags & ~kKnown) != 0 ||
            (flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM)) == 0) {
            Fail(ErrorCodes::kInvalidParameter);
        }
        Machine& machine = Machine::Current();
        const int32_t code = static_cast<int32_t>(messageId);
        std::string library;
        std::optional<std::string> text;
        // With a zero source the module table is skipped, and FROM_HMODULE alone then ends in the
        // no-text error.
        if ((flags & FORMAT_MESSAGE_FROM_HMODULE) != 0 && source != 0) {
            {
                std::lock_guard<std::mutex> lock(gModulesMutex);
                auto it = gModules.find(source);
                if (it == gModules.end()) {
                    Fail(ErrorCodes::kInvalidHandle);
                }
                library = it->second.name;
            }
            text = machine.Message(library, code);
        }
        if (!text && (flags & FORMAT_MESSAGE_FROM_SYSTEM) != 0) {
            text = machine.Message("system", code);
        }
        machine.CheckFault(kFormatMessage, {library});
        if (!text) {
            Fail(ErrorCodes::kMessageNotFound);
        }
        // Tested after the text look-up, so an unknown message with a size of 0 reports 317, not
        // 122.
        if (buffer == nullptr || size == 0) {
            Fail(ErrorCodes::kInsufficientBuffer);
        }
        return CopyCut(*text, buffer, size);
    } catch (const Failure& failure) {
        tLastError = failure.code;
    } catch (const PlatformError& error) {
        tLastError = static_cast<DWORD>(error.code());
    }
    return 0;
}

}  // namespace win32
