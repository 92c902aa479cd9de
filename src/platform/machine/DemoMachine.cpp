/*
 * Builds two sample machines: a small hand-written one as a JSON description, and one of any size
 * as ready MachineContent. Description lists accounts, quota entries and drives in separate arrays
 * that are tied together by SID text, and takes its message tables from Messages. Generated has
 * MachineDescription read a small description with the same messages, then appends users and
 * entries directly to the result. Its entries point to users by SID as well.
 */
#include "platform/machine/DemoMachine.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/ErrorCodes.h"
#include "platform/PlatformError.h"
#include "platform/machine/MachineDescription.h"

using nlohmann::json;

namespace {

// Sizes are doubles in bytes, so a figure such as 5 * kGB (5368709120) does not overflow a 32-bit
// integer.
constexpr double kMB = 1048576.0;
constexpr double kGB = 1073741824.0;

// Domain parts of the SIDs. Accounts and quota entries must use the same constant and number,
// since that is what links them.
constexpr const char* kSalesSid = "S-1-5-21-1004336348-1177238915-682003330";
constexpr const char* kEngineeringSid = "S-1-5-21-2127521184-1604012920-1887927527";
constexpr const char* kHostSid = "S-1-5-21-3623811015-3361044348-30300820";

// Joins the domain part and the account's number with a hyphen, so kHostSid and 500 give a SID
// ending in "-30300820-500".
std::string Sid(const char* domain, int rid) {
    return std::string(domain) + "-" + std::to_string(rid);
}

// nlohmann reads a brace list of pairs that each start with a string as an object, so this gives
// one JSON object. The full name may be empty, as for the Administrator accounts.
json User(const char* name, const char* fullName, const char* domain, int rid) {
    return {{"class", "User"}, {"name", name}, {"fullName", fullName}, {"sid", Sid(domain, rid)}};
}

// Groups and computers get no SID, so no quota entry here can refer to them.
json Other(const char* className, const char* name) {
    return {{"class", className}, {"name", name}};
}

// The figures are in bytes, and -1 for both limit and threshold stands for an entry without a
// limit. A status left out is 0; the other values used below are named beside their entries.
json Entry(const char* domain, int rid, double used, double limit, double threshold,
           int status = 0) {
    return {{"sid", Sid(domain, rid)},
            {"status", status},
            {"used", used},
            {"limit", limit},
            {"threshold", threshold}};
}

}  // namespace

// Each table maps a code, written as decimal text, to its message. The system table has a text for
// every code in ErrorCodes.h, so a code added there needs a line here to be described. It also
// holds codes just outside the two library ranges, which show where a lookup passes from one table
// to another.
json DemoMachine::Messages() {
    // Texts in the platform's manner: sentences ending in CR LF.
    json system = {
        {"0", "The operation completed successfully.\r\n"},
        {"2", "The system cannot find the file specified.\r\n"},
        {"3", "The system cannot find the path specified.\r\n"},
        {"5", "Access is denied.\r\n"},
        {"6", "The handle is invalid.\r\n"},
        {"13", "The data is invalid.\r\n"},
        {"21", "The device is not ready.\r\n"},
        {"50", "The request is not supported.\r\n"},
        {"53", "The network path was not found.\r\n"},
        {"87", "The parameter is incorrect.\r\n"},
        {"112", "There is not enough space on the disk.\r\n"},
        {"122", "The data area passed to a system call is too small.\r\n"},
        {"126", "The specified module could not be found.\r\n"},
        {"183", "Cannot create a file when that file already exists.\r\n"},
        {"317",
         "The system cannot find message text for message number 0x%1 in the message file for "
         "%2.\r\n"},
        {"1117", "The request could not be performed because of an I/O device error.\r\n"},
        {"1332", "No mapping between account names and security IDs was done.\r\n"},
        // Neighbours of the library ranges, answered by the system table.
        {"2099", "System message 2099: just below the network range.\r\n"},
        {"3000", "System message 3000: just above the network range.\r\n"},
        {"11999", "System message 11999: just below the Internet range.\r\n"},
        {"12172", "System message 12172: just above the Internet range.\r\n"},
        // A network code that netmsg.dll lacks, found in the system table after it.
        {"2150", "System message 2150: the printer queue does not exist.\r\n"},
        {"-1", "System message -1: a negative code.\r\n"},
    };
    // Holds both ends of the range, 2100 and 2999. The texts differ in form on purpose of
    // coverage: 2114 ends in two line breaks, and 2182 has a line break in the middle and an
    // insert, %1, so removing one final CR LF does not reduce them to a single plain line.
    json netmsg = {
        {"2100", "Network message 2100: the first code of the network range.\r\n"},
        {"2102", "The workstation driver is not installed.\r\n"},
        {"2114", "The Server service is not started.\r\n\r\n"},
        {"2138", "The network is not present or has not been started.\r\n"},
        {"2182",
         "The requested service has already been started.\r\nMore help is available by "
         "typing NET HELPMSG %1.\r\n"},
        {"2221", "The user name could not be found.\r\n"},
        {"2250", "This network connection does not exist.\r\n"},
        {"2999", "Network message 2999: the last code of the network range.\r\n"},
    };
    // Holds both ends of the range, 12000 and 12171; the neighbours 11999 and 12172 are in the
    // system table.
    json wininet = {
        {"12000", "Internet message 12000: the first code of the Internet range.\r\n"},
        {"12002", "The operation timed out.\r\n"},
        {"12007", "The server name or address could not be resolved.\r\n"},
        {"12029", "A connection with the server could not be established.\r\n"},
        {"12171", "Internet message 12171: the last code of the Internet range.\r\n"},
    };
    // The library names here are spelled as in the "libraries" part of Description; keep the two
    // in step.
    return {{"system", system}, {"netmsg.dll", netmsg}, {"Wininet.dll", wininet}};
}

