// The build of one scope's records against the floor of reading the same data, for scopes of
// three sizes.
#include <cstdint>
#include <string>
#include <vector>

#include "Bench.h"
#include "platform/machine/Machine.h"
#include "users/colUsers.h"

namespace {

Bench::Result ColUsersInitAt(const Bench::Settings& settings, int32_t users) {
    // Half of the accounts with an entry, as the machine tool generates by default: the
    // accounts without one cost a second find, those with one five reads.
    Bench::TempGeneratedMachine generated(users, users / 2);

    Bench::Result result;
    result.name = "colUsers::Init, " + std::to_string(users) + " users";
    result.subject = std::to_string(users) + " look-ups, colUsers::Init and release";
    result.baseline = "one joined query (Machine::BaselineScan)";
    result.items = users;
    result.itemName = "account";
    result.targetRatio = 4.0;

    int32_t count = 0;
    std::size_t rows = 0;
    const Bench::Medians medians = Bench::MedianPair(
        Bench::RunsFor(settings, users),
        [&count] {
            colUsers records;
            records.Init("GENERATED", "c:");
            count = records.Count();
        },
        [&generated, &rows] { rows = generated.machine().BaselineScan("GENERATED", "c").size(); });
    result.seconds = medians.subject;
    result.baselineSeconds = medians.baseline;

    if (count != users) {
        result.notes.push_back("colUsers::Init built " + std::to_string(count) + " records of " +
                               std::to_string(users) + " accounts");
    }
    if (rows < static_cast<std::size_t>(users)) {
        result.notes.push_back("the baseline read " + std::to_string(rows) + " rows");
    }
    return result;
}

std::vector<Bench::Result> ColUsersInitFigures(const Bench::Settings& settings) {
    std::vector<Bench::Result> results;
    for (const int32_t users : Bench::ScopeSizes(settings)) {
        results.push_back(ColUsersInitAt(settings, users));
    }
    return results;
}

}  // namespace

STAVREL_FIGURE_GROUP("colUsers::Init", ColUsersInitFigures)
