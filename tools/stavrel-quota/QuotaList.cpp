/*
 * Turns the accounts of one scope into table rows. Build fills a colUsers for the scope and drive
 * and hands it to Rows, which filters the records by status code and status text, sorts what is
 * left and only then copies the texts into a QuotaTable. The sort works on pointers borrowed from
 * the collection, so the collection must stay alive and unchanged until Rows returns; the finished
 * table owns its texts and no longer depends on it.
 */
#include "QuotaList.h"

#include <algorithm>

#include "platform/directory/Directory.h"
#include "platform/runtime/Conversions.h"
#include "platform/runtime/TextCompare.h"
#include "users/colUsers.h"

namespace {

// The account statuses that get a row: resolved, unavailable, deleted, unknown, unresolved.
// Invalid accounts (3) and codes outside the component's range are left out.
bool IsListedStatus(int32_t statusEnum) {
    return statusEnum == 0 || statusEnum == 1 || statusEnum == 2 || statusEnum == 4 ||
           statusEnum == 5;
}

// An empty filter lets every status through.
bool IsWanted(const std::string& status, const std::vector<std::string>& statuses) {
    return statuses.empty() ||
           std::any_of(statuses.begin(), statuses.end(),
                       [&](const std::string& s) { return TextCompare::Equals(s, status); });
}

}  // namespace

std::string QuotaList::DefaultScope() {
    WinNTSystemInfo info;
    const std::string computer = info.ComputerName();
    const std::string domain = info.DomainName();
    const std::string_view trimmedDomain = Conversions::Trim(domain);
    // Blanks are dropped for the comparison only; the name returned is the one the directory gave.
    // A domain "PC7 " on the computer "pc7" counts as the computer's own name, and the result is
    // "pc7".
    if (!trimmedDomain.empty() &&
        !TextCompare::Equals(trimmedDomain, Conversions::Trim(computer))) {
        return domain;
    }
    return computer;
}

const std::vector<std::string>& QuotaList::StatusTexts() {
    static const std::vector<std::string> texts{"OK", "Warning", "UNKNOWN", "Rebuilding..."};
    return texts;
}

std::vector<QuotaTable::Column> QuotaList::Columns() {
    using Kind = QuotaTable::Kind;
    // Rows fills its cells in this same order. The headers also serve as the keys of the JSON
    // objects, so they must differ from one another.
    return {{"In Folder", Kind::Text},
            {"Status", Kind::Text},
            {"Name", Kind::Text},
            {"Logon Name", Kind::Text},
            {"Amount Used", Kind::Integer},
            {"Quota Limit", Kind::Integer},
            {"Warning Level", Kind::Integer},
            {"Percent Used", Kind::Real}};
}

QuotaTable QuotaList::Build(const std::string& scope, const std::string& drive,
                            const std::vector<std::string>& statuses) {
    colUsers users;
    users.Init(scope, drive);
    return Rows(users, scope, statuses);
}

QuotaTable QuotaList::Rows(const colUsers& users, const std::string& scope,
                           const std::vector<std::string>& statuses) {
    // Sort the records first and copy their texts once, in the final order: the texts of
    // 100,000 rows are not moved about by the sort.
    std::vector<const clsUsers*> listed;
    // The count of all records is an upper bound, so the vector does not grow while the filter
    // runs.
    listed.reserve(static_cast<std::size_t>(users.Count()));
    for (const colUsers::Record& record : users) {
        if (IsListedStatus(record->StatusEnum()) && IsWanted(record->StatusText(), statuses)) {
            listed.push_back(record.get());
        }
    }
    std::stable_sort(listed.begin(), listed.end(), [](const clsUsers* a, const clsUsers* b) {
        // The comparison must be a strict "less": rows of equal status then compare false both
        // ways and the stable sort leaves them in order. "Warning", "OK", "OK" becomes "OK", "OK",
        // "Warning" with the two "OK" rows not exchanged.
        return TextCompare::Compare(a->StatusText(), b->StatusText()) < 0;
    });

    QuotaTable table(Columns());
    table.Reserve(listed.size());
    for (const clsUsers* record : listed) {
        table.AddRow({scope, record->StatusText(), record->NameText(), record->LogonNameText(),
                      Conversions::LongToText(record->AmountUsed()),
                      Conversions::LongToText(record->QuotaLimit()),
                      Conversions::LongToText(record->WarningLevel()),
                      Conversions::SingleToText(record->PercentUsed())});
    }
    return table;
}
