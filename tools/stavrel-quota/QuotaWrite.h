#pragma once

#include <ostream>
#include <string>

#include "AccountFigures.h"
#include "users/clsUsers.h"

// Writes an account's new figures as the settings dialog does, through a fresh clsModifyUser,
// and reports what became of the write: "LOGON: written" on `out`, or the failure with the
// system's text on `err`.
class QuotaWrite {
public:
    enum class Result {
        Written,     // the volume took both figures
        NotWritten,  // the entry could not be found or added, or a put or Invalidate failed
        Failed,      // the volume could not be opened, or the logon name not translated
    };

    // drive: "c:". `record` is not changed: a copy carries the new figures.
    static Result Write(const std::string& drive, const clsUsers& record,
                        const AccountFigures& target, std::ostream& out, std::ostream& err);
};
