#pragma once

#include <cstdint>

// Win32 error codes that the stand-in platform raises, with the values the real platform uses.
// Where an HRESULT is expected the code is wrapped as 0x80070000 | code (see HResultFromWin32).
namespace ErrorCodes {
inline constexpr int32_t kFileNotFound = 2;
inline constexpr int32_t kPathNotFound = 3;
inline constexpr int32_t kAccessDenied = 5;
inline constexpr int32_t kInvalidHandle = 6;  // FreeLibrary / FormatMessageA of no module
inline constexpr int32_t kInvalidData = 13;   // a machine file or description that is wrong
inline constexpr int32_t kNotReady = 21;
inline constexpr int32_t kNotSupported = 50;
inline constexpr int32_t kBadNetPath = 53;
inline constexpr int32_t kInvalidParameter = 87;
inline constexpr int32_t kInsufficientBuffer = 122;  // FormatMessageA with a size of 0
inline constexpr int32_t kModuleNotFound = 126;
inline constexpr int32_t kAlreadyExists = 183;
inline constexpr int32_t kMessageNotFound = 317;  // FormatMessageA: no text for the code
inline constexpr int32_t kNoneMapped = 1332;

// The machine file itself failed (disk full, I/O error, locked past the busy timeout).
inline constexpr int32_t kDiskFull = 112;
inline constexpr int32_t kIoDevice = 1117;

inline constexpr int32_t HResultFromWin32(int32_t code) {
    return code <= 0 ? code
                     : static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFFu));
}

// The Win32 code inside an HRESULT of the FACILITY_WIN32 kind, else the value itself.
inline constexpr int32_t Win32FromHResult(int32_t hr) {
    return (static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u
               ? static_cast<int32_t>(static_cast<uint32_t>(hr) & 0xFFFFu)
               : hr;
}
}  // namespace ErrorCodes
