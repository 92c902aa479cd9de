/*
 * Changes one account's figures: it finds the record, works out the target, announces the change
 * and writes it. All checks come before the write, and a refusal is thrown as a ToolError, which
 * the catch in Run turns into a message and an exit status.
 */
#include "SetCommand.h"

#include "AccountFigures.h"
#include "ErrorReport.h"
#include "ExitStatus.h"
#include "QuotaWrite.h"
#include "ScopeAccounts.h"
#include "ToolError.h"
#include "platform/runtime/Conversions.h"

namespace {

// The figures asked for, in the dialog's order of checks: the limit must be positive before
// the warning level is looked at, and may not be below it.
AccountFigures Target(const SetCommand::Options& options, const AccountFigures& before) {
    if (options.noLimit) {
        return AccountFigures::NoLimit();
    }
    AccountFigures target;
    target.QuotaLimit = AccountFigures::ReadMegabytes(options.limit.value_or(""), "--limit");
    if (target.QuotaLimit <= 0) {
        throw ToolError(std::string(AccountFigures::kLimitNotPositive));
    }
    // Without --warning the account's present level is kept, and it may clash with the new limit.
    // With a level of 80 MB, a limit of 50 is refused, and the message names the 80 because the
    // user never typed it.
    target.WarningLevel = options.warning
                              ? AccountFigures::ReadMegabytes(*options.warning, "--warning")
                              : before.WarningLevel;
    if (const auto refused = AccountFigures::Check(target)) {
        if (!options.warning) {
            throw ToolError(*refused + " (the account's warning level is " +
                            Conversions::LongToText(before.WarningLevel) + " MB; give --warning)");
        }
        throw ToolError(*refused);
    }
    return target;
}

}  // namespace

int SetCommand::Run(const Options& options, std::ostream& out, std::ostream& err) {
    try {
        ScopeAccounts accounts(options.drive);
        const colUsers::Record record = accounts.Find(options.logon);
        const AccountFigures before = AccountFigures::Of(*record);
        const AccountFigures target = Target(options, before);

        // Printed before the write, so the intended change is on the output even when the write
        // then fails.
        out << record->LogonNameText() << ": " << AccountFigures::Change(before, target) << '\n';
        switch (QuotaWrite::Write(options.drive, *record, target, out, err)) {
            case QuotaWrite::Result::Written:
                return ExitStatus::kOk;
            case QuotaWrite::Result::NotWritten:
                return ExitStatus::kWriteFailed;
            case QuotaWrite::Result::Failed:
                return ExitStatus::kPlatformError;
        }
        // The cases above return for each named Result; this line gives a status for a value
        // outside them.
        return ExitStatus::kWriteFailed;
    } catch (...) {
        return ErrorReport::CurrentException(err, options.logon);
    }
}
