#pragma once

#include <cstdint>

// The few kernel32 calls the program makes, in their ANSI forms with the real signatures'
// arguments, on the process's machine. Texts cross in the machine's ANSI code page (UTF-8).
// Faults of the fault table make each fail as the real call would: a zero result and the
// fault's code as the thread's last error. Fault names are the functions' names; targets the
// root path's drive ("c:") or the library's file name.
namespace win32 {

using BOOL = int32_t;
using DWORD = uint32_t;
using HMODULE = intptr_t;  // 0 for none

inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x2;
inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;  // not supported: fails with 87
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

DWORD GetLastError();
void SetLastError(DWORD code);

// Non-zero on success; otherwise the last error tells why (3 for no such drive or a root that
// is not "X:\", the drive's own query error such as 21 for no media). A null root means the
// current drive. Buffers (each may be null) are filled NUL-terminated and cut to fit their
// size, never in the middle of a UTF-8 character; the serial number is stable per drive, the
// maximum component length 255, and NTFS volumes report FILE_VOLUME_QUOTAS (0x20).
BOOL GetVolumeInformationA(const char* rootPathName, char* volumeNameBuffer, DWORD volumeNameSize,
                           DWORD* volumeSerialNumber, DWORD* maximumComponentLength,
                           DWORD* fileSystemFlags, char* fileSystemNameBuffer,
                           DWORD fileSystemNameSize);

// 0 and last error 126 when the machine lacks the library ("netmsg.dll", "Wininet.dll"; the
// name compared ignoring case, a folder before it ignored, ".dll" added when it has no
// extension). Loading a library again gives the same handle and counts one more reference.
HMODULE LoadLibraryExA(const char* libFileName, intptr_t file, DWORD flags);
// Drops one reference; 0 and last error 6 for a handle that is not loaded.
BOOL FreeLibrary(HMODULE module);

// FROM_HMODULE searches the module's table, then (with FROM_SYSTEM) the system table;
// FROM_SYSTEM alone the system table only. The message ID is read as a signed 32-bit code.
// Inserts are left as they stand. The text is cut to fit `size` with its NUL (at a UTF-8
// character boundary); returns the number of characters stored, or 0 with the buffer
// untouched and a last error: 317 when no text exists, 6 for a module handle not loaded,
// 122 for a size of 0, 87 for flags other than these (ALLOCATE_BUFFER, FROM_STRING).
DWORD FormatMessageA(DWORD flags, HMODULE source, DWORD messageId, DWORD languageId, char* buffer,
                     DWORD size, void* arguments);

}  // namespace win32
