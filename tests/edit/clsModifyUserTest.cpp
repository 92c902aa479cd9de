/*
 * Checks what ModUser writes to a volume's quota entries and how it tells the caller about
 * failures. A test describes a machine with QuotaMachineBuilder, adds the faults it wants, opens
 * the description as a TempMachine, calls ModUser with a drive text and a record, and compares the
 * outcome with a fresh export. Failures up to the translation of the account are expected as a
 * thrown PlatformError, later ones as fields of the Outcome. The description is handed over when
 * TempMachine is constructed, so builder faults and extra drives have to be in place before that.
 * The last test calls the notification handler directly and looks at the message it shows.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "edit/clsModifyUser.h"
#include "platform/PlatformError.h"
#include "platform/quota/DiskQuotaControl.h"
#include "testing/MsgBoxRecorder.h"
#include "testing/TempMachine.h"
#include "users/QuotaMachineBuilder.h"

namespace {

// Figures in bytes, as the export holds them. A double is exact for whole numbers up to 2^53, and
// the largest figure used here is just under 2^51, so the tests may compare with EXPECT_EQ.
struct Stored {
    double limit;
    double threshold;
    double used;
};

// The entry the machine file holds for a SID, read from a fresh export.
std::optional<Stored> StoredEntry(TempMachine& machine, const std::string& sid) {
    // Held in a named variable because the loops walk references into it. It is const, so
    // operator[] cannot add a missing key: the keys read below have to be present in the export.
    const nlohmann::json exported = machine.Export();
    for (const auto& drive : exported["drives"]) {
        // Other drives are passed over before their volume is touched, so they need no "volume" or
        // "entries".
        if (drive["letter"] != "c") {
            continue;
        }
        for (const auto& entry : drive["volume"]["entries"]) {
            if (entry["sid"] == sid) {
                return Stored{entry["limit"].get<double>(), entry["threshold"].get<double>(),
                              entry["used"].get<double>()};
            }
        }
    }
    // Reached both when there is no drive c and when c has no entry for the SID; the tests read it
    // as "no entry".
    return std::nullopt;
}

// A record in which only the logon name, the limit and the warning (both in whole MB) vary. The
// amount used, always 0 here, sits between limit and warning in Init's arguments. The status is
// "OK" even for an account without an entry, so a test that expects an added entry shows that the
// volume decides this and not the record.
clsUsers Record(const std::string& logonName, int32_t limit, int32_t warning) {
    clsUsers record;
    record.Init(Variant(), "", "", "", logonName, "OK", limit, 0, warning, 0.0f, 0, "USR_1", 0);
    return record;
}

// alice has an entry on c: (10 MB used of 50, warning at 40); bob has none.
QuotaMachineBuilder TwoUsers() {
    // Entry takes the amount used first, then the limit, then the warning, unlike Record, which
    // starts with the limit.
    QuotaMachineBuilder b;
    b.User("alice").User("bob").Entry("alice", 10 * kMB, 50 * kMB, 40 * kMB, 300);
    return b;
}

// Turns a thrown PlatformError into its code. 0 means only that ModUser returned: the Outcome is
// dropped, so a tolerated failure gives 0 as well. Other exception types pass through and fail the
// test.
int32_t CodeOf(clsModifyUser& modifier, const std::string& drive, const clsUsers& record) {
    try {
        modifier.ModUser(drive, record);
    } catch (const PlatformError& error) {
        return error.code();
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// What reaches the volume.

TEST(clsModifyUserWrite, DriveTextGainsItsBackslashForThisCallOnly) {
    for (const char* drive : {"c:", "C:", "c:\\", "C:\\"}) {
        SCOPED_TRACE(drive);
        // A new machine for each spelling puts alice back at 50 and 40 MB, so the 100 and 80 found
        // below can only come from this pass.
        QuotaMachineBuilder b = TwoUsers();
        TempMachine machine(b.Json());

        clsModifyUser modifier;
        const clsModifyUser::Outcome outcome =
            modifier.ModUser(drive, Record("SALES\\alice", 100, 80));

        EXPECT_TRUE(outcome.Written);
        EXPECT_FALSE(outcome.Added);
        EXPECT_EQ(outcome.ErrorCode, 0);
        EXPECT_EQ(outcome.FailedStep, "");
        const std::optional<Stored> stored = StoredEntry(machine, b.Sid("alice"));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->limit, 100 * kMB);
        EXPECT_EQ(stored->threshold, 80 * kMB);
        // The record says 0 MB used, yet the volume keeps its 10 MB: a write carries over the
        // limit and the warning only.
        EXPECT_EQ(stored->used, 10 * kMB);
    }
}

TEST(clsModifyUserWrite, MegabytesArePutAsExactBytes) {
    // The expected bytes are written out instead of being computed with kMB, so they also check
    // the factor of 1048576. 2048 MB is 2147483648 bytes, one more than an int32_t holds, so a
    // 32-bit multiplication would show up here. INT32_MAX MB gives 2^51 - 2^20 = 2251799812636672,
    // still exact in a double.
    const struct {
        int32_t limit, warning;
        double limitBytes, thresholdBytes;
    } cases[] = {
        {100, 80, 104857600.0, 83886080.0},
        {2048, 2048, 2147483648.0, 2147483648.0},  // beyond 32 bits
        {0, 0, 0.0, 0.0},                          // no limit reaches the volume as 0 bytes
        {INT32_MAX, 1, 2251799812636672.0, 1048576.0},
        {5, 9, 5242880.0, 9437184.0},  // a warning above the limit is written as given
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + "/" + std::to_string(c.warning));
        QuotaMachineBuilder b = TwoUsers();
        TempMachine machine(b.Json());

        clsModifyUser modifier;
        EXPECT_TRUE(modifier.ModUser("c:", Record("SALES\\alice", c.limit, c.warning)).Written);

        const std::optional<Stored> stored = StoredEntry(machine, b.Sid("alice"));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->limit, c.limitBytes);
        EXPECT_EQ(stored->threshold, c.thresholdBytes);

        // A control opened afterwards reads the new figures from the volume.
        const auto control = DiskQuotaControl::Create();
        control->Initialize("c:\\", false);
        const auto entry = control->FindUser("SALES\\alice");
        EXPECT_EQ(entry->QuotaLimit(), c.limitBytes);
        EXPECT_EQ(entry->QuotaThreshold(), c.thresholdBytes);
    }
}

TEST(clsModifyUserWrite, UserWithoutEntryGetsOne) {
    QuotaMachineBuilder b = TwoUsers();
    TempMachine machine(b.Json());
    // Without this check, an entry already present for bob would make the expectations below say
    // nothing about adding.
    ASSERT_FALSE(StoredEntry(machine, b.Sid("bob")));

    clsModifyUser modifier;
    const clsModifyUser::Outcome outcome = modifier.ModUser("c:", Record("SALES\\bob", 30, 20));

    EXPECT_TRUE(outcome.Written);
    EXPECT_TRUE(outcome.Added);
    const std::optional<Stored> stored = StoredEntry(machine, b.Sid("bob"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->limit, 30 * kMB);
    EXPECT_EQ(stored->threshold, 20 * kMB);
    EXPECT_EQ(stored->used, 0.0);
    // alice's entry is untouched.
    EXPECT_EQ(StoredEntry(machine, b.Sid("alice"))->limit, 50 * kMB);
}

// ---------------------------------------------------------------------------------------------
// Tolerated failures: every step still runs, and the outcome tells what happened.

TEST(clsModifyUserTolerated, NoEntryHeldWritesNothing) {
    // The reported code is the add's, even where the find failed too: in the first row the find
    // fails with 2 and the add with 5, and 5 is expected. In the last row the find has no fault
    // and simply meets no entry.
    const struct {
        const char* name;
        const char* user;
        bool findFault;
        int32_t code;  // the add's
    } cases[] = {
        {"find and add refused, entry exists", "alice", true, 5},
        {"find and add refused, no entry", "bob", true, 5},
        {"add refused, no entry", "bob", false, 87},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuotaMachineBuilder b = TwoUsers();
        if (c.findFault) {
            b.Fault("FindUser", "", 2);
        }
        b.Fault("AddUser", "", c.code);
        TempMachine machine(b.Json());
        // All drives are compared, not just one entry, so a change to another account would be
        // noticed as well.
        const nlohmann::json before = machine.Export()["drives"];

        clsModifyUser modifier;
        MsgBoxRecorder messages;
        const clsModifyUser::Outcome outcome =
            modifier.ModUser("c:", Record(std::string("SALES\\") + c.user, 100, 80));

        EXPECT_FALSE(outcome.Written);
        EXPECT_FALSE(outcome.Added);
        EXPECT_EQ(outcome.ErrorCode, c.code);
        EXPECT_EQ(outcome.FailedStep, "FindUser/AddUser");
        // ModUser shows no message box for a refused step; telling the user is left to its caller.
        EXPECT_TRUE(messages.messages.empty());
        EXPECT_EQ(machine.Export()["drives"], before);
    }
}

// A failed find of an entry that exists leads to the add, which the volume refuses.
// The add that follows a failed find of an existing entry is refused as "already exists"; the
// caller is told the find's own failure, which is the one that explains it.
TEST(clsModifyUserTolerated, FailedFindOfExistingEntryReportsTheFindsFailure) {
    QuotaMachineBuilder b = TwoUsers();
    // Only the find gets a fault. The add is refused by the machine itself, because alice already
    // has an entry.
    b.Fault("FindUser", "", 5);
    TempMachine machine(b.Json());

    clsModifyUser modifier;
    const clsModifyUser::Outcome outcome = modifier.ModUser("c:", Record("SALES\\alice", 1, 1));

    EXPECT_FALSE(outcome.Written);
    EXPECT_EQ(outcome.ErrorCode, 5);
    EXPECT_EQ(outcome.FailedStep, "FindUser");
    EXPECT_EQ(StoredEntry(machine, b.Sid("alice"))->limit, 50 * kMB);
}

TEST(clsModifyUserTolerated, RefusedStepDoesNotStopTheNextOnes) {
    // A refused put leaves the old figure beside the new one: with QuotaLimit.put refused, alice
    // ends with the old limit of 50 MB and the new warning of 80 MB.
    const struct {
        const char* operation;
        const char* step;
        bool limitWritten, thresholdWritten;
    } cases[] = {
        {"QuotaLimit.put", "QuotaLimit", false, true},
        {"QuotaThreshold.put", "QuotaThreshold", true, false},
        {"Invalidate", "Invalidate", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        QuotaMachineBuilder b = TwoUsers();
        b.Fault(c.operation, "c:", 5);
        TempMachine machine(b.Json());

        clsModifyUser modifier;
        const clsModifyUser::Outcome outcome =
            modifier.ModUser("c:", Record("SALES\\alice", 100, 80));

        // Written stands for every step having succeeded, not for the volume being changed: in the
        // Invalidate row both new figures are stored and it is still false.
        EXPECT_FALSE(outcome.Written);
        EXPECT_EQ(outcome.ErrorCode, 5);
        EXPECT_EQ(outcome.FailedStep, c.step);
        const std::optional<Stored> stored = StoredEntry(machine, b.Sid("alice"));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->limit, c.limitWritten ? 100 * kMB : 50 * kMB);
        EXPECT_EQ(stored->threshold, c.thresholdWritten ? 80 * kMB : 40 * kMB);
    }
}

TEST(clsModifyUserTolerated, FirstFailureIsTheOneReported) {
    QuotaMachineBuilder b = TwoUsers();
    // Three different codes, so the expected 5 can only be that of the limit, the first step to
    // fail.
    b.Fault("QuotaLimit.put", "c:", 5).Fault("QuotaThreshold.put", "c:", 87);
    b.Fault("Invalidate", "c:", 21);
    TempMachine machine(b.Json());

    clsModifyUser modifier;
    const clsModifyUser::Outcome outcome = modifier.ModUser("c:", Record("SALES\\alice", 1, 1));

    EXPECT_FALSE(outcome.Written);
    EXPECT_EQ(outcome.ErrorCode, 5);
    EXPECT_EQ(outcome.FailedStep, "QuotaLimit");
}

// The entry of an earlier write on the same object never receives a later write's figures.
TEST(clsModifyUserTolerated, LaterWriteWithoutEntryLeavesTheEarlierEntryAlone) {
    QuotaMachineBuilder b = TwoUsers();
    TempMachine machine(b.Json());

    clsModifyUser modifier;
    // Lets the modifier work with alice's entry first, so that there is an earlier entry a later
    // call could wrongly reuse.
    ASSERT_TRUE(modifier.ModUser("c:", Record("SALES\\alice", 100, 80)).Written);
    machine.machine().AddFault("AddUser", "", 5);
    // The find meets no entry for bob and the add is refused, so this call has nothing to write
    // to. Were alice's entry still in use, she would end with 7 and 6 MB instead of 100 and 80.
    const clsModifyUser::Outcome outcome = modifier.ModUser("c:", Record("SALES\\bob", 7, 6));

    EXPECT_FALSE(outcome.Written);
    EXPECT_EQ(StoredEntry(machine, b.Sid("alice"))->limit, 100 * kMB);
    EXPECT_EQ(StoredEntry(machine, b.Sid("alice"))->threshold, 80 * kMB);
    EXPECT_FALSE(StoredEntry(machine, b.Sid("bob")));
}

// ---------------------------------------------------------------------------------------------
// Failures before the entry is reached go to the caller, and nothing is written.

TEST(clsModifyUserThrows, OpeningAndTranslatingFailuresReachTheCaller) {
    const struct {
        const char* name;
        const char* drive;
        const char* logon;
        const char* faultOperation;  // nullptr: none
        // Where a fault is named, this is both the code injected and the code expected; in the
        // other rows the machine has to come up with it by itself.
        int32_t code;
    } cases[] = {
        {"create refused", "c:", "SALES\\alice", "DiskQuotaControl.create", 5},
        {"Initialize refused", "c:", "SALES\\alice", "Initialize", 21},
        {"no such drive", "x:", "SALES\\alice", nullptr, 3},
        {"empty drive text", "", "SALES\\alice", nullptr, 3},
        {"read-only volume", "g:", "SALES\\alice", nullptr, 5},
        {"translation refused", "c:", "SALES\\alice", "TranslateLogonNameToSID", 1332},
        {"unknown account", "c:", "SALES\\nobody", nullptr, 1332},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuotaMachineBuilder b = TwoUsers();
        // Every row gets this extra drive, though only the "g:" row uses it. It has to reach the
        // builder's own description: without a drive g the row would end with 3, as "x:" does, and
        // not with 5.
        b.Json()["drives"].push_back({{"letter", "g"},
                                      {"fileSystem", "NTFS"},
                                      {"volume", {{"quotaState", 2}, {"writable", false}}}});
        if (c.faultOperation != nullptr) {
            b.Fault(c.faultOperation, "", c.code);
        }
        TempMachine machine(b.Json());
        const nlohmann::json before = machine.Export()["drives"];

        clsModifyUser modifier;
        // None of the expected codes is 0, so a match also proves that ModUser threw instead of
        // returning an outcome.
        EXPECT_EQ(CodeOf(modifier, c.drive, Record(c.logon, 100, 80)), c.code);
        EXPECT_EQ(machine.Export()["drives"], before);
    }
}

// ---------------------------------------------------------------------------------------------
// The notification handler (connected to nothing by the program).

TEST(clsModifyUserEvents, OnUserNameChangedShowsNameLimitAndUsage) {
    QuotaMachineBuilder b = TwoUsers();
    TempMachine machine(b.Json());
    const auto control = DiskQuotaControl::Create();
    control->Initialize("c:\\", false);
    // Looks the entry up by SID, where the megabyte test above passes a logon name to the same
    // method.
    const auto entry = control->FindUser(b.Sid("alice"));

    clsModifyUser modifier;
    MsgBoxRecorder messages;
    modifier.OnUserNameChanged(entry);
    modifier.OnUserNameChanged(nullptr);

    // Two calls but one message: the call with a null entry shows nothing.
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0], "User: Full alice\r\nQuota Limit: " + entry->QuotaLimitText() +
                                        "\r\nQuota Used: " + entry->QuotaUsedText());
    // Pins one text to a literal, since the comparison above takes its texts from the same entry
    // and would hold for any wording.
    EXPECT_EQ(entry->QuotaLimitText(), "50 MB");
}
