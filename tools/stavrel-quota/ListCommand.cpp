#include "ListCommand.h"

#include <sstream>

#include "ErrorReport.h"
#include "ExitStatus.h"
#include "QuotaList.h"
#include "platform/ErrorCodes.h"
#include "platform/PlatformError.h"

int ListCommand::Run(const Options& options, std::ostream& out, std::ostream& err) {
    std::string scope;
    try {
        scope = options.scope ? *options.scope : QuotaList::DefaultScope();
        const QuotaTable table = QuotaList::Build(scope, options.drive, options.statuses);
        // Written only once complete, so a failure never leaves half a list on the output.
        std::ostringstream text;
        table.Write(text, options.format);
        out << text.str();
        return ExitStatus::kOk;
    } catch (const PlatformError& e) {
        // A scope that was asked for by name and cannot be bound is a mistake in the command,
        // as an unknown account is for set; the default scope comes from the directory itself.
        if (options.scope && e.code() == ErrorCodes::kBadNetPath) {
            ErrorReport::Line(
                err, "no scope " + *options.scope + " (" + ErrorReport::Describe(e.code()) + ")");
            return ExitStatus::kRefused;
        }
        return ErrorReport::CurrentException(
            err, scope.empty() ? options.drive : scope + " on " + options.drive);
    } catch (...) {
        return ErrorReport::CurrentException(
            err, scope.empty() ? options.drive : scope + " on " + options.drive);
    }
}
