// The JSON description: round trips, defaults, and errors that name the place.
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/PlatformTestSupport.h"
#include "platform/machine/Machine.h"
#include "testing/TempMachine.h"

using namespace platform_test;
using nlohmann::json;

// Compares the exports and not the files, whose bytes may differ even when both hold the same
// machine.
TEST(MachineJson, DemoExportCreatesTheSameMachine) {
    TempDir dir;
    Machine::CreateDemo(dir / "a.db");
    json first = Machine::Open(dir / "a.db")->Export();
    Machine::CreateFromJson(dir / "b.db", first);
    EXPECT_EQ(Machine::Open(dir / "b.db")->Export(), first);
}

TEST(MachineJson, ExportFillsInTheDefaults) {
    // Gives little more than the fields that have no default, and writes some values in unusual
    // case ("Q", "ntfs", "s-1-5-...") to show how they come back.
    json description = json::parse(R"({
      "format": "stavrel-machine", "version": 1,
      "computer": {"name": "PC"},
      "scopes": [{"name": "PC", "children": [
        {"class": "User", "name": "ann"}, {"class": "Group", "name": "Users"}]}],
      "drives": [{"letter": "Q", "fileSystem": "ntfs",
                  "volume": {"entries": [{"sid": "s-1-5-21-1-2-3-1001"}]}},
                 {"letter": "r"}]
    })");
    TempMachine temp(description);
    json out = temp.Export();

    // With no currentDrive given, a drive that exists is chosen: Q, returned in lower case.
    EXPECT_EQ(
        out["computer"],
        json::parse(R"({"name": "PC", "domain": "", "currentDrive": "q", "codePage": "UTF-8"})"));
    EXPECT_EQ(out["network"], json::array());
    const json& ann = out["scopes"][0]["children"][0];
    EXPECT_EQ(ann["adsPath"], "WinNT://PC/ann");
    EXPECT_EQ(ann["fullName"], "");
    // A GUID is made up for an account that has none. Its text has 38 characters: 32 hex digits, 4
    // hyphens and 2 braces.
    EXPECT_EQ(ann["guid"].get<std::string>().size(), 38u);
    // The SID is made up too, so only its start can be checked. rfind with position 0 looks at the
    // beginning alone and returns 0 when the text starts that way.
    EXPECT_EQ(ann["sid"].get<std::string>().rfind("S-1-5-21-", 0), 0u);
    const json& group = out["scopes"][0]["children"][1];
    // Only users have a SID. A group gets none here, and a description that gives it one is
    // refused.
    EXPECT_FALSE(group.contains("sid"));
    EXPECT_EQ(group["adsPath"], "WinNT://PC/Users");

    const json& q = out["drives"][0];
    EXPECT_EQ(q["letter"], "q");
    EXPECT_EQ(q["kind"], "fixed");
    EXPECT_EQ(q["label"], "");
    const json& v = q["volume"];
    EXPECT_EQ(v["quotaState"], 0);
    // A limit of -1 stands for no limit, and an entry's own limit and threshold have the same
    // default.
    EXPECT_EQ(v["defaultLimit"], -1);
    EXPECT_EQ(v["defaultThreshold"], -1);
    EXPECT_EQ(v["writable"], true);
    // The first entry without an ID gets 256, and the SID comes back with a capital S.
    EXPECT_EQ(v["entries"][0], json::parse(R"({"id": 256, "sid": "S-1-5-21-1-2-3-1001",
        "logonName": "", "status": 0, "used": 0, "limit": -1, "threshold": -1})"));
    // A drive described without a volume stays without one and gets no default volume.
    EXPECT_FALSE(out["drives"][1].contains("volume"));
    EXPECT_EQ(out["libraries"], json::parse(R"({"netmsg.dll": true, "Wininet.dll": true})"));
    EXPECT_EQ(out["faults"], json::array());

    // The export is a description that reads back to itself.
    TempMachine again(out);
    // Once the defaults are filled in, another round trip adds nothing: the export of the export
    // is equal to it.
    EXPECT_EQ(again.Export(), out);
}