json DemoMachine::Description() {
    // Groups and computers stand between the users, and children are enumerated in stored order,
    // so a caller that wants accounts has to test the class of each child.
    json sales = json::array({
        User("alice", "Alice Archer", kSalesSid, 1001),
        Other("Group", "Sales Staff"),
        User("bob", "Bob Baker", kSalesSid, 1002),
        Other("Computer", "HOST1"),
        User("carol", "Carol Chen", kSalesSid, 1003),
        User("dave", "Dave Dalton", kSalesSid, 1004),
        Other("Group", "Domain Admins"),
        User("erin", "Erin Evans", kSalesSid, 1005),
        User("frank", "Frank Foster", kSalesSid, 1006),
        Other("Computer", "SALES-PC2"),
        User("grace", "Grace Green", kSalesSid, 1007),
        User("heidi", "Heidi Hart", kSalesSid, 1008),
        User("Administrator", "", kSalesSid, 500),
    });
    // niaj (1105) has no quota entry on any drive, like dave in SALES.
    json engineering = json::array({
        Other("Group", "Engineers"),
        User("judy", "Judy Jones", kEngineeringSid, 1101),
        User("ken", "Ken Kato", kEngineeringSid, 1102),
        Other("Computer", "BUILD01"),
        User("leo", "Leo Lambert", kEngineeringSid, 1103),
        User("mallory", "Mallory Moss", kEngineeringSid, 1104),
        User("niaj", "Niaj Nair", kEngineeringSid, 1105),
        User("olivia", "Olivia Olsen", kEngineeringSid, 1106),
    });
    // Account numbers repeat across domains: 1001 is backup here and alice in SALES, and 500 is an
    // Administrator in both. Only the whole SID tells them apart. Guest has no quota entry.
    json host = json::array({
        User("Administrator", "", kHostSid, 500),
        Other("Group", "Administrators"),
        User("Guest", "", kHostSid, 501),
        User("backup", "Backup Operator", kHostSid, 1001),
        Other("Group", "Users"),
        User("svc_sql", "SQL Server Service", kHostSid, 1002),
    });
    // The order matters, because grace's entry is changed by index further down. Counting from 0
    // the list runs alice, bob, carol, erin, frank, grace, which makes hers number 5; dave has
    // only a comment and takes no place. An entry inserted before hers means changing that index
    // too. The amounts cover the borders: judy at 95 MB lies between her threshold of 90 and limit
    // of 100, and olivia's 10 MB equal her limit.
    json entriesC = json::array({
        Entry(kSalesSid, 1001, 50 * kMB, 100 * kMB, 90 * kMB),   // alice: well under
        Entry(kSalesSid, 1002, 150 * kMB, 100 * kMB, 90 * kMB),  // bob: over the limit
        Entry(kSalesSid, 1003, 2 * kGB, -1, -1),                 // carol: no limit
        // dave: no entry at all
        Entry(kSalesSid, 1005, 10 * kMB, 100 * kMB, 90 * kMB, 2),        // erin: deleted
        Entry(kSalesSid, 1006, 20 * kMB, 100 * kMB, 90 * kMB, 3),        // frank: invalid
        Entry(kSalesSid, 1007, 30 * kMB, 100 * kMB, 90 * kMB, 5),        // grace: unresolved
        Entry(kSalesSid, 1008, 1.5 * kGB, 2 * kGB, 1.8 * kGB),           // heidi
        Entry(kSalesSid, 500, 300 * kMB, 500 * kMB, 450 * kMB),          // SALES\Administrator
        Entry(kEngineeringSid, 1101, 95 * kMB, 100 * kMB, 90 * kMB),     // judy: past warning
        Entry(kEngineeringSid, 1102, 0, 100 * kMB, 90 * kMB),            // ken: nothing used
        Entry(kEngineeringSid, 1103, 1 * kMB, 3 * kMB, 2 * kMB),         // leo: a third
        Entry(kEngineeringSid, 1104, 20 * kMB, 100 * kMB, 90 * kMB, 1),  // mallory: unavailable
        Entry(kEngineeringSid, 1106, 10 * kMB, 10 * kMB, 9 * kMB),       // olivia: exactly full
        Entry(kHostSid, 500, 5 * kGB, -1, -1),                           // HOST1\Administrator
        Entry(kHostSid, 1001, 700 * kMB, 1 * kGB, 900 * kMB),            // backup
        Entry(kHostSid, 1002, 120 * kMB, 100 * kMB, 90 * kMB),           // svc_sql: over
    });
    // An entry whose SID belongs to no account: a removed user's files.
    entriesC.push_back({{"sid", Sid(kSalesSid, 1999)},
                        {"status", 2},
                        {"used", 40 * kMB},
                        {"limit", 100 * kMB},
                        {"threshold", 90 * kMB}});
    // grace's name was never resolved, so the entry carries none.
    entriesC[5]["logonName"] = "";

    // The NTFS drives cover the three known quota states: c is enforced (2), d disabled (0) and g
    // tracked (1). Drive d still has an entry although its quotas are off, and leaves out its
    // default limits and log flags, so their values are up to the reader of the description. Drive
    // g is marked as not writable, e has a file system but no volume part, and f has an error code
    // in place of a file system.
    json drives = json::array({
        {{"letter", "c"},
         {"label", "SYSTEM"},
         {"kind", "fixed"},
         {"fileSystem", "NTFS"},
         {"volume",
          {{"quotaState", 2},
           {"defaultLimit", 100 * kMB},
           {"defaultThreshold", 90 * kMB},
           {"logLimit", true},
           {"logThreshold", false},
           {"nameResolution", 1},
           {"entries", entriesC}}}},
        {{"letter", "d"},
         {"label", "DATA"},
         {"kind", "fixed"},
         {"fileSystem", "NTFS"},
         {"volume",
          {{"quotaState", 0},
           {"entries", json::array({Entry(kSalesSid, 1001, 5 * kGB, -1, -1)})}}}},
        {{"letter", "e"}, {"label", "USB"}, {"kind", "removable"}, {"fileSystem", "FAT32"}},
        {{"letter", "f"}, {"label", ""}, {"kind", "removable"}, {"error", ErrorCodes::kNotReady}},
        {{"letter", "g"},
         {"label", "ARCHIVE"},
         {"kind", "fixed"},
         {"fileSystem", "NTFS"},
         {"volume",
          {{"quotaState", 1},
           {"defaultLimit", 1 * kGB},
           {"defaultThreshold", 900 * kMB},
           {"writable", false},
           {"entries", json::array({Entry(kSalesSid, 1001, 100 * kMB, 1 * kGB, 900 * kMB),
                                    Entry(kSalesSid, 1002, 200 * kMB, 1 * kGB, 900 * kMB)})}}}},
    });

    // The network list and the scopes differ: HOME is in the network without a scope, and HOST1 is
    // a scope without being in the network list. The fault list is an explicit empty array, since
    // an empty brace pair would not say which JSON type is meant.
    return {
        {"format", "stavrel-machine"},
        {"version", 1},
        {"computer",
         {{"name", "HOST1"}, {"domain", "SALES"}, {"currentDrive", "c"}, {"codePage", "UTF-8"}}},
        {"network", json::array({{{"class", "Domain"}, {"name", "SALES"}},
                                 {{"class", "Domain"}, {"name", "ENGINEERING"}},
                                 {{"class", "Workgroup"}, {"name", "HOME"}}})},
        {"scopes", json::array({{{"name", "SALES"}, {"children", sales}},
                                {{"name", "ENGINEERING"}, {"children", engineering}},
                                {{"name", "HOST1"}, {"children", host}}})},
        {"drives", drives},
        {"messages", Messages()},
        {"libraries", {{"netmsg.dll", true}, {"Wininet.dll", true}}},
        {"faults", json::array()}};
}

