// The per-account look-up of the user collection: for every account of a scope a fresh
// control, opened read-write on c:\, the rebuilding flag, the SID translation, the find and
// the five reads of a found entry. Against the baseline of one prepared joined query over the
// same scope and volume, the floor for reading the same data.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Bench.h"
#include "platform/PlatformError.h"
#include "platform/machine/Machine.h"
#include "platform/quota/DiskQuotaControl.h"

namespace {

constexpr const char* kScope = "GENERATED";

// What both sides read, summed, so that each can be checked against the other and neither can
// be optimised away.
struct Totals {
    int64_t found = 0;
    double bytes = 0;  // used + limit + threshold of the found entries
    int64_t ids = 0;   // sum of IDs and account statuses

    bool operator==(const Totals&) const = default;
};

Totals LookUpEveryAccount(const std::vector<std::string>& logonNames) {
    Totals totals;
    for (const std::string& logonName : logonNames) {
        const auto control = DiskQuotaControl::Create();
        control->Initialize("C:\\", true);
        bool rebuilding = control->QuotaFileRebuilding();
        benchmark::DoNotOptimize(rebuilding);
        // The collection tolerates each failure of these and falls back to the logon name.
        std::string sid;
        try {
            sid = control->TranslateLogonNameToSID(logonName);
        } catch (const PlatformError&) {
        }
        std::shared_ptr<DIDiskQuotaUser> user;
        if (!sid.empty()) {
            try {
                user = control->FindUser(sid);
            } catch (const PlatformError&) {
            }
        }
        if (!user) {
            try {
                user = control->FindUser(logonName);
            } catch (const PlatformError&) {
            }
        }
        if (user) {
            ++totals.found;
            totals.bytes += user->QuotaUsed() + user->QuotaLimit() + user->QuotaThreshold();
            totals.ids += user->ID() + user->AccountStatus();
        }
    }
    return totals;
}

Totals ScanEveryAccount(Machine& machine) {
    Totals totals;
    for (const auto& row : machine.BaselineScan(kScope, "c")) {
        if (row.found) {
            ++totals.found;
            totals.bytes += row.used + row.limit + row.threshold;
            totals.ids += row.id + row.accountStatus;
        }
    }
    return totals;
}

Bench::Result PerAccountLookup(const Bench::Settings& settings) {
    Bench::TempGeneratedMachine generated(settings.users, settings.users / 2);
    Machine& machine = generated.machine();

    // The walk of the directory is the collection's business, not the look-up's: the names
    // are gathered before the clock starts.
    std::vector<std::string> logonNames;
    logonNames.reserve(static_cast<std::size_t>(settings.users));
    machine.ForEachChild(kScope, [&](const DirectoryObject& child) {
        if (child.className == "User") {
            logonNames.push_back(std::string(kScope) + "\\" + child.name);
        }
        return true;
    });

    Totals lookedUp;
    Totals scanned;
    Bench::Result result;
    result.seconds = Bench::MedianSeconds(settings, [&] {
        lookedUp = LookUpEveryAccount(logonNames);
        benchmark::DoNotOptimize(lookedUp);
    });
    result.baselineSeconds = Bench::MedianSeconds(settings, [&] {
        scanned = ScanEveryAccount(machine);
        benchmark::DoNotOptimize(scanned);
    });
    result.subject = std::to_string(logonNames.size()) + " look-ups";
    result.baseline = "BaselineScan of the same scope and volume";
    result.items = static_cast<int64_t>(logonNames.size());
    result.itemName = "account";
    if (!(lookedUp == scanned)) {
        result.notes.push_back("the look-ups found " + std::to_string(lookedUp.found) +
                               " entries, the scan " + std::to_string(scanned.found) +
                               ": they did not read the same data");
    }
    if (lookedUp.found != settings.users / 2) {
        result.notes.push_back("expected " + std::to_string(settings.users / 2) +
                               " entries, found " + std::to_string(lookedUp.found));
    }
    return result;
}

}  // namespace

STAVREL_FIGURE("per-account look-up", PerAccountLookup)