// A negative warning level that a put stored reads back from the file's description.
TEST(MachineJson, NegativeThresholdSurvivesExportAndImport) {
    // -1 is the default that stands for no threshold, so other negative values must not be folded
    // into it. Here the threshold is -5 MB (-5242880) under a limit of 100 MB (104857600).
    json description = MinimalDescription();
    description["drives"][0]["volume"]["entries"] =
        json::parse(R"([{"sid": "S-1-5-21-1-2-3-1001", "limit": 104857600}])");
    TempMachine temp(description);
    // The put addresses the entry by its rowId, a different field from the ID that the description
    // shows.
    temp.machine().SetEntryThreshold(temp.machine().Entries("c").at(0).rowId, -5242880);
    const json out = temp.Export();
    EXPECT_EQ(out["drives"][0]["volume"]["entries"][0]["threshold"], -5242880);
    TempMachine again(out);
    EXPECT_EQ(again.Export(), out);
}

// The middle entry claims 257 itself. The first, without an ID, gets 256, and the third must step
// over the claimed number to 258. An ID given by hand is never handed out again, wherever it
// stands in the list.
TEST(MachineJson, EntryTakesItsAccountsLogonNameAndTheNextFreeIds) {
    json description = MinimalDescription();
    description["scopes"][0]["children"] =
        json::parse(R"([{"class": "User", "name": "ann", "sid": "S-1-5-21-7-7-7-1001"}])");
    description["drives"][0]["volume"]["entries"] = json::parse(R"([
        {"sid": "S-1-5-21-7-7-7-1001"}, {"id": 257, "sid": "S-1-5-21-7-7-7-1002"},
        {"sid": "S-1-5-21-7-7-7-1003"}])");
    TempMachine temp(description);
    std::vector<QuotaEntry> entries = temp.machine().Entries("c");
    // Stops the test on a wrong count, as the lines below index the vector.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, 256);
    // The entry gave only a SID. The name comes from the account with that SID, as its scope and
    // its name joined by a backslash.
    EXPECT_EQ(entries[0].logonName, "SALES\\ann");
    EXPECT_EQ(entries[1].id, 257);
    EXPECT_EQ(entries[2].id, 258);
}

struct JsonErrorCase {
    const char* text;
    const char* message;  // the start of the error's text
};

class MachineJsonError : public ::testing::TestWithParam<JsonErrorCase> {};

TEST_P(MachineJsonError, NamesThePlaceAndLeavesNoFile) {
    TempDir dir;
    std::string message;
    try {
        // Parsing and creating share one try block, so the table can mix syntax errors, found by
        // ParseJson, with errors in the fields, found by CreateFromJson.
        Machine::CreateFromJson(dir / "m.db", Machine::ParseJson(GetParam().text));
        ADD_FAILURE() << "accepted";
    } catch (const JsonError& error) {
        message = error.what();
        // Syntax and field errors carry the same code, 13, so only the text tells them apart.
        EXPECT_EQ(error.code(), 13);
    }
    // The message must begin with the expected text, because the place comes first. The rest of
    // the message is free to change.
    EXPECT_EQ(message.rfind(GetParam().message, 0), 0u) << message;
    // A refused description must not leave a half-made database behind.
    EXPECT_EQ(dir.Listing(), "");
}

// The fields every valid description needs, without braces or a trailing comma. A row puts R"({)"
// before it and its own fields after it, and the compiler joins the adjacent literals. The spaces
// around the name are needed, since directly after a quote it would be read as a literal suffix.
#define STAVREL_HEAD R"("format": "stavrel-machine", "version": 1, "computer": {"name": "PC"})"

