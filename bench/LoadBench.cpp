// The load of the quota entries window: from the call that reloads the list until the sorted
// rows are drawn in the view, for scopes of three sizes. Against one prepared joined query
// that reads the same accounts and entries into a vector, the floor for reading the data;
// and the growth of the load from the middle size to the largest, which should be linear.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "Bench.h"
#include "entries/frmQuotaEntries.h"
#include "platform/machine/Machine.h"
#include "platform/ui/ListView.h"

namespace {

constexpr int kStatusColumn = 1;
constexpr int32_t kTargetUsers = 100000;  // the load's target holds from this size on

struct Load {
    int32_t users = 0;
    Bench::Result result;
};

// Whether the list shows `users` rows sorted by their status text, ignoring case.
void CheckRows(ListView& list, int32_t users, Bench::Result& result) {
    if (list.RowCount() != users) {
        result.notes.push_back("the list shows " + std::to_string(list.RowCount()) + " rows for " +
                               std::to_string(users) + " accounts");
    }
    QString previous;
    for (int row = 0; row < list.RowCount(); ++row) {
        QString status = list.Text(row, kStatusColumn);
        if (row > 0 && QString::compare(previous, status, Qt::CaseInsensitive) > 0) {
            result.notes.push_back("the rows are not sorted by status at row " +
                                   std::to_string(row));
            return;
        }
        previous = std::move(status);
    }
}

// Makes `machine` the process's machine, for the facades the window uses.
void Use(Bench::TempGeneratedMachine& machine) {
    Machine::SetCurrent(machine.machine().shared_from_this());
}

// One load of the window's list (the reload of the scope selected, as the refresh picture and
// the settings dialog ask for it), drawn.
void LoadOnce(frmQuotaEntries& window) {
    window.UpdateUsers();
    window.lstvwQuotaEntries()->repaint();
}

Load LoadAt(const Bench::Settings& settings, Bench::TempGeneratedMachine& generated,
            int32_t users) {
    Use(generated);
    Bench::MessageRecorder recorder;

    Load load;
    load.users = users;
    Bench::Result& result = load.result;
    result.name = "load, " + std::to_string(users) + " users";
    result.subject = "frmQuotaEntries::UpdateUsers (LoadUsers) until the sorted rows are drawn";
    result.baseline = "one joined query into a vector (Machine::BaselineScan)";
    result.items = users;
    result.itemName = "account";

    // The first load comes with the window's opening; the timed ones are reloads.
    frmQuotaEntries& window = Bench::ShowEntriesWindow();
    std::size_t rows = 0;
    const Bench::Medians medians = Bench::MedianPair(
        Bench::RunsFor(settings, users), [&window] { LoadOnce(window); },
        [&generated, &rows] {
            std::vector<Machine::ScanRow> scan = generated.machine().BaselineScan("GENERATED", "c");
            rows = scan.size();
            benchmark::DoNotOptimize(scan.data());
        });
    result.seconds = medians.subject;
    result.baselineSeconds = medians.baseline;
    CheckRows(*window.lstvwQuotaEntries(), users, result);
    if (rows != static_cast<std::size_t>(users)) {
        result.notes.push_back("the baseline read " + std::to_string(rows) + " rows");
    }

    Bench::ReleaseEntriesWindowRecords(window, recorder);
    recorder.MoveToNotes(result);
    return load;
}

// The load of the largest scope against the load of a tenth of it, the two in turn on one
// window (each on its own machine file), so that a change of the machine's speed during the
// figure shows in both.
Bench::Result GrowthOf(const Bench::Settings& settings, Bench::TempGeneratedMachine& middle,
                       int32_t middleUsers, Bench::TempGeneratedMachine& largest,
                       int32_t largestUsers) {
    Bench::MessageRecorder recorder;
    Use(largest);
    frmQuotaEntries& window = Bench::ShowEntriesWindow();
    // Each timed load follows an untimed one of the same scope, so that, as in a figure of its
    // own, it releases a collection of its own size (not the other scope's).
    auto timedLoad = [&](Bench::TempGeneratedMachine& machine) {
        Use(machine);
        LoadOnce(window);
        const auto start = std::chrono::steady_clock::now();
        LoadOnce(window);
        return Bench::SecondsSince(start);
    };
    timedLoad(largest);
    timedLoad(middle);
    std::vector<double> largestTimes;
    std::vector<double> middleTimes;
    for (int32_t run = 0; run < Bench::RunsFor(settings, largestUsers); ++run) {
        largestTimes.push_back(timedLoad(largest));
        middleTimes.push_back(timedLoad(middle));
    }
    const Bench::Medians medians{Bench::Median(largestTimes), Bench::Median(middleTimes)};

    Bench::Result growth;
    growth.name = "load growth, " + std::to_string(middleUsers) + " to " +
                  std::to_string(largestUsers) + " users";
    growth.subject = "the load of " + std::to_string(largestUsers) + " users";
    growth.baseline = "the load of " + std::to_string(middleUsers) + " users, in turn";
    growth.seconds = medians.subject;
    growth.baselineSeconds = medians.baseline;
    // Linear growth, with a tenth to spare: ten times the accounts may cost at most eleven
    // times the time.
    growth.targetRatio = 1.1 * static_cast<double>(largestUsers) / middleUsers;
    Bench::ReleaseEntriesWindowRecords(window, recorder);
    recorder.MoveToNotes(growth);
    return growth;
}

std::vector<Bench::Result> LoadFigures(const Bench::Settings& settings) {
    const std::vector<int32_t> sizes = Bench::ScopeSizes(settings);
    // One machine file per size, all kept for the growth figure; the last made goes first.
    std::vector<std::unique_ptr<Bench::TempGeneratedMachine>> machines;
    struct Release {
        std::vector<std::unique_ptr<Bench::TempGeneratedMachine>>& machines;
        ~Release() {
            while (!machines.empty()) {
                machines.pop_back();
            }
        }
    } release{machines};
    std::vector<Load> loads;
    for (const int32_t users : sizes) {
        machines.push_back(std::make_unique<Bench::TempGeneratedMachine>(users, users / 2));
        loads.push_back(LoadAt(settings, *machines.back(), users));
    }
    // The whole load of a large scope may cost a few joined reads of the data; smaller scopes
    // show how the fixed costs (the busy state, the event pump, drawing) weigh, and have no
    // target.
    if (loads.back().users >= kTargetUsers) {
        loads.back().result.targetRatio = 5.0;
    }

    std::vector<Bench::Result> results;
    for (const Load& load : loads) {
        results.push_back(load.result);
    }
    const size_t last = sizes.size() - 1;
    results.push_back(
        GrowthOf(settings, *machines[last - 1], sizes[last - 1], *machines[last], sizes[last]));
    return results;
}

}  // namespace

STAVREL_FIGURE_GROUP("load", LoadFigures)
