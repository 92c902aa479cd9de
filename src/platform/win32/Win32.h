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
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

DWORD GetLastError();
void SetLastError(DWORD code);

// Non-zero on success; otherwise the last error tells why (3 no such drive, the drive's own
// query error such as 21 for no media). Buffers are filled NUL-terminated and cut to fit.
BOOL GetVolumeInformationA(const char* rootPathName, char* volumeNameBuffer, DWORD volumeNameSize,
                           DWORD* volumeSerialNumber, DWORD* maximumComponentLength,
                           DWORD* fileSystemFlags, char* fileSystemNameBuffer,
                           DWORD fileSystemNameSize);

// 0 and last error 126 when the machine lacks the library ("netmsg.dll", "Wininet.dll").
HMODULE LoadLibraryExA(const char* libFileName, intptr_t file, DWORD flags);
BOOL FreeLibrary(HMODULE module);

// FROM_HMODULE searches the module's table, then (with FROM_SYSTEM) the system table.
// Inserts are left as they stand. The text is cut to fit `size` with its NUL; returns the
// number of characters stored, or 0 with the buffer untouched when no text exists.
DWORD FormatMessageA(DWORD flags, HMODULE source, DWORD messageId, DWORD languageId,
                     char* buffer, DWORD size, void* arguments);

}  // namespace win32