INSTANTIATE_TEST_SUITE_P(
    Machine, MachineJsonError,
    ::testing::Values(
        JsonErrorCase{"{\n  \"format\": \"stavrel-machine\",\n  \"version\": 1,,\n}",
                      "JSON syntax error at line 3, column 16"},
        JsonErrorCase{"[1, 2", "JSON syntax error at line 1, column 6"},
        JsonErrorCase{"[]", "the description: must be an object"},
        JsonErrorCase{R"({"version": 1, "computer": {"name": "PC"}})", "format: missing"},
        JsonErrorCase{R"({"format": "x", "version": 1, "computer": {"name": "PC"}})",
                      "format: must be \"stavrel-machine\""},
        JsonErrorCase{R"({"format": "stavrel-machine", "version": 2, "computer": {"name": "PC"}})",
                      "version: this program reads descriptions of version 1"},
        JsonErrorCase{R"({"format": "stavrel-machine", "version": 1})", "computer: missing"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "colour": 1})", "colour: unknown field"},
        JsonErrorCase{R"({"format": "stavrel-machine", "version": 1, "computer": {"name": ""}})",
                      "computer.name: must not be empty"},
        JsonErrorCase{R"({"format": "stavrel-machine", "version": 1, "computer": {"name": 5}})",
                      "computer.name: must be a text"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "scopes": [{"name": "A", "children": [
                        {"class": "User", "name": "a"}, {"name": "b"}]}]})",
                      "scopes[0].children[1].class: missing"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "scopes": [{"name": "A", "children": [
                        {"class": "Group", "name": "g", "sid": "S-1-5-21-1-2-3-4"}]}]})",
                      "scopes[0].children[0].sid: only users have this field"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "scopes": [{"name": "A", "children": [
                        {"class": "User", "name": "a", "sid": "S-1-5-21-1"},
                        {"class": "User", "name": "b", "sid": "s-1-5-21-1"}]}]})",
                      "scopes[0].children[1].sid: a second account with this SID"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "scopes": [{"name": "A"}, {"name": "a"}]})",
                      "scopes[1].name: a second scope of this name"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "scopes": [{"name": "A", "children": [
                        {"class": "User", "name": "x", "guid": "nope"}]}]})",
                      "scopes[0].children[0].guid: must have the form"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "drives": [{"letter": "c"}, {"letter": "cd"}]})",
                      "drives[1].letter: must be one letter"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "drives": [{"letter": "c"}, {"letter": "C"}]})",
                      "drives[1].letter: a second drive with this letter"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "drives": [{"letter": "c", "kind": "tape"}]})",
                      "drives[0].kind: must be fixed, removable, cd or network"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "drives": [{"letter": "c", "fileSystem": "FAT32",
                        "volume": {}}]})",
                      "drives[0].volume: only an NTFS drive has a quota volume"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "drives": [{"letter": "a"}, {"letter": "b"},
                        {"letter": "c", "fileSystem": "NTFS", "volume": {"quotaState": "2"}}]})",
                      "drives[2].volume.quotaState: must be an integer"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "drives": [{"letter": "c", "fileSystem": "NTFS",
                        "volume": {"quotaState": 3}}]})",
                      "drives[0].volume.quotaState: must be between 0 and 2"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "drives": [{"letter": "c", "fileSystem": "NTFS",
                        "volume": {"entries": [{"sid": "S-1-5-21-1-2-3-1001", "used": -2}]}}]})",
                      "drives[0].volume.entries[0].used: must be a number of bytes, not negative"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "drives": [{"letter": "c", "fileSystem": "NTFS",
                        "volume": {"entries": [{"id": 1}]}}]})",
                      "drives[0].volume.entries[0].sid: missing"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "drives": [{"letter": "c", "fileSystem": "NTFS",
                        "volume": {"entries": [{"sid": "alice"}]}}]})",
                      "drives[0].volume.entries[0].sid: must be a SID text"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "drives": [{"letter": "c", "fileSystem": "NTFS",
                        "volume": {"entries": [{"sid": "S-1-5-9", "status": 6}]}}]})",
                      "drives[0].volume.entries[0].status: must be between 0 and 5"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "drives": [{"letter": "c", "fileSystem": "NTFS",
                        "volume": {"entries": [{"sid": "S-1-5-9", "id": 300},
                                               {"sid": "S-1-5-8", "id": 300}]}}]})",
                      "drives[0].volume.entries[1].id: a second entry with this ID"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "drives": [{"letter": "c", "error": 0}]})",
                      "drives[0].error: must be a Win32 error code, not 0"},
        JsonErrorCase{R"({"format": "stavrel-machine", "version": 1,
                        "computer": {"name": "PC", "currentDrive": "z"}, "drives": [{"letter": "c"}]})",
                      "computer.currentDrive: no drive has this letter"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "messages": {"system": {"x1": "t"}}})",
                      "messages.system.x1: the code must be a decimal number"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "messages": {"system": {"5": 5}}})",
                      "messages.system.5: must be a text"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "messages": {"kernel32.dll": {}}})",
                      "messages.kernel32.dll: unknown field"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "libraries": {"netmsg.dll": "yes"}})",
                      "libraries.netmsg.dll: must be true or false"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "faults": [{"operation": "Explode", "code": 5}]})",
                      "faults[0].operation: no operation of this name can fail"},
        JsonErrorCase{R"({)" STAVREL_HEAD R"(, "faults": [{"operation": "FindUser"}]})",
                      "faults[0].code: missing"}));

