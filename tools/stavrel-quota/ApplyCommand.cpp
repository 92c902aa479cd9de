/*
 * Applies a CSV list of quota figures to a volume in two phases. The first reads the text, locates
 * the columns and turns each data row into a PlannedRow, gathering refusals as BadRow entries; one
 * refusal is enough to end the run before any write. The second prints the whole plan and then,
 * unless it is a dry run, hands the changed rows to QuotaWrite. Nothing may be written before the
 * first phase has finished, since the promise to refuse a file whole rests on that order.
 */
#include "ApplyCommand.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "AccountFigures.h"
#include "CsvReader.h"
#include "ErrorReport.h"
#include "ExitStatus.h"
#include "QuotaWrite.h"
#include "ScopeAccounts.h"
#include "ToolError.h"
#include "platform/runtime/Conversions.h"
#include "platform/runtime/TextCompare.h"

namespace {

// ColumnIndex indexes this array and the positions FindColumns returns, so the names and the
// enumerators must stay in the same order.
constexpr std::array<const char*, 3> kColumns{"Logon Name", "Quota Limit", "Warning Level"};
enum ColumnIndex { kLogonColumn = 0, kLimitColumn = 1, kWarningColumn = 2 };

// The record is still used after the ScopeAccounts it came from has been destroyed, so it must
// stay valid on its own.
struct PlannedRow {
    int32_t line = 0;
    colUsers::Record record;
    AccountFigures before;
    AccountFigures after;
    bool changed = false;
};

struct BadRow {
    int32_t line = 0;
    std::string reason;
};

std::string ReadAll(const std::string& file) {
    if (file == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        return text.str();
    }
    // Binary mode keeps CR LF pairs as they are in the file, leaving line ends to the CSV parser.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw ToolError("cannot read " + file + ": " + std::strerror(errno));
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw ToolError("cannot read " + file + ": " + std::strerror(errno));
    }
    return text;
}

// The positions of the three columns in the header record; a column missing or named twice
// is a reason to refuse the file.
std::array<std::size_t, 3> FindColumns(const CsvReader::Record& header, std::vector<BadRow>& bad) {
    // An optional tells a column not yet seen from one found at position 0. The header "Warning
    // Level,Note,logon name,Quota Limit" gives the positions 2, 3, 0.
    std::array<std::optional<std::size_t>, 3> found;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string_view name = Conversions::Trim(header.fields[i]);
        for (std::size_t c = 0; c < kColumns.size(); ++c) {
            if (!TextCompare::Equals(name, kColumns[c])) {
                continue;
            }
            if (found[c]) {
                bad.push_back({header.line, std::string("column \"") + kColumns[c] +
                                                "\" appears twice in the header"});
            }
            found[c] = i;
        }
    }
    std::array<std::size_t, 3> positions{};
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
        if (!found[c]) {
            bad.push_back({header.line, std::string("missing column \"") + kColumns[c] + "\""});
        }
        // The 0 for a missing column is only a filler; the caller must not use the positions once
        // `bad` has an entry.
        positions[c] = found[c].value_or(0);
    }
    return positions;
}

// One data row: the account it names and the figures it asks for. Throws ToolError with the
// reason it is refused.
PlannedRow PlanRow(const CsvReader::Record& row, const std::array<std::size_t, 3>& columns,
                   ScopeAccounts& accounts,
                   std::unordered_map<std::string, int32_t>& firstLineOfLogon) {
    // Checked for all three columns before any is indexed below. With columns 0, 1, 2 the row
    // "bob,100" has two fields and is refused for the third, while surplus fields do no harm.
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
        if (columns[c] >= row.fields.size()) {
            throw ToolError(std::string("no value for column \"") + kColumns[c] + "\"");
        }
    }
    const std::string logon(Conversions::Trim(row.fields[columns[kLogonColumn]]));
    if (logon.empty()) {
        throw ToolError("the Logon Name is empty");
    }
    ScopeAccounts::Split(logon);
    // The lower-case key makes "Bob" and "BOB" the same account. try_emplace leaves an existing
    // entry alone, so `first` still holds the earlier line for the message. The name is recorded
    // before the figures are read, so a repeat is caught even when the earlier row is itself
    // refused.
    const auto [first, inserted] =
        firstLineOfLogon.try_emplace(TextCompare::ToLower(logon), row.line);
    if (!inserted) {
        throw ToolError(logon + " appears twice (also on line " +
                        Conversions::LongToText(first->second) + ")");
    }

    // The figures are read as the settings dialog reads its boxes. With no limit the dialog
    // does not look at the warning level, and neither does this.
    const std::string_view limitText = Conversions::Trim(row.fields[columns[kLimitColumn]]);
    AccountFigures target = AccountFigures::NoLimit();
    if (!limitText.empty()) {
        target.QuotaLimit = AccountFigures::ReadMegabytes(limitText, "Quota Limit");
    }
    // The test is on the parsed number, not the text: a blank, "0" and "0.5" (rounded to 0) all
    // mean no limit and leave the warning level at 0. A negative limit goes on and still needs a
    // warning level.
    if (target.QuotaLimit != 0) {
        const std::string_view warningText = Conversions::Trim(row.fields[columns[kWarningColumn]]);
        if (warningText.empty()) {
            throw ToolError("the Warning Level is empty (give one with a limit)");
        }
        target.WarningLevel = AccountFigures::ReadMegabytes(warningText, "Warning Level");
    }

    PlannedRow planned;
    planned.line = row.line;
    planned.record = accounts.Find(logon);
    planned.before = AccountFigures::Of(*planned.record);
    planned.after = target;
    // A row that asks for what the account already has is not written, so the checks of a
    // write do not apply to it: a list written out and applied unchanged passes even when the
    // volume holds a warning level above a limit.
    if (target.QuotaLimit < 0) {
        // SameAs would call -5 and 0 equal, as both mean no limit, and let the row through.
        // Comparing the numbers passes -5 only where the account already holds -5; otherwise the
        // row counts as changed and Check refuses it.
        planned.changed = target.QuotaLimit != planned.before.QuotaLimit;
    } else {
        planned.changed = !planned.before.SameAs(target);
    }
    // A limit of 0 removes the limit, which Check would refuse as not positive.
    if (planned.changed && target.QuotaLimit != 0) {
        if (const auto refused = AccountFigures::Check(target)) {
            throw ToolError(*refused);
        }
    }
    return planned;
}

}  // namespace

