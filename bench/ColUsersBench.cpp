// The build of one scope's records against the floor of reading the same data.
#include <cstdint>
#include <string>

#include "Bench.h"
#include "platform/machine/Machine.h"
#include "users/colUsers.h"

namespace {

Bench::Result ColUsersInitFigure(const Bench::Settings& settings) {
    // Half of the accounts with an entry, as the machine tool generates by default: the
    // accounts without one cost a second find, those with one five reads.
    Bench::TempGeneratedMachine generated(settings.users, settings.users / 2);

    Bench::Result result;
    result.subject = std::to_string(settings.users) + " look-ups, colUsers::Init and release";
    result.baseline = "one joined query (Machine::BaselineScan)";
    result.items = settings.users;
    result.itemName = "account";
    result.targetRatio = 4.0;

    int32_t count = 0;
    result.seconds = Bench::MedianSeconds(settings, [&count] {
        colUsers users;
        users.Init("GENERATED", "c:");
        count = users.Count();
    });
    std::size_t rows = 0;
    result.baselineSeconds = Bench::MedianSeconds(settings, [&generated, &rows] {
        rows = generated.machine().BaselineScan("GENERATED", "c").size();
    });

    if (count != settings.users) {
        result.notes.push_back("colUsers::Init built " + std::to_string(count) + " records of " +
                               std::to_string(settings.users) + " accounts");
    }
    if (rows < static_cast<std::size_t>(settings.users)) {
        result.notes.push_back("the baseline read " + std::to_string(rows) + " rows");
    }
    return result;
}

}  // namespace

STAVREL_FIGURE("colUsers::Init", ColUsersInitFigure)