TEST(MachineJson, CommentsAreAllowed) {
    // Standard JSON has no comments and nlohmann::json rejects them by default, so ParseJson has
    // to allow both kinds.
    json description = Machine::ParseJson(
        "{ // the computer\n \"format\": \"stavrel-machine\", \"version\": 1,\n"
        " /* name */ \"computer\": {\"name\": \"PC\"} }");
    EXPECT_EQ(description["computer"]["name"], "PC");
}

TEST(MachineJson, BadImportChangesNothing) {
    TempMachine temp;
    json before = temp.Export();
    json bad = before;
    // 9 is outside the range 0 to 5. The bad value sits in the fourth entry of the first drive,
    // behind plenty of valid data, so an import that wrote as it went would leave traces.
    bad["drives"][0]["volume"]["entries"][3]["status"] = 9;
    EXPECT_EQ(FailureCode([&] { temp.machine().Import(bad); }), 13);
    EXPECT_EQ(temp.Export(), before);

    // A good import replaces the machine and does not merge into it: the entries on C and the
    // whole drive D are gone afterwards.
    temp.machine().Import(MinimalDescription());
    EXPECT_EQ(temp.machine().Entries("c").size(), 0u);
    EXPECT_FALSE(temp.machine().Drive("d").has_value());
}

TEST(MachineJson, GeneratedMachineMatchesItsDescription) {
    TempDir dir;
    // The two numbers are the accounts in the directory, 1000, and the quota entries on drive C,
    // 300.
    Machine::CreateGenerated(dir / "g.db", 1000, 300);
    auto machine = Machine::Open(dir / "g.db");
    EXPECT_EQ(machine->Export(), Machine::GeneratedDescription(1000, 300));
    EXPECT_EQ(machine->ComputerName(), "GENHOST");
    EXPECT_EQ(machine->DomainName(), "GENERATED");

    int children = 0;
    // The comma expression counts the child and then returns true, which keeps the walk going. The
    // scope is found although its name is given in lower case.
    machine->ForEachChild("generated", [&](const DirectoryObject&) { return ++children, true; });
    EXPECT_EQ(children, 1000);
    // Each entry falls into one of three groups, and 300 entries must split evenly into 100 each.
    // The loop tests for a negative limit first, because any usage is greater than -1 and an
    // unlimited entry would otherwise count as over its limit.
    int ok = 0, over = 0, unlimited = 0;
    std::set<std::string> sids;
    for (const QuotaEntry& e : machine->Entries("c")) {
        // A repeated SID would collapse in the set, so its size of 300 shows that no account has
        // two entries.
        sids.insert(e.sid);
        EXPECT_TRUE(machine->FindAccountBySid(e.sid).has_value()) << e.sid;
        (e.limit < 0 ? unlimited : e.used > e.limit ? over : ok) += 1;
    }
    EXPECT_EQ(sids.size(), 300u);
    EXPECT_EQ(ok, 100);
    EXPECT_EQ(over, 100);
    EXPECT_EQ(unlimited, 100);
    // Each entry needs an account of its own, so 6 entries for 5 accounts are refused with 87.
    EXPECT_EQ(FailureCode([&] { Machine::CreateGenerated(dir / "h.db", 5, 6); }), 87);
}

