// stavrel-quota run as a child process on small machine files: the exact output of each
// command in each form, the checks of set and apply, and failures of the platform.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StavrelQuotaFixture.h"

namespace {

using namespace ToolSids;

// Some cases look for this text within the error output and one compares it with the tool's prefix
// and line end, so it must match the tool letter for letter.
const std::string kLimitMessage =
    "Must have a positive value for 'Limit disk space to' if you want to limit disk space!";
const std::string kWarningMessage = "Warning level cannot be greater than your disk space limit!";

// The file goes into the temporary machine's own directory, so files of the same name in different
// tests do not meet.
std::string WriteFile(const TempMachine& machine, const std::string& name,
                      const std::string& text) {
    const std::string path = machine.dir() + "/" + name;
    // Binary mode keeps "\r\n", bare "\n" and a byte order mark as the test wrote them. The
    // unnamed stream is closed at the end of this statement, so the text is on disk before the
    // child starts.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Bytes; -1 for none.
void ExpectEntry(const nlohmann::json& exported, const std::string& sid, double limit,
                 double threshold) {
    const nlohmann::json entry = EntryOf(exported, sid);
    // ASSERT leaves only this helper, not the calling test; it is needed because at() on a null
    // entry would throw.
    ASSERT_FALSE(entry.is_null()) << sid;
    // Exact comparison of doubles works here since the expected sizes are whole numbers of bytes,
    // such as 200 * 1048576 = 209715200.
    EXPECT_EQ(entry.at("limit").get<double>(), limit) << sid;
    EXPECT_EQ(entry.at("threshold").get<double>(), threshold) << sid;
}

// --- list ----------------------------------------------------------------------------------

const char* const kSalesTable =
    "In Folder  Status   Name         Logon Name         Amount Used  Quota Limit  Warning Level  "
    "Percent Used\n"
    "---------  -------  -----------  -----------------  -----------  -----------  -------------  "
    "------------\n"
    "SALES      OK       alice        SALES\\alice                 50          100             90 "
    "           50\n"
    "SALES      OK       frank        SALES\\frank                  1            3              2 "
    "     33.33333\n"
    "SALES      OK       Smith, \"Jo\"  SALES\\Smith, \"Jo\"            2           10             "
    " "
    "8            20\n"
    "SALES      UNKNOWN  carol        SALES\\carol                  0            0              0 "
    "            0\n"
    "SALES      UNKNOWN  dave         SALES\\dave                   5            0              0 "
    "            0\n"
    "SALES      Warning  bob          SALES\\bob                  150          100             90 "
    "          100\n";

// Every row, the header included, ends in "\r\n", while the table uses "\n". A value holding a
// comma or quote is quoted and its quotes doubled. The percentage has seven significant digits (1
// of 3 gives 33.33333), shows 100 for bob's 150 of 100, and is 0 for dave, who has no limit.
const char* const kSalesCsv =
    "In Folder,Status,Name,Logon Name,Amount Used,Quota Limit,Warning Level,Percent Used\r\n"
    "SALES,OK,alice,SALES\\alice,50,100,90,50\r\n"
    "SALES,OK,frank,SALES\\frank,1,3,2,33.33333\r\n"
    "SALES,OK,\"Smith, \"\"Jo\"\"\",\"SALES\\Smith, \"\"Jo\"\"\",2,10,8,20\r\n"
    "SALES,UNKNOWN,carol,SALES\\carol,0,0,0,0\r\n"
    "SALES,UNKNOWN,dave,SALES\\dave,5,0,0,0\r\n"
    "SALES,Warning,bob,SALES\\bob,150,100,90,100\r\n";

// The first part of one JSON array, ending after the comma behind the third OK row. It is no valid
// JSON until kSalesJsonTail is appended. Sizes and percentages are numbers without quotes, and the
// keys are the column titles of the table.
const char* const kSalesJsonHead = R"([
  {
    "In Folder": "SALES",
    "Status": "OK",
    "Name": "alice",
    "Logon Name": "SALES\\alice",
    "Amount Used": 50,
    "Quota Limit": 100,
    "Warning Level": 90,
    "Percent Used": 50
  },
  {
    "In Folder": "SALES",
    "Status": "OK",
    "Name": "frank",
    "Logon Name": "SALES\\frank",
    "Amount Used": 1,
    "Quota Limit": 3,
    "Warning Level": 2,
    "Percent Used": 33.33333
  },
  {
    "In Folder": "SALES",
    "Status": "OK",
    "Name": "Smith, \"Jo\"",
    "Logon Name": "SALES\\Smith, \"Jo\"",
    "Amount Used": 2,
    "Quota Limit": 10,
    "Warning Level": 8,
    "Percent Used": 20
  },
)";

// Starts with the indentation of the fourth object because the head ends in a line break. A row
// added to either part must keep the commas right across the join.
const char* const kSalesJsonTail = R"(  {
    "In Folder": "SALES",
    "Status": "UNKNOWN",
    "Name": "carol",
    "Logon Name": "SALES\\carol",
    "Amount Used": 0,
    "Quota Limit": 0,
    "Warning Level": 0,
    "Percent Used": 0
  },
  {
    "In Folder": "SALES",
    "Status": "UNKNOWN",
    "Name": "dave",
    "Logon Name": "SALES\\dave",
    "Amount Used": 5,
    "Quota Limit": 0,
    "Warning Level": 0,
    "Percent Used": 0
  },
  {
    "In Folder": "SALES",
    "Status": "Warning",
    "Name": "bob",
    "Logon Name": "SALES\\bob",
    "Amount Used": 150,
    "Quota Limit": 100,
    "Warning Level": 90,
    "Percent Used": 100
  }
]
)";