// Accepts zero users, which gives an empty scope. User i gets name, SID and sizes by fixed rules,
// so the same arguments lead to the same accounts and entries.
MachineContent DemoMachine::Generated(int32_t users, int32_t withEntries) {
    // More entries than users cannot be placed, because the loop below gives each user at most
    // one.
    if (users < 0 || withEntries < 0 || withEntries > users) {
        throw PlatformError(ErrorCodes::kInvalidParameter,
                            "a generated machine needs 0 <= entries <= users");
    }
    // Start from a small description so the fixed parts (messages, defaults) are read the one
    // way; the bulk is appended directly.
    json base = {
        {"format", "stavrel-machine"},
        {"version", 1},
        {"computer", {{"name", "GENHOST"}, {"domain", "GENERATED"}, {"currentDrive", "c"}}},
        {"network", json::array({{{"class", "Domain"}, {"name", "GENERATED"}}})},
        {"scopes", json::array({{{"name", "GENERATED"}, {"children", json::array()}}})},
        {"drives", json::array({{{"letter", "c"},
                                 {"label", "SYSTEM"},
                                 {"fileSystem", "NTFS"},
                                 {"volume",
                                  {{"quotaState", 2},
                                   {"defaultLimit", 100 * kMB},
                                   {"defaultThreshold", 90 * kMB}}}}})},
        {"messages", Messages()}};
    MachineContent content = MachineDescription::Read(base);
    // The description above has exactly one scope and one drive, so front() is GENERATED and drive
    // c. Both references point into content, so no scope or drive may be added while they are in
    // use.
    MachineContent::Scope& scope = content.scopes.front();
    std::vector<MachineContent::Entry>& entries = content.drives.front().entries;
    scope.children.reserve(static_cast<size_t>(users));
    entries.reserve(static_cast<size_t>(withEntries));
    const std::string prefix = MachineDescription::DomainSidPrefix(scope.name) + "-";
    // Large enough for the longest name: "user", ten digits and the terminating NUL take 15 bytes.
    // Numbers are padded to six digits, so from user1000000 on the names grow longer and no longer
    // sort as text in numeric order.
    char name[32];
    int64_t placed = 0;
    for (int32_t i = 0; i < users; ++i) {
        std::snprintf(name, sizeof name, "user%06d", i + 1);
        MachineContent::Child child;
        child.className = "User";
        child.name = name;
        // Derived from the scope and the name, so the name has to be set first.
        child.guid = MachineDescription::DerivedGuid(scope.name, child.name);
        // Repeats the scope's name from the description above, as the logon name further down
        // does; a change of that name must be made in all these places.
        child.adsPath = "WinNT://GENERATED/" + child.name;
        child.fullName = "Generated User " + std::to_string(i + 1);
        // Numbers start at 1000, so user000001 gets the SID ending in "-1000".
        child.sid = prefix + std::to_string(1000 + i);
        // Bresenham's spread: `withEntries` of the `users` accounts, evenly apart.
        int64_t due = (static_cast<int64_t>(i) + 1) * withEntries / std::max(users, 1);
        // One entry per step is enough, because with no more entries than users the due count
        // grows by at most 1 each time. With 5 users and 2 entries it runs 0, 0, 1, 1, 2, so
        // user000003 and user000005 get one; the last step always reaches the full number.
        if (due > placed) {
            ++placed;
            MachineContent::Entry entry;
            // The size is taken before the entry is added, so ids run 256, 257, 258 in the order
            // of the entries.
            entry.id = 256 + static_cast<int32_t>(entries.size());
            entry.sid = child.sid;
            entry.logonName = "GENERATED\\" + child.name;
            // Goes by the number of entries so far, not by the user, so the three kinds take turns
            // however thinly the entries are spread.
            switch (entries.size() % 3) {
                case 0:  // well under the limit
                    // Gives 0 to 89 MB, below the threshold of 90 as well as the limit.
                    entry.used = static_cast<double>(i % 90) * kMB;
                    entry.limit = 100 * kMB;
                    entry.threshold = 90 * kMB;
                    break;
                case 1:  // over it
                    // Gives 101 to 150 MB, so even the smallest is past the limit of 100.
                    entry.used = (101 + static_cast<double>(i % 50)) * kMB;
                    entry.limit = 100 * kMB;
                    entry.threshold = 90 * kMB;
                    break;
                default:  // no limit
                    entry.used = static_cast<double>(i % 500) * kMB;
                    entry.limit = -1;
                    entry.threshold = -1;
                    break;
            }
            entries.push_back(std::move(entry));
        }
        // The child is moved only now because the entry above copies its SID and name.
        scope.children.push_back(std::move(child));
    }
    return content;
}
