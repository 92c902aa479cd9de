#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatformError.h"

namespace modApi_Err {

// The message text of a Windows or network error code: 2100..2999 from netmsg.dll,
// 12000..12171 from Wininet.dll (each loaded as a data file, its table searched first and the
// system's after it), every other code from the system's table. One trailing CR LF is
// removed. Never fails: the empty text when no text exists or the library is missing.
std::string ApiErrorText(int32_t code);

// For messages about a failure: ApiErrorText(code), or "Error <code>" when the machine has no
// text for it, so that a message never ends in nothing.
std::string ErrorDescription(int32_t code);

// For messages about a platform failure: the machine file's own account when the file itself
// failed (it names the file: "The machine file ... is read-only: changes cannot be saved"),
// else ErrorDescription of the failure's code.
std::string FailureText(const PlatformError& error);

}  // namespace modApi_Err
