/*
 * Applies the new figures to a copy of the record, has clsModifyUser write that copy and turns
 * what happened into one line of text and a Result. The caller needs only the Result, since the
 * message has already been given.
 */
#include "QuotaWrite.h"

#include "ErrorReport.h"
#include "edit/clsModifyUser.h"
#include "platform/PlatformError.h"

QuotaWrite::Result QuotaWrite::Write(const std::string& drive, const clsUsers& record,
                                     const AccountFigures& target, std::ostream& out,
                                     std::ostream& err) {
    clsUsers changed = record;
    changed.SetWarningLevel(target.WarningLevel);
    changed.SetQuotaLimit(target.QuotaLimit);
    const std::string& logon = record.LogonNameText();

    clsModifyUser::Outcome outcome;
    try {
        clsModifyUser modify;
        outcome = modify.ModUser(drive, changed);
    } catch (const PlatformError& e) {
        ErrorReport::Line(err, logon + ": not written: " + ErrorReport::Describe(e.code()));
        return Result::Failed;
    }
    if (!outcome.Written) {
        // The step that failed, when known, stands between "not written: " and the system's text;
        // otherwise the system's text follows directly.
        std::string step = outcome.FailedStep.empty() ? std::string() : outcome.FailedStep + ": ";
        ErrorReport::Line(
            err, logon + ": not written: " + step + ErrorReport::Describe(outcome.ErrorCode));
        return Result::NotWritten;
    }
    out << logon << ": written" << (outcome.Added ? " (entry created)" : "") << '\n';
    return Result::Written;
}
