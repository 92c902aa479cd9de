#pragma once

// The exit statuses of stavrel-quota, documented in its --help and in the README.
namespace ExitStatus {
inline constexpr int kOk = 0;
// The input was refused: a check of the figures failed, an account or a drive is unknown, a
// CSV file has bad rows, the volume is not NTFS. Nothing was written.
inline constexpr int kRefused = 1;
// The platform or the machine file failed (the volume cannot be opened, the directory cannot
// be read, the file is not a machine ...). Nothing further was attempted.
inline constexpr int kPlatformError = 2;
// At least one write did not reach the volume; the others may have.
inline constexpr int kWriteFailed = 3;
// The command line itself is wrong.
inline constexpr int kUsage = 64;
}  // namespace ExitStatus