// One command line and its whole standard output, shared by the list and orphans suites.
struct OutputCase {
    // Becomes the last part of the test's name, so it must be unique within its suite and made of
    // letters, digits or underscores.
    const char* name;
    // Starts with the subcommand; the program's own name is not part of it.
    std::vector<std::string> args;
    // Compared whole with standard output, so padding and the kind of line end count.
    std::string expected;
};

// Each suite needs a class of its own: the cases given to one fixture class run through every
// TEST_P of that class, and the orphans cases would fail the list checks.
class ListOutput : public ::testing::TestWithParam<OutputCase> {};

// A new machine for each case keeps the cases independent. Standard error must be empty as well,
// so a successful list may not print warnings.
TEST_P(ListOutput, PrintsTheWindowsRowsExactly) {
    TempMachine machine(ToolMachine());
    const ToolRun run = RunQuotaTool(machine.path(), GetParam().args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, GetParam().expected);
}

// The drive is accepted as "c:", "C" and "c:\", and the format name in either case; the table is
// the default format. A scope given by the user is repeated as typed: "eng" appears in the folder
// column and in "eng\gina", although the directory calls it ENG. Gina's 20 of 40 MB gives 50
// percent.
INSTANTIATE_TEST_SUITE_P(
    StavrelQuota, ListOutput,
    ::testing::Values(
        // The default scope is the primary domain; invalid accounts (erin) are left out, groups
        // and computers are not accounts; OK before UNKNOWN before Warning, ties in directory
        // order.
        OutputCase{"Table", {"list", "c:"}, kSalesTable},
        OutputCase{
            "TableByLetterAndScope", {"list", "C", "SALES", "--format", "TABLE"}, kSalesTable},
        OutputCase{"Csv", {"list", "c:", "--format", "csv"}, kSalesCsv},
        OutputCase{"Json",
                   {"list", "c:\\", "--format", "json"},
                   std::string(kSalesJsonHead) + kSalesJsonTail},
        OutputCase{"ComputerScope",
                   {"list", "c:", "HOST1"},
                   "In Folder  Status   Name   Logon Name   Amount Used  Quota Limit  Warning "
                   "Level  Percent Used\n"
                   "---------  -------  -----  -----------  -----------  -----------  "
                   "-------------  ------------\n"
                   "HOST1      UNKNOWN  admin  HOST1\\admin            0            0          "
                   "    0             0\n"},
        OutputCase{"StatusFilterIgnoresCase",
                   {"list", "c:", "--status", "warning,unknown", "--format", "csv"},
                   "In Folder,Status,Name,Logon Name,Amount Used,Quota Limit,Warning "
                   "Level,Percent Used\r\n"
                   "SALES,UNKNOWN,carol,SALES\\carol,0,0,0,0\r\n"
                   "SALES,UNKNOWN,dave,SALES\\dave,5,0,0,0\r\n"
                   "SALES,Warning,bob,SALES\\bob,150,100,90,100\r\n"},
        // Nothing is remembered between runs, so no row is ever "Rebuilding...", even while
        // the quota file is rebuilt.
        OutputCase{"RebuildingMatchesNoRow",
                   {"list", "c:", "--status", "Rebuilding...", "--format", "json"},
                   "[]\n"},
        OutputCase{"ScopeAsTyped",
                   {"list", "c:", "eng", "--format", "csv"},
                   "In Folder,Status,Name,Logon Name,Amount Used,Quota Limit,Warning "
                   "Level,Percent Used\r\n"
                   "eng,OK,gina,eng\\gina,20,40,30,50\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A scope that cannot be found counts as wrong input, status 1, not as a platform failure, status
// 2. The text in parentheses is the machine's own message 53 with its trailing "\r\n" removed.
TEST(StavrelQuotaList, UnknownScopeIsRefused) {
    TempMachine machine(ToolMachine());
    const ToolRun run = RunQuotaTool(machine.path(), {"list", "c:", "NOPE"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "stavrel-quota: no scope NOPE (The network path was not found.)\n");
}

TEST(StavrelQuotaList, RebuildingVolumeStillShowsFigures) {
    TempMachine machine(ToolMachine());
    // The flag has to be set before the child starts, as the child reads the volume's state from
    // the machine file. The output must then equal that of the untouched machine, down to the last
    // byte.
    machine.machine().SetFileFlags("c", std::nullopt, true);
    const ToolRun run = RunQuotaTool(machine.path(), {"list", "c:", "--format", "csv"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kSalesCsv);
}

// Without a description TempMachine supplies its own contents, which are not spelled out in these
// tests, so only the shape of the rows is checked and no exact text.
TEST(StavrelQuotaList, DemoMachineListsItsDefaultScope) {
    TempMachine machine;
    const ToolRun run = RunQuotaTool(machine.path(), {"list", "c:", "--format", "json"});
    // A failed run leaves no JSON to read, and parse() would throw on it; stopping here shows the
    // tool's error text instead.
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json rows = nlohmann::json::parse(run.out);
    ASSERT_TRUE(rows.is_array());
    // Needed because the loop below would pass without checking anything on an empty array.
    EXPECT_FALSE(rows.empty());
    for (const nlohmann::json& row : rows) {
        EXPECT_EQ(row.at("In Folder"), "SALES");
        EXPECT_TRUE(row.at("Quota Limit").is_number());
    }
}

// --- orphans -------------------------------------------------------------------------------

class OrphansOutput : public ::testing::TestWithParam<OutputCase> {};

// The order is by space used, 300, 10 and 2 MB in the shared machine. It happens to agree with the
// order of the IDs, so these cases do not tell the two orders apart.
TEST_P(OrphansOutput, ListsEntriesOfNoAccountLargestFirst) {
    TempMachine machine(ToolMachine());
    const ToolRun run = RunQuotaTool(machine.path(), GetParam().args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, GetParam().expected);
}

// The deleted and invalid accounts still in the directory (frank, erin), the computer's
// account and the other domain's are not orphans; 2.5 MB and 1.5 MB round to 2, 0.5 MB to 0.
INSTANTIATE_TEST_SUITE_P(
    StavrelQuota, OrphansOutput,
    ::testing::Values(
        OutputCase{
            "Table",
            {"orphans", "c:"},
            " ID  Logon Name     Account Status  Amount Used  Quota Limit  Warning Level\n"
            "---  -------------  --------------  -----------  -----------  -------------\n"
            "264  OLDCORP\\ghost               2          300          500            450\n"
            "265                              5           10            0              0\n"
            "266  OLDCORP\\stray               1            2            2              0\n"},
        OutputCase{"Csv",
                   {"orphans", "c", "--format", "csv"},
                   "ID,Logon Name,Account Status,Amount Used,Quota Limit,Warning Level\r\n"
                   "264,OLDCORP\\ghost,2,300,500,450\r\n"
                   "265,,5,10,0,0\r\n"
                   "266,OLDCORP\\stray,1,2,2,0\r\n"},
        OutputCase{"Json",
                   {"orphans", "c:", "--format", "json"},
                   R"([
  {
    "ID": 264,
    "Logon Name": "OLDCORP\\ghost",
    "Account Status": 2,
    "Amount Used": 300,
    "Quota Limit": 500,
    "Warning Level": 450
  },
  {
    "ID": 265,
    "Logon Name": "",
    "Account Status": 5,
    "Amount Used": 10,
    "Quota Limit": 0,
    "Warning Level": 0
  },
  {
    "ID": 266,
    "Logon Name": "OLDCORP\\stray",
    "Account Status": 1,
    "Amount Used": 2,
    "Quota Limit": 2,
    "Warning Level": 0
  }
]
)"},
        // A volume the user may not write is still read.
        OutputCase{"ReadOnlyVolume", {"orphans", "g:", "--format", "json"}, "[]\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- defaults ------------------------------------------------------------------------------

struct DefaultsCase {
    // Last part of the test's name; the same limits on uniqueness and characters apply as for the
    // other case types.
    const char* name;
    // Written in the forms the tool accepts; "G" must still be printed as "g:" in the first line
    // of the output.
    std::string drive;
    // 0 when the figures could be read, 1 for a drive that cannot hold quotas, 2 when the drive's
    // query itself failed.
    int status;
    // The whole of standard output, empty whenever the status is not 0.
    std::string out;
    // The whole of standard error. A failed query gives two lines: the system's text for the
    // error, then the same refusal a FAT32 drive gets.
    std::string err;
};

class DefaultsOutput : public ::testing::TestWithParam<DefaultsCase> {};

// Both streams are compared in full, so a changed word, number format or line order fails here.
// Odd spellings in the expected labels belong to the output and must stay as they are.
TEST_P(DefaultsOutput, ShowsTheMainWindowsWords) {
    TempMachine machine(ToolMachine());
    const ToolRun run = RunQuotaTool(machine.path(), {"defaults", GetParam().drive});
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, GetParam().err);
}

// The words come from the volume settings in ToolMachine(): quotaState 2 reads as enforced and 1
// as tracked, fileIncomplete as out of date. Sizes are bytes divided by 1048576 without rounding,
// unlike in the lists, so 1.5 stays 1.5 and the -1 that stands for no limit becomes -1 / 1048576 =
// -9.5367431640625E-07.
INSTANTIATE_TEST_SUITE_P(
    StavrelQuota, DefaultsOutput,
    ::testing::Values(DefaultsCase{"Enforced", "c:", 0,
                                   "Drive: c:\n"
                                   "Quota Limit: 100 Meg\n"
                                   "Quota Threshold: 90 Meg\n"
                                   "Log Quota Limits: Yes\n"
                                   "Log Quota Threshhold: No\n"
                                   "Quota file data is current\n"
                                   "Quota File is NOT rebuilding\n"
                                   "Name Resolution: Resolve Synchronously\n"
                                   "Quota State: Disk Quotas Enforced\n",
                                   ""},
                      // No default limit (-1 bytes) shows as the window shows it.
                      DefaultsCase{"ReadOnlyRebuilding", "G", 0,
                                   "Drive: g:\n"
                                   "Quota Limit: -9.5367431640625E-07 Meg\n"
                                   "Quota Threshold: 1.5 Meg\n"
                                   "Log Quota Limits: No\n"
                                   "Log Quota Threshhold: No\n"
                                   "Quota file data is out of date\n"
                                   "Quota File is rebuilding\n"
                                   "Name Resolution: None\n"
                                   "Quota State: Disk Quotas Tracked\n",
                                   ""},
                      DefaultsCase{"NotNtfs", "e:", 1, "",
                                   "stavrel-quota: Cannot set quotas on non-NTFS volumes\n"},
                      DefaultsCase{"QueryFails", "f:\\", 2, "",
                                   "stavrel-quota: The device is not ready.\n"
                                   "stavrel-quota: Cannot set quotas on non-NTFS volumes\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- set -----------------------------------------------------------------------------------

struct SetCase {
    // Last part of the test's name, unique within the suite.
    const char* name;
    // The full command line after the program name; the drive and account stay in it so that bad
    // ones can be tried as well.
    std::vector<std::string> args;
    // 0 for a write, 1 for values or names that are refused, 2 for a platform failure and 64 for a
    // command line that cannot be used.
    int status;
    std::string outPart;  // expected within standard output ("" when none is checked)
    std::string errPart;  // expected within standard error ("" when it must be empty)
    // Also decides which check of the machine runs: with a SID one entry is compared, without one
    // the whole export must be as before.
    std::string sid;      // the entry to check, or "" when nothing may change
    // The zero defaults let refused cases leave both figures out; they are read only when a SID is
    // given.
    double limit = 0;     // bytes expected in it
    double threshold = 0;
};

class SetCommandCase : public ::testing::TestWithParam<SetCase> {};

// Takes an export on each side of the run, so a case checks the exit status, the texts and what
// really reached the machine file. A SID case looks only at its own entry and does not notice
// changes to others.
TEST_P(SetCommandCase, ChecksAsTheDialogAndWritesAsIt) {
    const SetCase& c = GetParam();
    TempMachine machine(ToolMachine());
    // Must be taken before the tool runs; it is what a refused command is measured against.
    const nlohmann::json before = machine.Export();
    const ToolRun run = RunQuotaTool(machine.path(), c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // An empty outPart is found at position 0 of every string, so this check passes by itself for
    // cases that leave it empty.
    EXPECT_NE(run.out.find(c.outPart), std::string::npos) << run.out;
    // An empty errPart would be found in any text too, so it gets its own branch and there means
    // that nothing may be printed.
    if (c.errPart.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
    }
    const nlohmann::json after = machine.Export();
    if (c.sid.empty()) {
        // Comparing whole exports also catches an entry created or altered for another account.
        EXPECT_EQ(after, before) << "a refused set wrote something";
    } else {
        ExpectEntry(after, c.sid, c.limit, c.threshold);
    }
}

// Values are rounded to whole megabytes before they are checked: 1.5 becomes 2, and 0.5 becomes 0
// and is then refused as a limit. A warning left out is taken from the account, so with alice's 90
// MB a limit of 95 passes and 80 is refused. No limit is stored as 0 bytes for both figures, not
// as -1. The 4096 MB case is 4294967296 bytes, one more than 32 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    StavrelQuota, SetCommandCase,
    ::testing::Values(
        SetCase{"LimitAndWarning",
                {"set", "c:", "SALES\\alice", "--limit", "200", "--warning", "150"},
                0,
                "SALES\\alice: Quota Limit 100 MB -> 200 MB, Warning Level 90 MB -> 150 MB\n"
                "SALES\\alice: written\n",
                "",
                kAlice,
                200 * kMB,
                150 * kMB},
        SetCase{"RoundsHalvesToEven",
                {"set", "c", "SALES\\alice", "--limit", " 1.5 ", "--warning", "0.5"},
                0,
                "-> 2 MB",
                "",
                kAlice,
                2 * kMB,
                0 * kMB},
        SetCase{"KeepsTheAccountsWarning",
                {"set", "c:", "SALES\\alice", "--limit", "95"},
                0,
                "Warning Level 90 MB -> 90 MB",
                "",
                kAlice,
                95 * kMB,
                90 * kMB},
        SetCase{"WarningEqualToLimit",
                {"set", "c:", "SALES\\alice", "--limit", "100", "--warning", "100"},
                0,
                "written",
                "",
                kAlice,
                100 * kMB,
                100 * kMB},
        // The dialog's checks give the warning level no lower bound, and the volume keeps it.
        SetCase{"NegativeWarningIsStored",
                {"set", "c:", "SALES\\alice", "--limit", "100", "--warning=-5"},
                0,
                "Warning Level 90 MB -> -5 MB",
                "",
                kAlice,
                100 * kMB,
                -5 * kMB},
        SetCase{"NoLimit",
                {"set", "c:", "SALES\\bob", "--no-limit"},
                0,
                "SALES\\bob: Quota Limit 100 MB -> none, Warning Level 90 MB -> 0 MB\n"
                "SALES\\bob: written\n",
                "",
                kBob,
                0 * kMB,
                0 * kMB},
        SetCase{"BeyondTwoGigabytes",
                {"set", "c:", "SALES\\alice", "--limit", "4096", "--warning", "2048"},
                0,
                "written",
                "",
                kAlice,
                4096 * kMB,
                2048 * kMB},
        SetCase{"LetterCaseIgnored",
                {"set", "c:", "sales\\ALICE", "--limit", "120", "--warning", "100"},
                0,
                "written",
                "",
                kAlice,
                120 * kMB,
                100 * kMB},
        SetCase{"CreatesTheEntry",
                {"set", "c:", "SALES\\carol", "--limit", "10", "--warning", "5"},
                0,
                "SALES\\carol: written (entry created)\n",
                "",
                kCarol,
                10 * kMB,
                5 * kMB},
        SetCase{"LimitRoundingToZero",
                {"set", "c:", "SALES\\alice", "--limit", "0.5", "--warning", "0"},
                1,
                "",
                kLimitMessage,
                ""},
        // The limit is checked first: only its message, not the warning's.
        SetCase{"ZeroLimitAndWarning",
                {"set", "c:", "SALES\\alice", "--limit", "0", "--warning", "5"},
                1,
                "",
                "stavrel-quota: " + kLimitMessage + "\n",
                ""},
        SetCase{"WarningAboveLimit",
                {"set", "c:", "SALES\\alice", "--limit", "100", "--warning", "150"},
                1,
                "",
                kWarningMessage,
                ""},
        SetCase{"KeptWarningAboveNewLimit",
                {"set", "c:", "SALES\\alice", "--limit", "80"},
                1,
                "",
                kWarningMessage + " (the account's warning level is 90 MB; give --warning)",
                ""},
        SetCase{"LimitNotANumber",
                {"set", "c:", "SALES\\alice", "--limit", "abc"},
                1,
                "",
                "--limit: 'abc' is not a number of megabytes",
                ""},
        SetCase{"WarningNotANumber",
                {"set", "c:", "SALES\\alice", "--limit", "10", "--warning", ""},
                1,
                "",
                "--warning: '' is not a number of megabytes",
                ""},
        SetCase{"LimitOutOfRange",
                {"set", "c:", "SALES\\alice", "--limit", "3000000000"},
                1,
                "",
                "out of range",
                ""},
        SetCase{"UnknownAccount",
                {"set", "c:", "SALES\\zed", "--limit", "10"},
                1,
                "",
                "unknown account SALES\\zed: SALES has no user zed",
                ""},
        SetCase{"UnknownScope",
                {"set", "c:", "NOPE\\x", "--limit", "10"},
                1,
                "",
                "unknown account NOPE\\x: no scope NOPE (The network path was not found.)",
                ""},
        SetCase{"NotALogonName",
                {"set", "c:", "alice", "--limit", "10"},
                1,
                "",
                "'alice' is not a logon name",
                ""},
        // The records are built on a read-write open, as the window builds them.
        SetCase{"VolumeNotWritable",
                {"set", "g:", "SALES\\alice", "--limit", "10"},
                2,
                "",
                "stavrel-quota: SALES\\alice: Access is denied.\n",
                ""},
        SetCase{"NeitherLimitNorNoLimit", {"set", "c:", "SALES\\alice"}, 64, "", "--no-limit", ""},
        SetCase{"LimitAndNoLimit",
                {"set", "c:", "SALES\\alice", "--limit", "5", "--no-limit"},
                64,
                "",
                "excludes",
                ""},
        SetCase{"WarningWithoutLimit",
                {"set", "c:", "SALES\\alice", "--warning", "5", "--no-limit"},
                64,
                "",
                "--warning",
                ""},
        SetCase{"NotADrive",
                {"set", "cc", "SALES\\alice", "--limit", "5"},
                64,
                "",
                "'cc' is not a drive",
                ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A write refused by the volume has status 3, apart from the 2 of a failure that comes before any
// write.
TEST(StavrelQuotaSet, RefusedPutIsReportedWithItsTextAndStatus) {
    TempMachine machine(ToolMachine());
    // Only the put of the threshold for this account fails, with code 5; the machine's message
    // table turns that code into "Access is denied."
    machine.machine().AddFault("QuotaThreshold.put", "SALES\\alice", 5);
    const ToolRun run = RunQuotaTool(
        machine.path(), {"set", "c:", "SALES\\alice", "--limit", "200", "--warning", "150"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err,
              "stavrel-quota: SALES\\alice: not written: QuotaThreshold: Access is denied.\n");
    // The success line must not appear. The words "not written" go to standard error, so they
    // cannot upset this search.
    EXPECT_EQ(run.out.find("written\n"), std::string::npos) << run.out;
}

// The account's name has to be translated to a SID before its entry can be written, so a failure
// there must leave the volume as it was.
TEST(StavrelQuotaSet, FailedTranslationWritesNothing) {
    TempMachine machine(ToolMachine());
    // Code 1332 has its text in the machine's messages, which is what the error output is searched
    // for.
    machine.machine().AddFault("TranslateLogonNameToSID", "SALES\\alice", 1332);
    const nlohmann::json before = machine.Export();
    const ToolRun run = RunQuotaTool(
        machine.path(), {"set", "c:", "SALES\\alice", "--limit", "200", "--warning", "150"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("No mapping between account names and security IDs was done."),
              std::string::npos)
        << run.err;
    nlohmann::json after = machine.Export();
    // The injected fault is part of the machine's description and not of its quota data, so it is
    // taken out of both sides before they are compared. Erasing a key that an object does not have
    // does nothing.
    after.erase("faults");
    // A copy is needed because the earlier export is const.
    nlohmann::json expected = before;
    expected.erase("faults");
    EXPECT_EQ(after, expected);
}

// --- apply ---------------------------------------------------------------------------------

TEST(StavrelQuotaApply, AnyBadRowRefusesTheWholeFileNamingEachLine) {
    TempMachine machine(ToolMachine());
    const std::string file = WriteFile(machine, "limits.csv",
                                       "Logon Name,Quota Limit,Warning Level\n"  // 1
                                       "SALES\\alice,200,150\n"                  // 2 good
                                       "SALES\\zed,10,5\n"                       // 3
                                       "SALES\\bob,ten,5\n"                      // 4
                                       "SALES\\carol,10,20\n"                    // 5
                                       "sales\\ALICE,300,100\n"                  // 6
                                       "SALES\\dave\n"                           // 7
                                       "\"SALES\\frank\",5,\"4\n"                // 8
                                       "\"\n"                                    // 9
                                       "NOPE\\x,1,1\n"                           // 10
                                       "alice,1,1\n"                             // 11
                                       "\n"                                      // 12
                                       "SALES\\erin,-5,0\n"                      // 13
                                       "HOST1\\admin,,\n");                      // 14 good
    const nlohmann::json before = machine.Export();
    const ToolRun run = RunQuotaTool(machine.path(), {"apply", "c:", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string at = "stavrel-quota: " + file + ": line ";
    // Nine rows are bad: 3, 4, 5, 6, 7, 8, 10, 11 and 13. Adding or removing a bad row above must
    // change the count in the last text too. The messages are searched for one by one, so their
    // order is not checked.
    for (const std::string& expected :
         {at + "3: unknown account SALES\\zed: SALES has no user zed\n",
          at + "4: Quota Limit: 'ten' is not a number of megabytes\n",
          at + "5: " + kWarningMessage + "\n",
          at + "6: sales\\ALICE appears twice (also on line 2)\n",
          at + "7: no value for column \"Quota Limit\"\n", at + "8: Warning Level: '4\n",
          at + "10: unknown account NOPE\\x: no scope NOPE (The network path was not found.)\n",
          at + "11: 'alice' is not a logon name", at + "13: " + kLimitMessage + "\n",
          "stavrel-quota: " + file + " refused: 9 bad rows; nothing was written\n"}) {
        EXPECT_NE(run.err.find(expected), std::string::npos) << expected << "\n--- in ---\n"
                                                             << run.err;
    }
    EXPECT_EQ(run.err.find("line 2:"), std::string::npos);
    EXPECT_EQ(run.err.find("line 14:"), std::string::npos);
    EXPECT_EQ(machine.Export(), before);
}

// A file that is refused, with several texts that must all be reported for it.
struct FileCase {
    // Last part of the test's name, unique within the suite.
    const char* name;
    // Written to disk byte for byte, so each case picks its own line ends and may be empty.
    std::string csv;
    // Parts to be found anywhere in standard error; further messages beside them do not fail the
    // case.
    std::vector<std::string> errParts;
};

class ApplyRefusedFile : public ::testing::TestWithParam<FileCase> {};

// Every fault in the file's form or values gives status 1 and no standard output, and the machine
// must be the same before and after.
TEST_P(ApplyRefusedFile, NamesTheLineAndWritesNothing) {
    TempMachine machine(ToolMachine());
    const std::string file = WriteFile(machine, "limits.csv", GetParam().csv);
    const nlohmann::json before = machine.Export();
    const ToolRun run = RunQuotaTool(machine.path(), {"apply", "c:", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    for (const std::string& part : GetParam().errParts) {
        EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n--- in ---\n" << run.err;
    }
    EXPECT_EQ(machine.Export(), before);
}

INSTANTIATE_TEST_SUITE_P(
    StavrelQuota, ApplyRefusedFile,
    ::testing::Values(
        FileCase{"MissingColumns",
                 "Name,Quota Limit\r\nalice,5\r\n",
                 {"line 1: missing column \"Logon Name\"",
                  "line 1: missing column \"Warning Level\"", "refused: 2 bad rows"}},
        FileCase{"Empty", "", {"line 1: no header row"}},
        FileCase{"ColumnTwice",
                 "\n\nLogon Name,Quota Limit,Warning Level,logon name\nSALES\\alice,1,1\n",
                 {"line 3: column \"Logon Name\" appears twice"}},
        FileCase{"StrayQuote",
                 "Logon Name,Quota Limit,Warning Level\nSALES\\alice,1,1\nSALES\\b\"ob,1,1\n",
                 {"line 3: not valid CSV"}},
        FileCase{"UnterminatedQuote",
                 "Logon Name,Quota Limit,Warning Level\nSALES\\alice,1,1\n\n\"SALES\\bob,2,2\n",
                 {"line 4: not valid CSV"}},
        FileCase{"EmptyWarningWithLimit",
                 "Logon Name,Quota Limit,Warning Level\nSALES\\alice,10,\n",
                 {"line 2: the Warning Level is empty"}},
        FileCase{"EmptyLogonName",
                 "Logon Name,Quota Limit,Warning Level\n ,10,5\n",
                 {"line 2: the Logon Name is empty"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers each kind of row: alice gets new figures, bob loses his limit through two empty fields,
// carol has no entry yet, and dave's 0,0 says what he already has, no limit. That makes three
// changes and one row left alone.
const char* const kChanges =
    "Logon Name,Quota Limit,Warning Level\r\n"
    "SALES\\alice,200,150\r\n"
    "SALES\\bob,,\r\n"
    "SALES\\carol,10,5\r\n"
    "SALES\\dave,0,0\r\n";

// Printed before anything is written and shared by the dry run and the real run, which proves that
// both show the same plan. Carol, without an entry, starts from no limit and a warning level of 0.
// The totals follow from kChanges and must change with it.
const char* const kChangesPlan =
    "SALES\\alice: Quota Limit 100 MB -> 200 MB, Warning Level 90 MB -> 150 MB\n"
    "SALES\\bob: Quota Limit 100 MB -> none, Warning Level 90 MB -> 0 MB\n"
    "SALES\\carol: Quota Limit none -> 10 MB, Warning Level 0 MB -> 5 MB\n"
    "SALES\\dave: unchanged: Quota Limit none, Warning Level 0 MB\n"
    "3 accounts to change, 1 unchanged\n";

// Uses the same file as the writing test below, so the two differ only in the option and in what
// happens after the plan.
TEST(StavrelQuotaApply, DryRunShowsTheChangesAndWritesNothing) {
    TempMachine machine(ToolMachine());
    const std::string file = WriteFile(machine, "limits.csv", kChanges);
    const nlohmann::json before = machine.Export();
    const ToolRun run = RunQuotaTool(machine.path(), {"apply", "c:", file, "--dry-run"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The closing line stands where the real run prints its results.
    EXPECT_EQ(run.out, std::string(kChangesPlan) + "dry run: nothing was written\n");
    EXPECT_EQ(machine.Export(), before);
}

// The results follow the plan in the order of the file, and dave gets no line there because he is
// skipped.
TEST(StavrelQuotaApply, WritesOnlyTheRowsThatDiffer) {
    TempMachine machine(ToolMachine());
    const std::string file = WriteFile(machine, "limits.csv", kChanges);
    const ToolRun run = RunQuotaTool(machine.path(), {"apply", "c:", file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string(kChangesPlan) +
                           "SALES\\alice: written\n"
                           "SALES\\bob: written\n"
                           "SALES\\carol: written (entry created)\n"
                           "3 written, 0 failed\n");
    // Exported again after the run, since the writes were made by the child.
    const nlohmann::json after = machine.Export();
    ExpectEntry(after, kAlice, 200 * kMB, 150 * kMB);
    // Bob's removed limit is stored as 0 bytes, while dave keeps -1. Both are shown as no limit,
    // so the bytes tell a written entry from one left alone.
    ExpectEntry(after, kBob, 0, 0);
    ExpectEntry(after, kCarol, 10 * kMB, 5 * kMB);
    ExpectEntry(after, kDave, -1, -1);  // no limit already: not rewritten as 0 bytes
}

TEST(StavrelQuotaApply, HeadersIgnoreCaseAndOrderAndOtherColumns) {
    TempMachine machine(ToolMachine());
    // The first three bytes are a UTF-8 byte order mark, which must not become part of the first
    // title. A hex escape takes in all hex digits that follow, so a first title starting with a
    // letter from a to f would need the literal split after \xBF. The header also has a quoted
    // title, spaces around another and an extra column, whose value holds a comma.
    const std::string file =
        WriteFile(machine, "limits.csv",
                  "\xEF\xBB\xBFnote,\"warning level\", LOGON NAME ,Quota limit\r\n"
                  "\"a, note\",100,SALES\\alice,120\r\n");
    const ToolRun run = RunQuotaTool(machine.path(), {"apply", "c", file});
    EXPECT_EQ(run.status, 0) << run.err;
    // The figures stand in the reverse of the usual order, so columns taken by position would swap
    // 120 and 100.
    ExpectEntry(machine.Export(), kAlice, 120 * kMB, 100 * kMB);
}

// The list's CSV can be fed back as it is: its extra columns are passed over and its figures match
// what the volume holds.
TEST(StavrelQuotaApply, ExportedListAppliedUnchangedWritesNothing) {
    nlohmann::json description = ToolMachine();
    // The volume may hold a warning level above the limit; a row that repeats it is not a
    // write, so it is not refused.
    for (nlohmann::json& entry : description["drives"][0]["volume"]["entries"]) {
        if (entry["sid"] == kSmith) {
            // 20 MB over Smith's limit of 10 MB; typed as a new value, such a pair would be
            // refused.
            entry["threshold"] = 20 * kMB;
        }
    }
    // Built after the edit, because the description is what fills the machine file.
    TempMachine machine(description);
    const ToolRun list = RunQuotaTool(machine.path(), {"list", "c:", "--format", "csv"});
    // The rest of the test feeds on this output, so it stops here if the list failed.
    ASSERT_EQ(list.status, 0) << list.err;
    const nlohmann::json before = machine.Export();

    // The rows come in the order of the list, by status first. Erin is not listed because her
    // account is invalid, which leaves six. Carol has no entry and must not get one from being
    // applied.
    const std::string expected =
        "SALES\\alice: unchanged: Quota Limit 100 MB, Warning Level 90 MB\n"
        "SALES\\frank: unchanged: Quota Limit 3 MB, Warning Level 2 MB\n"
        "SALES\\Smith, \"Jo\": unchanged: Quota Limit 10 MB, Warning Level 20 MB\n"
        "SALES\\carol: unchanged: Quota Limit none, Warning Level 0 MB\n"
        "SALES\\dave: unchanged: Quota Limit none, Warning Level 0 MB\n"
        "SALES\\bob: unchanged: Quota Limit 100 MB, Warning Level 90 MB\n"
        "0 accounts to change, 6 unchanged\n"
        "0 written, 0 failed\n";
    // The same text is applied twice, once from a file and once through standard input with "-" as
    // the file name; both must print the same.
    const std::string file = WriteFile(machine, "list.csv", list.out);
    const ToolRun fromFile = RunQuotaTool(machine.path(), {"apply", "c:", file});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(fromFile.out, expected);
    const ToolRun fromInput = RunQuotaTool(machine.path(), {"apply", "c:", "-"}, list.out);
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
    EXPECT_EQ(fromInput.out, expected);
    // Taken after both runs, so neither may have written anything.
    EXPECT_EQ(machine.Export(), before);
}

TEST(StavrelQuotaApply, FailedWriteGivesItsTextAndStatusAndTheOthersGoOn) {
    TempMachine machine(ToolMachine());
    // Alice is the first row to be written, so the failure comes before the others and shows that
    // they are still tried.
    machine.machine().AddFault("QuotaLimit.put", "SALES\\alice", 5);
    const std::string file = WriteFile(machine, "limits.csv", kChanges);
    const ToolRun run = RunQuotaTool(machine.path(), {"apply", "c:", file});
    // One failed row is enough for status 3, even though the other two were written.
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "stavrel-quota: SALES\\alice: not written: QuotaLimit: Access is denied.\n");
    // Three rows were to change and one failed, so two remain; dave's unchanged row is in neither
    // number.
    EXPECT_NE(run.out.find("2 written, 1 failed\n"), std::string::npos) << run.out;
    const nlohmann::json after = machine.Export();
    // Rows written after the failure stay written. Alice's own entry is not checked.
    ExpectEntry(after, kBob, 0, 0);
    ExpectEntry(after, kCarol, 10 * kMB, 5 * kMB);
}

// The file is a good one, so the failure comes from g: alone, a volume marked as not writable.
// Empty standard output shows that the tool stops before printing a plan.
TEST(StavrelQuotaApply, VolumeThatCannotBeOpenedWritesNothing) {
    TempMachine machine(ToolMachine());
    const std::string file = WriteFile(machine, "limits.csv", kChanges);
    const nlohmann::json before = machine.Export();
    const ToolRun run = RunQuotaTool(machine.path(), {"apply", "g:", file});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Access is denied."), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(machine.Export(), before);
}

// A path that cannot be read is treated as wrong input, with status 1, and not as a platform
// failure.
TEST(StavrelQuotaApply, MissingFileIsRefused) {
    TempMachine machine(ToolMachine());
    const ToolRun run = RunQuotaTool(machine.path(), {"apply", "c:", machine.dir() + "/none.csv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.err;
}

// --- platform and machine failures ---------------------------------------------------------

struct FaultCase {
    // Last part of the test's name, unique within the suite.
    const char* name;
    // The name of the call that fails; it must be spelled as the machine knows it. An empty one
    // adds no fault, so a case can also rely on the machine's own state.
    std::string operation;
    // The object the call is made on, such as a scope or a drive with its colon.
    std::string target;
    // Needs an entry among the system messages in ToolMachine(), since the expected text is taken
    // from there; 5, 21 and 53 are in use.
    int32_t code;
    // Has to reach the failing call: an enumeration of ENG, for instance, is met by orphans, while
    // list stays in its one scope.
    std::vector<std::string> args;
    // Compared with the whole of standard error, so a second message fails the case.
    std::string err;
};

class PlatformFault : public ::testing::TestWithParam<FaultCase> {};

// These failures give status 2 and leave standard output empty, so a caller never takes part of a
// list for the whole.
TEST_P(PlatformFault, IsReportedWithTheSystemsText) {
    TempMachine machine(ToolMachine());
    if (!GetParam().operation.empty()) {
        machine.machine().AddFault(GetParam().operation, GetParam().target, GetParam().code);
    }
    const ToolRun run = RunQuotaTool(machine.path(), GetParam().args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, GetParam().err);
}

// The prefix tells how far the tool got. Once the scope is known it reads "SALES on c:"; when the
// domain's name cannot be read there is no default scope to name, so only the drive is given, and
// orphans names the drive alone as well. The formats vary because a failure must not print an
// empty array or a bare header.
INSTANTIATE_TEST_SUITE_P(
    StavrelQuota, PlatformFault,
    ::testing::Values(FaultCase{"ScopeCannotBeBound",
                                "bind",
                                "SALES",
                                53,
                                {"list", "c:"},
                                "stavrel-quota: SALES on c: The network path was not found.\n"},
                      FaultCase{"VolumeNotReady",
                                "Initialize",
                                "c:",
                                21,
                                {"list", "c:", "--format", "csv"},
                                "stavrel-quota: SALES on c: The device is not ready.\n"},
                      FaultCase{"DirectoryFails",
                                "DomainName.get",
                                "",
                                5,
                                {"list", "c:"},
                                "stavrel-quota: c: Access is denied.\n"},
                      FaultCase{"DefaultsRead",
                                "QuotaState.get",
                                "c:",
                                5,
                                {"defaults", "c:"},
                                "stavrel-quota: Access is denied.\n"},
                      // An orphan list without one domain's accounts would name entries that are
                      // not orphans: none is given.
                      FaultCase{"OrphansScopeUnreadable",
                                "enumerate",
                                "ENG",
                                5,
                                {"orphans", "c:"},
                                "stavrel-quota: c: Access is denied.\n"},
                      FaultCase{"OrphansEntriesUnreadable",
                                "EnumerateUsers",
                                "",
                                21,
                                {"orphans", "c:", "--format", "json"},
                                "stavrel-quota: c: The device is not ready.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StavrelQuotaMachine, FileThatIsNoMachineIsNamed) {
    // Needed only for its temporary directory; the tool is given the path of the other file.
    TempMachine machine(ToolMachine());
    const std::string path = WriteFile(machine, "other.db", "this is no machine file\n");
    const ToolRun run = RunQuotaTool(path, {"list", "c:"});
    EXPECT_EQ(run.status, 2);
    // The wording is left open, but the path must be in it so that the user can tell which file
    // was meant.
    EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    // Reads the file back to show that the tool did not replace or extend a file it could not use.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // the declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "this is no machine file\n");
}

// --- usage ---------------------------------------------------------------------------------

struct UsageCase {
    // Last part of the test's name, unique within the suite.
    const char* name;
    // May be empty, which runs the tool without a subcommand.
    std::vector<std::string> args;
    // Also selects the stream that is searched: 0 is expected only from the help cases.
    int status;
    std::string part;  // within standard output for help, standard error otherwise
};

class Usage : public ::testing::TestWithParam<UsageCase> {};

// The status is checked before the text. When a help case fails with another status, the search
// still looks in standard output, and the first message shows both streams.
TEST_P(Usage, ExitsWithTheDocumentedStatus) {
    TempMachine machine(ToolMachine());
    const ToolRun run = RunQuotaTool(machine.path(), GetParam().args);
    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    // The choice follows the expected status and not the actual one.
    const std::string& text = GetParam().status == 0 ? run.out : run.err;
    EXPECT_NE(text.find(GetParam().part), std::string::npos) << text;
}

// A bad command line gives 64, which keeps it apart from refused values (1), platform failures (2)
// and failed writes (3). The cases look for the offending word, such as "xml" or "Fine", so the
// user sees what was not understood. The general help must itself list status 64.
INSTANTIATE_TEST_SUITE_P(
    StavrelQuota, Usage,
    ::testing::Values(UsageCase{"NoCommand", {}, 64, "subcommand"},
                      UsageCase{"UnknownFormat", {"list", "c:", "--format", "xml"}, 64, "xml"},
                      UsageCase{"UnknownStatus", {"list", "c:", "--status", "Fine"}, 64, "Fine"},
                      UsageCase{"Help", {"--help"}, 0, "64  bad command line"},
                      UsageCase{"ListHelpSaysNoRebuilding",
                                {"list", "--help"},
                                0,
                                "no row ever shows \"Rebuilding...\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
