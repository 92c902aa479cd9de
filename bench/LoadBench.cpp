// The load of the quota entries window: from the call that reloads the list until the sorted
// rows are drawn in the view, for scopes of three sizes. Against one prepared joined query
// that reads the same accounts and entries into a vector, the floor for reading the data;
// and the growth of the load from the middle size to the largest, which should be linear.
#include <benchmark/benchmark.h>

#include <cstdint>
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

Load LoadAt(const Bench::Settings& settings, int32_t users) {
    Bench::TempGeneratedMachine generated(users, users / 2);
    Bench::MessageRecorder recorder;

    Load load;
    load.users = users;
    Bench::Result& result = load.result;
    result.name = "load, " + std::to_string(users) + " users";
    result.subject = "frmQuotaEntries::UpdateUsers (LoadUsers) until the sorted rows are drawn";
    result.baseline = "one joined query into a vector (Machine::BaselineScan)";
    result.items = users;
    result.itemName = "account";

    // The first load comes with the window's opening; the timed ones are reloads of the same
    // scope, as the refresh picture and the settings dialog ask for.
    frmQuotaEntries& window = Bench::ShowEntriesWindow();
    ListView* list = window.lstvwQuotaEntries();
    std::size_t rows = 0;
    const Bench::Medians medians = Bench::MedianPair(
        Bench::RunsFor(settings, users),
        [&window, list] {
            window.UpdateUsers();
            list->repaint();
        },
        [&generated, &rows] {
            std::vector<Machine::ScanRow> scan = generated.machine().BaselineScan("GENERATED", "c");
            rows = scan.size();
            benchmark::DoNotOptimize(scan.data());
        });
    result.seconds = medians.subject;
    result.baselineSeconds = medians.baseline;
    CheckRows(*list, users, result);
    if (rows != static_cast<std::size_t>(users)) {
        result.notes.push_back("the baseline read " + std::to_string(rows) + " rows");
    }

    Bench::ReleaseEntriesWindowRecords(window, recorder);
    recorder.MoveToNotes(result);
    return load;
}

std::vector<Bench::Result> LoadFigures(const Bench::Settings& settings) {
    const std::vector<int32_t> sizes = Bench::ScopeSizes(settings);
    std::vector<Load> loads;
    for (const int32_t users : sizes) {
        loads.push_back(LoadAt(settings, users));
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
    const Load& middle = loads[loads.size() - 2];
    const Load& largest = loads.back();
    Bench::Result growth;
    growth.name = "load growth, " + std::to_string(middle.users) + " to " +
                  std::to_string(largest.users) + " users";
    growth.subject = "the load of " + std::to_string(largest.users) + " users";
    growth.baseline = "the load of " + std::to_string(middle.users) + " users";
    growth.seconds = largest.result.seconds;
    growth.baselineSeconds = middle.result.seconds;
    // Linear growth, with a tenth to spare: ten times the accounts may cost at most eleven
    // times the time.
    growth.targetRatio = 1.1 * static_cast<double>(largest.users) / middle.users;
    results.push_back(std::move(growth));
    return results;
}

}  // namespace

STAVREL_FIGURE_GROUP("load", LoadFigures)
