/*
 * Finds orphans by subtraction: the entries that directory accounts own are taken away from the
 * entries the volume holds. Run walks the users of each scope that Scopes returns and collects the
 * IDs of their quota entries, then enumerates the volume and keeps the entries whose ID was not
 * collected. The set of owned IDs must be complete before the second pass starts, because an
 * account not yet seen would make its own entry look like an orphan. The table goes through a
 * string stream, so a failure on the way prints no part of it.
 */
#include "OrphansCommand.h"

#include <algorithm>
#include <sstream>
#include <unordered_set>

#include "DriveText.h"
#include "ErrorReport.h"
#include "ExitStatus.h"
#include "platform/ErrorCodes.h"
#include "platform/PlatformError.h"
#include "platform/directory/Directory.h"
#include "platform/quota/DiskQuotaControl.h"
#include "platform/runtime/Conversions.h"
#include "platform/runtime/TextCompare.h"

namespace {

// Bytes to whole megabytes as the records have them: two divisions by 1024, halves to even.
std::string Megabytes(double bytes) {
    // 1572864 bytes are 1.5 MB and give "2"; 2621440 bytes are 2.5 MB and give "2" as well, since
    // a half goes to the even neighbour.
    return Conversions::LongToText(Conversions::RoundToLong(bytes / 1024.0 / 1024.0));
}

// Blanks around the names and letter case do not count, so "sales " is found when "SALES" is in
// the list.
bool Listed(const std::vector<std::string>& scopes, std::string_view name) {
    return std::any_of(scopes.begin(), scopes.end(), [&](const std::string& s) {
        return TextCompare::Equals(Conversions::Trim(s), Conversions::Trim(name));
    });
}

struct Orphan {
    // Kept in bytes beside the rounded cell, so that two entries which both show 3 MB are still
    // sorted by their real use.
    double used = 0;
    std::vector<std::string> cells;
};

}  // namespace

std::vector<std::string> OrphansCommand::Scopes() {
    WinNTSystemInfo info;
    std::vector<std::string> scopes{info.ComputerName()};
    const std::string domain = info.DomainName();
    if (!Conversions::Trim(domain).empty() && !Listed(scopes, domain)) {
        scopes.push_back(domain);
    }
    const std::shared_ptr<IADsContainer> network = BindContainer("WinNT:");
    const std::unique_ptr<IADsContainer::Enumerator> children = network->Enumerate();
    while (std::optional<IADs> child = children->Next()) {
        if (TextCompare::Equals(child->Class(), "Domain")) {
            std::string name = child->Name();
            // The primary domain may turn up again among the network's children; without this test
            // its accounts would all be translated and looked up twice.
            if (!Listed(scopes, name)) {
                scopes.push_back(std::move(name));
            }
        }
    }
    return scopes;
}

int OrphansCommand::Run(const Options& options, std::ostream& out, std::ostream& err) {
    try {
        // A report: the volume is opened for reading only.
        const std::shared_ptr<DiskQuotaControl> control = DiskQuotaControl::Create();
        control->Initialize(DriveText::RootPath(options.drive), false);

        // The directory gives no SIDs, so each account's logon name is translated; the entry
        // that the volume holds for that SID, if any, belongs to an account.
        std::unordered_set<int32_t> owned;
        for (const std::string& scope : Scopes()) {
            // A scope that fails to bind is not skipped: the exception leaves both loops for the
            // outer catch.
            const std::shared_ptr<IADsContainer> container = BindContainer("WinNT://" + scope);
            const std::unique_ptr<IADsContainer::Enumerator> children = container->Enumerate();
            while (std::optional<IADs> child = children->Next()) {
                if (!TextCompare::Equals(child->Class(), "USER")) {
                    continue;
                }
                const std::string sid =
                    control->TranslateLogonNameToSID(scope + "\\" + child->Name());
                // Only the look-up of the entry is guarded here. A logon name that cannot be
                // translated ends the command.
                try {
                    owned.insert(control->FindUser(sid)->ID());
                } catch (const PlatformError& e) {
                    // This code means that the account has no entry on the volume, so there is no
                    // ID to collect. Any other failure is passed on, because swallowing it would
                    // leave an owned entry out of the set.
                    if (e.code() != ErrorCodes::kFileNotFound) {
                        throw;
                    }
                }
            }
        }

        std::vector<Orphan> orphans;
        for (const std::shared_ptr<DIDiskQuotaUser>& entry : control->EnumerateUsers()) {
            const int32_t id = entry->ID();
            if (owned.count(id) != 0) {
                continue;
            }
            Orphan orphan;
            orphan.used = entry->QuotaUsed();
            // The cells must stand in the order of the columns declared below. AddRow checks only
            // how many there are, so two swapped figures would go unnoticed.
            orphan.cells = {Conversions::LongToText(id),
                            entry->LogonName(),
                            Conversions::LongToText(entry->AccountStatus()),
                            Megabytes(orphan.used),
                            Megabytes(entry->QuotaLimit()),
                            Megabytes(entry->QuotaThreshold())};
            orphans.push_back(std::move(orphan));
        }
        // Entries of equal use keep the order in which the volume enumerated them.
        std::stable_sort(orphans.begin(), orphans.end(),
                         [](const Orphan& a, const Orphan& b) { return a.used > b.used; });

        using Kind = QuotaTable::Kind;
        QuotaTable table({{"ID", Kind::Integer},
                          {"Logon Name", Kind::Text},
                          {"Account Status", Kind::Integer},
                          {"Amount Used", Kind::Integer},
                          {"Quota Limit", Kind::Integer},
                          {"Warning Level", Kind::Integer}});
        for (Orphan& orphan : orphans) {
            table.AddRow(std::move(orphan.cells));
        }
        std::ostringstream text;
        table.Write(text, options.format);
        out << text.str();
        return ExitStatus::kOk;
    } catch (...) {
        return ErrorReport::CurrentException(err, options.drive);
    }
}
