#include "ListCommand.h"

#include <sstream>

#include "ErrorReport.h"
#include "ExitStatus.h"
#include "QuotaList.h"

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
    } catch (...) {
        return ErrorReport::CurrentException(
            err, scope.empty() ? options.drive : scope + " on " + options.drive);
    }
}