int ApplyCommand::Run(const Options& options, std::ostream& out, std::ostream& err) {
    std::vector<PlannedRow> plan;
    try {
        const std::string text = ReadAll(options.file);
        std::vector<CsvReader::Record> records;
        try {
            records = CsvReader::Parse(text);
        } catch (const CsvReader::ParseError& e) {
            // The parser's message has the line but not the file, so the file name is put in front
            // here.
            throw ToolError(options.file + ": " + e.what() + "; nothing was written");
        }

        std::vector<BadRow> bad;
        if (records.empty()) {
            bad.push_back({1,
                           "no header row (the columns \"Logon Name\", \"Quota Limit\" and "
                           "\"Warning Level\" are needed)"});
        } else {
            const std::array<std::size_t, 3> columns = FindColumns(records.front(), bad);
            // Rows are planned only under a sound header. One ScopeAccounts and one map serve all
            // rows, as duplicates can be seen only across the file.
            if (bad.empty()) {
                ScopeAccounts accounts(options.drive);
                std::unordered_map<std::string, int32_t> firstLineOfLogon;
                for (std::size_t r = 1; r < records.size(); ++r) {
                    // A ToolError condemns just this row, and the loop goes on so that one run
                    // names every bad row. Any other exception leaves the loop and ends the run
                    // through the outer handler.
                    try {
                        plan.push_back(PlanRow(records[r], columns, accounts, firstLineOfLogon));
                    } catch (const ToolError& e) {
                        bad.push_back({records[r].line, e.what()});
                    }
                }
            }
        }
        if (!bad.empty()) {
            for (const BadRow& row : bad) {
                ErrorReport::Line(err, options.file + ": line " +
                                           Conversions::LongToText(row.line) + ": " + row.reason);
            }
            // Thrown after the single rows are reported, so the total comes last and the handler
            // below supplies the exit status.
            throw ToolError(options.file + " refused: " +
                            Conversions::LongToText(static_cast<int64_t>(bad.size())) +
                            (bad.size() == 1 ? " bad row" : " bad rows") + "; nothing was written");
        }
    } catch (...) {
        return ErrorReport::CurrentException(err, options.file);
    }

    std::size_t changes = 0;
    for (const PlannedRow& row : plan) {
        const std::string& logon = row.record->LogonNameText();
        if (row.changed) {
            ++changes;
            out << logon << ": " << AccountFigures::Change(row.before, row.after) << '\n';
        } else {
            out << logon << ": unchanged: " << row.before.Text() << '\n';
        }
    }
    // Five rows with two changed print "2 accounts to change, 3 unchanged".
    out << changes << (changes == 1 ? " account to change, " : " accounts to change, ")
        << plan.size() - changes << " unchanged\n";
    if (options.dryRun) {
        out << "dry run: nothing was written\n";
        return ExitStatus::kOk;
    }

    std::size_t failed = 0;
    // A failed write does not stop the later ones. Unchanged rows never reach Write, so `failed`
    // cannot exceed `changes`: three changes with one failure print "2 written, 1 failed".
    for (const PlannedRow& row : plan) {
        if (row.changed && QuotaWrite::Write(options.drive, *row.record, row.after, out, err) !=
                               QuotaWrite::Result::Written) {
            ++failed;
        }
    }
    out << changes - failed << " written, " << failed << " failed\n";
    return failed == 0 ? ExitStatus::kOk : ExitStatus::kWriteFailed;
}
