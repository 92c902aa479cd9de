// stavrel-quota list of a large scope, in process: the records' build, the window's sort and
// the CSV text, against the build of the same records alone.
#include <cstdint>
#include <sstream>
#include <string>

#include "Bench.h"
#include "users/colUsers.h"

// The list command's own units, compiled into the benchmark as the tool compiles them (they
// need nothing beyond stavrel_ui).
#include "../tools/stavrel-quota/CsvWriter.cpp"
#include "../tools/stavrel-quota/QuotaList.cpp"
#include "../tools/stavrel-quota/QuotaTable.cpp"

namespace {

Bench::Result QuotaListFigure(const Bench::Settings& settings) {
    Bench::TempGeneratedMachine generated(settings.users, settings.users / 2);

    Bench::Result result;
    result.subject = std::to_string(settings.users) +
                     " accounts, stavrel-quota list --format csv (build, sort, CSV text)";
    result.baseline = "colUsers::Init of the same scope";
    result.items = settings.users;
    result.itemName = "account";
    result.targetRatio = 1.2;

    std::size_t rows = 0;
    std::size_t bytes = 0;
    result.seconds = Bench::MedianSeconds(settings, [&rows, &bytes] {
        const QuotaTable table = QuotaList::Build("GENERATED", "c:", {});
        std::ostringstream text;
        table.WriteCsv(text);
        rows = table.RowCount();
        bytes = text.str().size();
    });
    int32_t count = 0;
    result.baselineSeconds = Bench::MedianSeconds(settings, [&count] {
        colUsers users;
        users.Init("GENERATED", "c:");
        count = users.Count();
    });

    if (count != settings.users) {
        result.notes.push_back("colUsers::Init built " + std::to_string(count) + " records of " +
                               std::to_string(settings.users) + " accounts");
    }
    if (rows == 0 || rows > static_cast<std::size_t>(count)) {
        result.notes.push_back("the list has " + std::to_string(rows) + " rows");
    }
    if (bytes == 0) {
        result.notes.push_back("the CSV text is empty");
    }
    return result;
}

}  // namespace

STAVREL_FIGURE("stavrel-quota list", QuotaListFigure)
