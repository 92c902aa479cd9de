/*
 * Builds collections of user records from described machines and checks which accounts become
 * records, what their figures are and which failures stop the build. A test describes accounts,
 * quota entries and faults with QuotaMachineBuilder, turns that into a TempMachine and then calls
 * Init with a scope and a drive. Init walks the children of the scope, looks up the quota of each
 * user on the volume and appends a record under the next USR_ key. The machine has to exist before
 * Init runs, because the accounts and quotas are read from it. The last group of tests fetches,
 * changes and clears the finished records.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatformError.h"
#include "platform/runtime/RuntimeError.h"
#include "testing/TempMachine.h"
#include "users/QuotaMachineBuilder.h"
#include "users/colUsers.h"

namespace {

// The expected numbers of one record, with amounts in whole megabytes. The order is used, limit,
// warning level, share, status text, ID and status number, so the amount used comes first here
// although clsUsers::Init takes the limit first. Rows written as {50, 100, 90, ...} depend on this
// order.
struct Figures {
    int32_t amountUsed;
    int32_t quotaLimit;
    int32_t warningLevel;
    float percentUsed;
    std::string status;
    int32_t id;
    int32_t statusEnum;
};

// The share is compared exactly, without a tolerance, so an expected value that is not a round
// number has to be computed in double and then narrowed to float, as the row "third" does.
void ExpectFigures(const clsUsers& record, const Figures& want) {
    EXPECT_EQ(record.AmountUsed(), want.amountUsed);
    EXPECT_EQ(record.QuotaLimit(), want.quotaLimit);
    EXPECT_EQ(record.WarningLevel(), want.warningLevel);
    EXPECT_EQ(record.PercentUsed(), want.percentUsed);
    EXPECT_EQ(record.Status(), want.status);
    EXPECT_EQ(record.ID(), want.id);
    EXPECT_EQ(record.StatusEnum(), want.statusEnum);
}

// What an account gets when no entry is found for it. The status number 4 tells it apart from an
// entry without a limit, which has the same "UNKNOWN" text but keeps the number stored in the
// entry.
const Figures kNoEntry{0, 0, 0, 0.0f, "UNKNOWN", 0, 4};

// Collects the names by iterating, so a comparison with a list checks the order and the number of
// records at once.
std::vector<std::string> Names(const colUsers& users) {
    std::vector<std::string> names;
    for (const colUsers::Record& record : users) {
        names.push_back(record->Name().Text());
    }
    return names;
}

// Returns the code of the PlatformError that ended Init, or 0 when Init finished. A different
// exception, such as a RuntimeError, is not caught and fails the test. The collection comes in by
// reference so that the caller can still look at the records added before the failure.
int32_t CodeOfInit(colUsers& users, const std::string& scope, const std::string& drive) {
    try {
        users.Init(scope, drive);
    } catch (const PlatformError& error) {
        return error.code();
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Which children become records, and under which keys.

TEST(colUsersBuild, TakesEveryUserClassSpellingInDirectoryOrder) {
    // Groups and computers stand between the users to show that they take no number: carol is the
    // sixth child of the scope but becomes USR_3.
    QuotaMachineBuilder b;
    b.User("alice", "user")
        .Child("Group", "Sales Staff")
        .User("bob", "User")
        .Child("Computer", "HOST1")
        .Child("group", "User")  // a group that is merely named like the class
        .User("carol", "USER")
        .Child("Computer", "WKS1")
        .Entry("alice", 10 * kMB, 100 * kMB, 90 * kMB);
    TempMachine machine(b.Json());

    colUsers users;
    users.Init("SALES", "c:");

    ASSERT_EQ(users.Count(), 3);
    EXPECT_EQ(Names(users), (std::vector<std::string>{"alice", "bob", "carol"}));
    int n = 0;
    for (auto it = users.begin(); it != users.end(); ++it) {
        ++n;
        const clsUsers& record = **it;
        const std::string key = "USR_" + std::to_string(n);
        SCOPED_TRACE(key);
        EXPECT_EQ(it.key(), key);
        EXPECT_EQ(record.Index(), key);
        // Compares addresses: the key has to lead to the very object the iterator is on, not to an
        // equal one.
        EXPECT_EQ(users.Item(key).get(), &record);
        EXPECT_TRUE(record.DomainName().IsText());
        EXPECT_EQ(record.DomainName().Text(), "SALES");
        EXPECT_EQ(record.LogonName(), "SALES\\" + record.Name().Text());
        EXPECT_EQ(record.ADsPath().Text(), "WinNT://SALES/" + record.Name().Text());
        EXPECT_TRUE(record.Guid().IsText());
        // The builder numbers its GUIDs by users added, leaving out other children, so the GUID
        // number equals the record number.
        EXPECT_EQ(record.Guid().Text(), QuotaMachineBuilder::GuidFor(n));
    }
}

TEST(colUsersBuild, AccountWithoutEntryStillTakesItsNumber) {
    QuotaMachineBuilder b;
    b.User("alice")
        .User("bob")
        .User("carol")
        .Entry("alice", 50 * kMB, 100 * kMB, 90 * kMB, 300, 0)
        .Entry("carol", 20 * kMB, 40 * kMB, 30 * kMB, 302, 5);
    TempMachine machine(b.Json());

    colUsers users;
    users.Init("SALES", "c:");

    ASSERT_EQ(users.Count(), 3);
    // 50 of 100 megabytes gives a share of 50 percent, and the amount used is within the limit, so
    // the status is "OK".
    ExpectFigures(*users.Item("USR_1"), {50, 100, 90, 50.0f, "OK", 300, 0});
    // bob has no entry: the figures of alice before him must not leak into his record.
    EXPECT_EQ(users.Item("USR_2")->Name().Text(), "bob");
    ExpectFigures(*users.Item("USR_2"), kNoEntry);
    EXPECT_EQ(users.Item("USR_2")->LogonName(), "SALES\\bob");
    // The status number 5 is passed on from the entry, while the text "OK" follows from 20
    // megabytes used against a limit of 40.
    ExpectFigures(*users.Item("USR_3"), {20, 40, 30, 50.0f, "OK", 302, 5});
}

TEST(colUsersBuild, ScopeNameIsMatchedIgnoringCaseAndKeptAsGiven) {
    QuotaMachineBuilder b;
    b.User("alice").Entry("alice", 1 * kMB, 2 * kMB, 2 * kMB);
    TempMachine machine(b.Json());

    colUsers users;
    // The builder's scope is called SALES. The lower-case spelling given here has to find it and
    // then appear unchanged in the domain and logon names.
    users.Init("sales", "c:");

    ASSERT_EQ(users.Count(), 1);
    EXPECT_EQ(users.Item(1)->DomainName().Text(), "sales");
    EXPECT_EQ(users.Item(1)->LogonName(), "sales\\alice");
    // The logon name in another case still translates and finds the entry.
    EXPECT_EQ(users.Item(1)->Status(), "OK");
    EXPECT_EQ(users.Item(1)->PercentUsed(), 50.0f);
}

// ---------------------------------------------------------------------------------------------
// The figures derived from one entry.

TEST(colUsersFigures, MegabytesStatusAndShareFollowTheEntry) {
    // One account with its entry in bytes and the record expected from it; -1 stands for no limit
    // or no threshold and becomes 0 megabytes.
    struct Case {
        const char* name;
        double used, limit, threshold;  // bytes
        int32_t status;
        Figures want;  // id is filled in from the row
    };
    // The status is "UNKNOWN" when the limit in megabytes is 0, "Warning" when the amount used is
    // above the limit and "OK" otherwise. The share stops at 100: the row "over" uses 15 of 10
    // megabytes, which would be 150 percent. In "equalmb" 2.5 and 1.5 megabytes both round to 2,
    // so the amount used is not above the limit although it is in bytes.
    const Case cases[] = {
        {"under", 50 * kMB, 100 * kMB, 90 * kMB, 0, {50, 100, 90, 50.0f, "OK", 0, 0}},
        {"nolimit", 5 * kMB, -1, -1, 0, {5, 0, 0, 0.0f, "UNKNOWN", 0, 0}},
        {"third",
         1 * kMB,
         3 * kMB,
         2 * kMB,
         0,
         {1, 3, 2, static_cast<float>(100.0 / 3.0), "OK", 0, 0}},
        {"full", 10 * kMB, 10 * kMB, 10 * kMB, 1, {10, 10, 10, 100.0f, "OK", 0, 1}},
        {"over", 15 * kMB, 10 * kMB, 8 * kMB, 2, {15, 10, 8, 100.0f, "Warning", 0, 2}},
        // The threshold plays no part in the status.
        {"overthreshold", 9 * kMB, 10 * kMB, 5 * kMB, 5, {9, 10, 5, 90.0f, "OK", 0, 5}},
        {"nothingused", 0, 1 * kMB, 1 * kMB, 3, {0, 1, 1, 0.0f, "OK", 0, 3}},
        // Rounding: halves go to the even neighbour; a limit rounding to 0 is no limit.
        {"r04", 419430, 419430, 419430, 0, {0, 0, 0, 0.0f, "UNKNOWN", 0, 0}},
        {"r05", 0.5 * kMB, 0.5 * kMB, 0.5 * kMB, 0, {0, 0, 0, 0.0f, "UNKNOWN", 0, 0}},
        {"r15", 1.5 * kMB, 1.5 * kMB, 1.5 * kMB, 0, {2, 2, 2, 100.0f, "OK", 0, 0}},
        {"r25", 2.5 * kMB, 2.5 * kMB, 2.5 * kMB, 0, {2, 2, 2, 100.0f, "OK", 0, 0}},
        {"r35", 3.5 * kMB, 3.5 * kMB, 3.5 * kMB, 0, {4, 4, 4, 100.0f, "OK", 0, 0}},
        {"rbyteunder", kMB - 1, kMB - 1, kMB - 1, 0, {1, 1, 1, 100.0f, "OK", 0, 0}},
        // The comparison is on whole megabytes, not on bytes.
        {"equalmb", 2.5 * kMB, 1.5 * kMB, 1 * kMB, 0, {2, 2, 1, 100.0f, "OK", 0, 0}},
        {"large", 1024 * kMB, 2048 * kMB, 2047 * kMB, 0, {1024, 2048, 2047, 50.0f, "OK", 0, 0}},
    };
    // All rows become accounts of one machine and go through a single Init, so a figure carried
    // over from the row before would show up as well.
    QuotaMachineBuilder b;
    // The IDs count up from 500, which gives each row an entry ID of its own and shows that a
    // record was filled from the right entry.
    int32_t id = 500;
    for (const Case& c : cases) {
        b.User(c.name).Entry(c.name, c.used, c.limit, c.threshold, id++, c.status);
    }
    TempMachine machine(b.Json());

    colUsers users;
    users.Init("SALES", "c:");

    ASSERT_EQ(users.Count(), static_cast<int32_t>(std::size(cases)));
    id = 500;
    int32_t position = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Positions start at 1, hence the increment before the call.
        const colUsers::Record record = users.Item(++position);
        EXPECT_EQ(record->Name().Text(), c.name);
        Figures want = c.want;
        // Follows the same count as the loop that added the entries, so both loops have to go
        // through the rows in the same order.
        want.id = id++;
        ExpectFigures(*record, want);
    }
}

// The account's SID is not what finds its entry: the logon name does.
TEST(colUsersFigures, EntryFoundByLogonNameWhenTheSidFails) {
    // The rows break the way through the SID in one place, in the other and in both. The result
    // has to be the same in all three.
    struct Case {
        const char* name;
        bool translationFault;    // TranslateLogonNameToSID fails for bob
        bool entryUnderOtherSid;  // bob's entry is stored under a SID that is not his
    };
    const Case cases[] = {
        {"translation fails", true, false},
        {"SID has no entry", false, true},
        {"translation fails and SID has no entry", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuotaMachineBuilder b;
        b.User("alice").User("bob").Entry("alice", 50 * kMB, 100 * kMB, 90 * kMB, 300);
        if (c.entryUnderOtherSid) {
            // The number 9999 is outside those the builder hands out, which start at 1001, so this
            // SID belongs to no account. The logon name is written out because it is the one thing
            // that ties the entry to bob.
            b.RawEntry(QuotaMachineBuilder::SidNumber(9999), "SALES\\bob", 20 * kMB, 80 * kMB,
                       60 * kMB, 301, 5);
        } else {
            b.Entry("bob", 20 * kMB, 80 * kMB, 60 * kMB, 301, 5);
        }
        if (c.translationFault) {
            // The fault is set for bob's logon name alone, so the look-up for alice before him
            // runs undisturbed.
            b.Fault("TranslateLogonNameToSID", "SALES\\bob", 1332);
        }
        TempMachine machine(b.Json());

        colUsers users;
        users.Init("SALES", "c:");

        ASSERT_EQ(users.Count(), 2);
        ExpectFigures(*users.Item(1), {50, 100, 90, 50.0f, "OK", 300, 0});
        // 20 of 80 megabytes is 25 percent. Figures of 50, 100 and 90 here would be those of
        // alice.
        ExpectFigures(*users.Item(2), {20, 80, 60, 25.0f, "OK", 301, 5});
    }
}

TEST(colUsersFigures, NoEntryWhenNeitherSidNorLogonNameFinds) {
    QuotaMachineBuilder b;
    b.User("alice").User("bob").Entry("alice", 50 * kMB, 100 * kMB, 90 * kMB, 300);
    // bob's only entry is filed under a SID of nobody and a logon name that is not his.
    b.RawEntry(QuotaMachineBuilder::SidNumber(9999), "SALES\\robert", 20 * kMB, 80 * kMB, 60 * kMB,
               301);
    // Takes away the translation of bob's name too. Init still has to finish and give him a
    // record, because an account without an entry is not a failure.
    b.Fault("TranslateLogonNameToSID", "SALES\\bob", 1332);
    TempMachine machine(b.Json());

    colUsers users;
    users.Init("SALES", "c:");

    ASSERT_EQ(users.Count(), 2);
    ExpectFigures(*users.Item(2), kNoEntry);
}

// A read that fails for a found entry leaves its field at the value of an account without an
// entry, never at the figure of the account looked up before.
TEST(colUsersFigures, FailedReadOfAFoundEntryGivesTheNoEntryValue) {
    // One read of the found entry that fails, and what bob's record then holds.
    struct Case {
        const char* operation;
        Figures want;  // bob's record
    };
    // Bob's entry has 20 used, a limit of 40, a threshold of 30, ID 401 and status 5. Just the
    // field whose read fails falls back, to 0 or, for the status number, to 4. Status text and
    // share fall back with it when they need that field: without the limit there is nothing to
    // compare, while a missing threshold leaves "OK" and 50 percent as they are.
    const Case cases[] = {
        {"QuotaLimit.get", {20, 0, 30, 0.0f, "UNKNOWN", 401, 5}},
        // Without the amount used the share cannot be known.
        {"QuotaUsed.get", {0, 40, 30, 0.0f, "UNKNOWN", 401, 5}},
        {"QuotaThreshold.get", {20, 40, 0, 50.0f, "OK", 401, 5}},
        {"ID.get", {20, 40, 30, 50.0f, "OK", 0, 5}},
        {"AccountStatus.get", {20, 40, 30, 50.0f, "OK", 401, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        QuotaMachineBuilder b;
        // Alice is over her limit and carol is well under hers, so a value taken over from a
        // neighbour would differ from the one expected for bob.
        b.User("alice")
            .User("bob")
            .User("carol")
            .Entry("alice", 150 * kMB, 100 * kMB, 90 * kMB, 400, 2)
            .Entry("bob", 20 * kMB, 40 * kMB, 30 * kMB, 401, 5)
            .Entry("carol", 1 * kMB, 4 * kMB, 3 * kMB, 402, 0)
            .Fault(c.operation, "SALES\\bob", 5);
        TempMachine machine(b.Json());

        colUsers users;
        users.Init("SALES", "c:");

        ASSERT_EQ(users.Count(), 3);
        ExpectFigures(*users.Item(1), {150, 100, 90, 100.0f, "Warning", 400, 2});
        ExpectFigures(*users.Item(2), c.want);
        // The account after the failed read gets its own full figures: the failure neither ends
        // the build nor reaches the next record.
        ExpectFigures(*users.Item(3), {1, 4, 3, 25.0f, "OK", 402, 0});
    }
}

// Figures beyond 32 bits of megabytes are no platform failure: they reach the caller.
TEST(colUsersFigures, MegabytesBeyond32BitsReachTheCaller) {
    // 3e15 bytes are about 2861 million megabytes, while an int32_t ends at about 2147 million.
    QuotaMachineBuilder b;
    b.User("alice").User("bob");
    b.Entry("alice", 1 * kMB, 2 * kMB, 2 * kMB);
    b.Entry("bob", 3e15, -1, -1);  // about 2.9 thousand million megabytes
    TempMachine machine(b.Json());

    colUsers users;
    EXPECT_THROW(users.Init("SALES", "c:"), RuntimeError);
    // The exception leaves Init while bob is being worked on. His record is not added, and the one
    // of alice, finished before, stays.
    ASSERT_EQ(users.Count(), 1);
    EXPECT_EQ(users.Item(1)->Name().Text(), "alice");
}

// ---------------------------------------------------------------------------------------------
// Failures that end the build, and look-ups that are not made.

TEST(colUsersFailures, UntoleratedFailureEndsTheBuildKeepingEarlierRecords) {
    // A fault, the code Init has to fail with and how many records are in the collection
    // afterwards.
    struct Case {
        const char* operation;
        const char* target;
        int32_t code;
        int32_t kept;
    };
    // A failing read of an account keeps the users before it: the GUID of bob leaves alice, the
    // name of carol leaves alice and bob. Scope failures come before the first record. Volume
    // failures strike during the look-up for the first user, and as a record is added after its
    // look-up, they leave none.
    const Case cases[] = {
        {"Name.get", "carol", 5, 2},
        {"Class.get", "carol", 21, 2},
        {"GUID.get", "bob", 5, 1},
        {"ADsPath.get", "carol", 5, 2},
        {"bind", "SALES", 53, 0},
        {"enumerate", "SALES", 5, 0},
        {"DiskQuotaControl.create", "", 126, 0},
        {"Initialize", "c:", 21, 0},
        {"QuotaFileRebuilding.get", "c:", 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.target);
        QuotaMachineBuilder b;
        b.User("alice")
            .Child("Group", "Sales Staff")
            .User("bob")
            .User("carol")
            .User("dave")
            .Entry("alice", 1 * kMB, 2 * kMB, 2 * kMB, 300)
            .Entry("bob", 1 * kMB, 4 * kMB, 2 * kMB, 301)
            .Fault(c.operation, c.target, c.code);
        TempMachine machine(b.Json());

        colUsers users;
        // The code has to arrive unchanged. CodeOfInit gives 0 for a build that ran through, which
        // matches no row.
        EXPECT_EQ(CodeOfInit(users, "SALES", "c:"), c.code);
        ASSERT_EQ(users.Count(), c.kept);
        const std::vector<std::string> all{"alice", "bob", "carol"};
        // The kept records have to be the first users in directory order, without gaps. With 2
        // kept, the expected list is alice and bob.
        EXPECT_EQ(Names(users), std::vector<std::string>(all.begin(), all.begin() + c.kept));
        if (c.kept >= 1) {
            // Records that were finished before the failure keep their complete figures; they are
            // not undone or blanked.
            ExpectFigures(*users.Item("USR_1"), {1, 2, 2, 50.0f, "OK", 300, 0});
        }
        if (c.kept >= 2) {
            ExpectFigures(*users.Item("USR_2"), {1, 4, 2, 25.0f, "OK", 301, 0});
        }
    }
}

TEST(colUsersFailures, ScopeOrVolumeThatCannotBeUsed) {
    struct Case {
        const char* scope;
        const char* drive;
        int32_t code;
    };
    const Case cases[] = {
        {"NOWHERE", "c:", 53},  // unknown scope
        {"SALES", "x:", 3},     // no such drive
        {"SALES", "d:", 50},    // a file system without quotas
        {"SALES", "g:", 5},     // may not be opened for writing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scope) + " " + c.drive);
        QuotaMachineBuilder b;
        b.User("alice").Entry("alice", 1 * kMB, 2 * kMB, 2 * kMB);
        // Adds the drives the rows need: d: is a FAT32 drive described without a volume, g: is an
        // NTFS drive whose volume is not writable. No drive x: is described, which is what its row
        // relies on.
        b.Json()["drives"].push_back({{"letter", "d"}, {"label", "DATA"}, {"fileSystem", "FAT32"}});
        b.Json()["drives"].push_back({{"letter", "g"},
                                      {"fileSystem", "NTFS"},
                                      {"volume", {{"quotaState", 2}, {"writable", false}}}});
        TempMachine machine(b.Json());

        colUsers users;
        EXPECT_EQ(CodeOfInit(users, c.scope, c.drive), c.code);
        // Alice has a valid account and entry, so an empty collection shows that the failure came
        // before her record was added.
        EXPECT_EQ(users.Count(), 0);
    }
}

// Without a user in the scope nothing touches the volume: standing faults of the quota
// component change nothing and the rebuilding flag is not read.
TEST(colUsersFailures, ScopeWithoutUsersMakesNoLookup) {
    // One scope without children and one whose children are groups and a computer, among them a
    // group that is named "Users".
    const std::vector<std::vector<std::pair<std::string, std::string>>> scopes = {
        {},
        {{"Group", "Sales Staff"}, {"Computer", "HOST1"}, {"group", "Users"}},
    };
    for (const auto& children : scopes) {
        SCOPED_TRACE(children.size());
        QuotaMachineBuilder b;
        for (const auto& [className, name] : children) {
            b.Child(className, name);
        }
        // Set to true so that reading it would be noticed: IsRebuilding is expected to stay false
        // below.
        b.Volume()["fileRebuilding"] = true;
        b.Fault("DiskQuotaControl.create", "", 5).Fault("Initialize", "", 21);
        TempMachine machine(b.Json());

        colUsers users;
        EXPECT_NO_THROW(users.Init("SALES", "c:"));
        EXPECT_EQ(users.Count(), 0);
        EXPECT_FALSE(users.IsRebuilding());
        EXPECT_TRUE(users.begin() == users.end());
    }
}

// ---------------------------------------------------------------------------------------------
// The drive text and the volume's state.

TEST(colUsersVolume, DriveTextGainsItsBackslashAndEveryAccountIsLookedUp) {
    // The drive letter in both cases, with and without the backslash.
    for (const char* drive : {"c:", "C:", "c:\\", "C:\\"}) {
        SCOPED_TRACE(drive);
        QuotaMachineBuilder b;
        // Several accounts are needed, because the drive text changes during the build: the first
        // look-up uses it as given and later ones use it with the backslash. One account would
        // leave the changed text untested.
        b.User("alice").User("bob").User("carol");
        b.Entry("alice", 1 * kMB, 2 * kMB, 1 * kMB)
            .Entry("bob", 1 * kMB, 4 * kMB, 1 * kMB)
            .Entry("carol", 3 * kMB, 4 * kMB, 1 * kMB);
        TempMachine machine(b.Json());

        colUsers users;
        users.Init("SALES", drive);

        ASSERT_EQ(users.Count(), 3);
        // The shares differ (1 of 2, 1 of 4 and 3 of 4 megabytes), so a look-up that failed or
        // returned another account's entry would be seen.
        EXPECT_EQ(users.Item(1)->PercentUsed(), 50.0f);
        EXPECT_EQ(users.Item(2)->PercentUsed(), 25.0f);
        EXPECT_EQ(users.Item(3)->PercentUsed(), 75.0f);
    }
}

TEST(colUsersVolume, IsRebuildingIsTheVolumesFlag) {
    for (const bool rebuilding : {false, true}) {
        SCOPED_TRACE(rebuilding);
        QuotaMachineBuilder b;
        // Bob is looked up last and has no entry, so the flag also has to survive a look-up that
        // finds nothing.
        b.User("alice").User("bob").Entry("alice", 1 * kMB, 2 * kMB, 1 * kMB);
        b.Volume()["fileRebuilding"] = rebuilding;
        TempMachine machine(b.Json());

        colUsers users;
        // Before Init the flag is false even when the volume's is true, since nothing has been
        // read yet.
        EXPECT_FALSE(users.IsRebuilding());
        users.Init("SALES", "c:");
        EXPECT_EQ(users.IsRebuilding(), rebuilding);
        EXPECT_EQ(users.Count(), 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Fetching, sharing, clearing.

class colUsersItems : public ::testing::Test {
protected:
    // Init runs in the constructor body, when the machine and the collection both exist. An
    // exception thrown here stops the test from running.
    colUsersItems() : mMachine(Description()) { mUsers.Init("SALES", "c:"); }

    // Static because it is called while the first member is still being initialised, so it must
    // not use the fixture's members.
    static nlohmann::json Description() {
        QuotaMachineBuilder b;
        b.User("alice").Child("Group", "Staff").User("bob").User("carol");
        b.Entry("bob", 1 * kMB, 2 * kMB, 1 * kMB);
        // True, so that the test of Clear can tell a flag that was kept from one that was reset.
        b.Volume()["fileRebuilding"] = true;
        return b.Json();
    }

    // Declared before the collection, so the machine is set up first and taken down last.
    TempMachine mMachine;
    colUsers mUsers;
};

TEST_F(colUsersItems, ByKeyIgnoringCaseAndByPosition) {
    // The plain pointer stays valid because the collection holds the record. The look-ups below
    // have to return this same object, whichever form the key or position takes.
    const clsUsers* second = mUsers.Item(2).get();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Name().Text(), "bob");
    EXPECT_EQ(mUsers.Item("USR_2").get(), second);
    EXPECT_EQ(mUsers.Item("usr_2").get(), second);
    EXPECT_EQ(mUsers.Item(Variant(std::string("Usr_2"))).get(), second);
    EXPECT_EQ(mUsers.Item(Variant(int32_t{2})).get(), second);
    EXPECT_EQ(mUsers.Item(Variant(int64_t{3}))->Name().Text(), "carol");
}

TEST_F(colUsersItems, AbsentKeysAndPositionsFail) {
    // A key has to match as a whole, apart from its case: a leading zero or a trailing space is
    // not forgiven. The text "2" is taken as a key, not as position 2, and being wrapped in a
    // Variant does not change that.
    for (const char* key : {"USR_0", "USR_4", "USR_02", "USR_2 ", "", "2"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(mUsers.Item(std::string(key)), RuntimeError);
        EXPECT_THROW(mUsers.Item(Variant(std::string(key))), RuntimeError);
    }
    // The three records have positions 1 to 3. The values just outside that range and the ends of
    // int32_t must fail with an exception as well.
    for (const int32_t position : {0, 4, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(position);
        EXPECT_THROW(mUsers.Item(position), RuntimeError);
    }
    EXPECT_THROW(mUsers.Item(Variant()), RuntimeError);
}

// The collection hands out its own records: a write through one holder is seen by the other.
TEST_F(colUsersItems, RecordsAreSharedNotCopied) {
    colUsers::Record held = mUsers.Item("USR_3");
    held->SetQuotaLimit(77);
    held->SetWarningLevel(66);
    EXPECT_EQ(mUsers.Item(3)->QuotaLimit(), 77);
    EXPECT_EQ(mUsers.Item(3)->WarningLevel(), 66);
    // Two steps from the first record is the third, so iteration also hands out the held object.
    EXPECT_EQ(*std::next(mUsers.begin(), 2), held);
}

TEST_F(colUsersItems, ClearRestartsTheNumberingAndInitAppends) {
    ASSERT_EQ(mUsers.Count(), 3);
    // Held until the end of the test, to be compared with what the collection contains after Clear
    // and a new Init.
    colUsers::Record kept = mUsers.Item(1);

    // A second Init on the same collection appends with continuing numbers.
    mUsers.Init("SALES", "c:");
    // The three accounts are added again without a check for duplicates, so alice now stands under
    // USR_1 and under USR_4.
    ASSERT_EQ(mUsers.Count(), 6);
    EXPECT_EQ(mUsers.Item("USR_4")->Name().Text(), "alice");
    EXPECT_EQ(mUsers.Item(6)->Index(), "USR_6");

    mUsers.Clear();
    EXPECT_EQ(mUsers.Count(), 0);
    EXPECT_TRUE(mUsers.IsRebuilding());  // Clear keeps what the last look-up read
    EXPECT_THROW(mUsers.Item("USR_1"), RuntimeError);
    EXPECT_EQ(kept->Name().Text(), "alice");  // a holder keeps its record

    // After Clear the numbers start from 1 again, in contrast to the second Init above.
    mUsers.Init("SALES", "c:\\");
    ASSERT_EQ(mUsers.Count(), 3);
    EXPECT_EQ(mUsers.Item("USR_1")->Name().Text(), "alice");
    EXPECT_EQ(mUsers.Item("USR_3")->Index(), "USR_3");
    // The new USR_1 is another object for the same account. The comparison is reliable because the
    // old record is still held, so its address cannot have been given to the new one.
    EXPECT_NE(mUsers.Item(1), kept);
}