TEST(MachineJson, DemoMachineHoldsTheInterestingCases) {
    TempMachine temp;
    Machine& m = temp.machine();
    EXPECT_EQ(m.ComputerName(), "HOST1");
    EXPECT_EQ(m.DomainName(), "SALES");
    EXPECT_EQ(m.CurrentDrive(), "c");

    std::vector<std::string> network;
    // Collected in the order the machine gives them. The comparison is between vectors, so that
    // order is checked too.
    for (const auto& object : m.Namespace()) {
        network.push_back(object.className + ":" + object.name);
    }
    EXPECT_EQ(network,
              (std::vector<std::string>{"Domain:SALES", "Domain:ENGINEERING", "Workgroup:HOME"}));

    int users = 0;
    std::set<std::string> classes;
    for (const char* scope : {"SALES", "ENGINEERING", "HOST1"}) {
        m.ForEachChild(scope, [&](const DirectoryObject& object) {
            classes.insert(object.className);
            // The comparison gives 0 or 1, so only users are counted, while the set gathers the
            // classes of all children.
            users += object.className == "User";
            return true;
        });
    }
    EXPECT_GE(users, 18);
    EXPECT_LE(users, 22);
    EXPECT_EQ(classes, (std::set<std::string>{"Computer", "Group", "User"}));

    auto entry = [&](const std::string& sid) { return m.FindEntryBySid("c", sid); };
    // Alice is under her limit, Bob over his, Carol has none, and Dave has no entry at all. Other
    // tests rely on these roles: the fault table adds an entry for Dave and expects FindUser to
    // fail with 2 for him.
    EXPECT_LT(entry(kAliceSid)->used, entry(kAliceSid)->limit);
    EXPECT_GT(entry(kBobSid)->used, entry(kBobSid)->limit);
    EXPECT_EQ(entry(kCarolSid)->limit, -1);
    EXPECT_FALSE(entry(kDaveSid).has_value());
    std::set<int32_t> statuses;
    for (const QuotaEntry& e : m.Entries("c")) {
        statuses.insert(e.accountStatus);
    }
    // Status 4 does not occur in the demo, although a description may use any value from 0 to 5.
    EXPECT_EQ(statuses, (std::set<int32_t>{0, 1, 2, 3, 5}));
    // The opposite of Dave: an entry whose SID belongs to no account in the directory.
    EXPECT_FALSE(m.FindAccountBySid(kOrphanSid).has_value());
    EXPECT_TRUE(entry(kOrphanSid).has_value());

    // Dereferences the result without a check, so it may be called only for letters the demo has.
    auto drive = [&](const char* letter) { return *m.Drive(letter); };
    EXPECT_EQ(drive("c").label, "SYSTEM");
    EXPECT_EQ(m.Volume("c").quotaState, 2);
    EXPECT_EQ(drive("d").label, "DATA");
    EXPECT_EQ(m.Volume("d").quotaState, 0);
    EXPECT_EQ(drive("e").fileSystem, "FAT32");
    EXPECT_EQ(drive("f").queryError, 21);
    EXPECT_EQ(drive("f").kind, "removable");
    EXPECT_FALSE(m.Volume("g").writable);

    // Includes the neighbours of the ranges tested below: 2099 and 3000 lie just outside 2100 to
    // 2999, and 11999 and 12172 just outside 12000 to 12171. These four must come from the system
    // table.
    for (int32_t code : {2,   3,   5,   6,   13,   21,   50,   53,   87,    112,
                         122, 126, 183, 317, 1117, 1332, 2099, 3000, 11999, 12172}) {
        EXPECT_TRUE(m.Message("system", code).has_value()) << code;
    }
    for (int32_t code : {2100, 2999}) {
        EXPECT_TRUE(m.Message("netmsg.dll", code).has_value()) << code;
    }
    for (int32_t code : {12000, 12171}) {
        EXPECT_TRUE(m.Message("Wininet.dll", code).has_value()) << code;
    }
    int doubled = 0;
    // Kept in a named variable because items() refers to the JSON it is called on. Looping
    // straight over the result of Export() could leave it pointing into a destroyed temporary.
    const json exported = temp.Export();
    for (const auto& [table, texts] : exported["messages"].items()) {
        for (const auto& [code, text] : texts.items()) {
            std::string t = text.get<std::string>();
            // Needs a text of at least two characters: for a shorter one the unsigned subtraction
            // wraps and substr throws.
            EXPECT_EQ(t.substr(t.size() - 2), "\r\n") << table << " " << code;
            // The size check comes first for the same reason, so a text shorter than four
            // characters counts as not doubled.
            doubled += t.size() >= 4 && t.substr(t.size() - 4) == "\r\n\r\n";
        }
    }
    // Exactly one message in the demo ends with two line breaks in place of one.
    EXPECT_EQ(doubled, 1);
}
