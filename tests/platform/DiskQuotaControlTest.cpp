// The disk quota control on the demo machine: opening volumes, properties, names and entries.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/PlatformTestSupport.h"
#include "platform/machine/Machine.h"
#include "platform/quota/DiskQuotaControl.h"
#include "testing/TempMachine.h"

using namespace platform_test;

namespace {

class QuotaControl : public ::testing::Test {
protected:
    // Writing is the default because most tests need it. A root that cannot be opened throws here
    // and so fails the test that asked for it.
    std::shared_ptr<DiskQuotaControl> Open(const std::string& root, bool readWrite = true) {
        auto control = DiskQuotaControl::Create();
        control->Initialize(root, readWrite);
        return control;
    }
    // It has to exist before a control is created, since a control works on the machine that is
    // current at that time.
    TempMachine mTemp;
};

}  // namespace

// The root must be a letter, a colon and a backslash; anything else gives 3, as does a drive that
// does not exist. f: is not ready and gives 21, and e: gives 50 whichever way it is opened. g:
// opens for reading but gives 5 when writing is asked for.
TEST_F(QuotaControl, InitializeChecksTheRootAndTheVolume) {
    struct Case {
        const char* root;
        bool readWrite;
        int32_t code;
    };
    const Case cases[] = {
        {"C:\\", true, 0},  {"c:\\", true, 0},   {"d:\\", true, 0}, {"G:\\", false, 0},
        {"C:", true, 3},    {"C:\\x", true, 3},  {"", true, 3},     {"1:\\", true, 3},
        {"CC\\", true, 3},  {"C:/", true, 3},    {"z:\\", true, 3}, {"f:\\", true, 21},
        {"e:\\", true, 50}, {"E:\\", false, 50}, {"g:\\", true, 5},
    };
    for (const Case& c : cases) {
        auto control = DiskQuotaControl::Create();
        EXPECT_EQ(FailureCode([&] { control->Initialize(c.root, c.readWrite); }), c.code) << c.root;
        // Initialize has no half-open result: the control counts as initialized exactly when no
        // error was thrown.
        EXPECT_EQ(control->IsInitialized(), c.code == 0) << c.root;
    }
    // The drive text is brought to lower case and loses the backslash, however the root was
    // written.
    EXPECT_EQ(Open("C:\\")->DriveText(), "c:");
}

// The arguments are ones an open control would accept, so the 21 can come only from the missing
// Initialize and not from a check of the value.
TEST_F(QuotaControl, EveryOperationFailsBeforeInitialize) {
    auto control = DiskQuotaControl::Create();
    const std::vector<std::function<void()>> operations = {
        [&] { control->QuotaState(); },
        [&] { control->SetQuotaState(1); },
        [&] { control->QuotaFileIncomplete(); },
        [&] { control->QuotaFileRebuilding(); },
        [&] { control->LogQuotaLimit(); },
        [&] { control->SetLogQuotaLimit(true); },
        [&] { control->LogQuotaThreshold(); },
        [&] { control->SetLogQuotaThreshold(true); },
        [&] { control->DefaultQuotaLimit(); },
        [&] { control->SetDefaultQuotaLimit(1); },
        [&] { control->DefaultQuotaThreshold(); },
        [&] { control->SetDefaultQuotaThreshold(1); },
        [&] { control->UserNameResolution(); },
        [&] { control->SetUserNameResolution(1); },
        [&] { control->TranslateLogonNameToSID("SALES\\alice"); },
        [&] { control->FindUser(kAliceSid); },
        [&] { control->AddUser(kDaveSid); },
        [&] { control->EnumerateUsers(); },
    };
    for (size_t i = 0; i < operations.size(); ++i) {
        EXPECT_EQ(FailureCode(operations[i]), 21) << "operation " << i;
    }
    // A failed Initialize leaves it unopened too.
    EXPECT_EQ(FailureCode([&] { control->Initialize("f:\\", true); }), 21);
    // Initialize on f: fails with 21 as well, so a second call is needed to show that the control
    // itself is still closed.
    EXPECT_EQ(FailureCode([&] { control->QuotaState(); }), 21);
}

// The second check of the file flags uses the same control, so a control that kept its first
// answers would fail it. This is unlike a quota entry, which keeps its values until Invalidate.
TEST_F(QuotaControl, PropertiesReadTheVolume) {
    auto c = Open("C:\\");
    EXPECT_EQ(c->QuotaState(), 2);
    EXPECT_EQ(c->DefaultQuotaLimit(), 100 * kMB);
    EXPECT_EQ(c->DefaultQuotaThreshold(), 90 * kMB);
    EXPECT_TRUE(c->LogQuotaLimit());
    EXPECT_FALSE(c->LogQuotaThreshold());
    EXPECT_EQ(c->UserNameResolution(), 1);
    EXPECT_FALSE(c->QuotaFileIncomplete());
    EXPECT_FALSE(c->QuotaFileRebuilding());

    // Every get reads the file afresh.
    mTemp.machine().SetFileFlags("c", true, true);
    EXPECT_TRUE(c->QuotaFileIncomplete());
    EXPECT_TRUE(c->QuotaFileRebuilding());
    EXPECT_EQ(Open("d:\\")->QuotaState(), 0);
}

TEST_F(QuotaControl, PutsReadBackAndReachTheFile) {
    auto c = Open("c:\\");
    c->SetQuotaState(1);
    c->SetLogQuotaLimit(false);
    c->SetLogQuotaThreshold(true);
    c->SetDefaultQuotaLimit(500 * kMB);
    c->SetDefaultQuotaThreshold(1.5 * kMB);
    c->SetUserNameResolution(2);
    // The same values are read through the control that wrote them and through a new one, so a put
    // that stayed inside the object would be found.
    for (auto control : {c, Open("C:\\")}) {
        EXPECT_EQ(control->QuotaState(), 1);
        EXPECT_FALSE(control->LogQuotaLimit());
        EXPECT_TRUE(control->LogQuotaThreshold());
        EXPECT_EQ(control->DefaultQuotaLimit(), 500 * kMB);
        EXPECT_EQ(control->DefaultQuotaThreshold(), 1.5 * kMB);
        EXPECT_EQ(control->UserNameResolution(), 2);
    }
    // -1 stands for no limit and is accepted like any other finite size.
    c->SetDefaultQuotaLimit(-1);
    EXPECT_EQ(c->DefaultQuotaLimit(), -1);
}

// The state and the name resolution run from 0 to 2, and the codes tried lie just outside at -1
// and 3. Sizes have no such range but must be finite.
TEST_F(QuotaControl, PutsOutsideTheRangeFailWith87AndChangeNothing) {
    auto c = Open("C:\\");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::function<void()>> puts = {
        [&] { c->SetQuotaState(3); },
        [&] { c->SetQuotaState(-1); },
        [&] { c->SetUserNameResolution(3); },
        [&] { c->SetUserNameResolution(-1); },
        [&] { c->SetDefaultQuotaLimit(nan); },
        [&] { c->SetDefaultQuotaThreshold(std::numeric_limits<double>::infinity()); },
    };
    // The whole machine is compared afterwards, so a refused put may not have touched another
    // setting either.
    const nlohmann::json before = mTemp.Export();
    for (size_t i = 0; i < puts.size(); ++i) {
        EXPECT_EQ(FailureCode(puts[i]), 87) << "put " << i;
    }
    EXPECT_EQ(mTemp.Export(), before);
}

// The two roots are refused for different reasons: C: could be written but was opened for reading,
// while g: does not allow writing at all. Entries found through such a control inherit the
// refusal. Since a missing entry would give 2, the expected 5 also needs alice to have an entry on
// both volumes.
TEST_F(QuotaControl, ReadOnlyControlRefusesEveryPutWith5) {
    for (const char* root : {"C:\\", "g:\\"}) {
        auto c = Open(root, false);
        const std::vector<std::function<void()>> puts = {
            [&] { c->SetQuotaState(1); },
            [&] { c->SetLogQuotaLimit(true); },
            [&] { c->SetLogQuotaThreshold(true); },
            [&] { c->SetDefaultQuotaLimit(1); },
            [&] { c->SetDefaultQuotaThreshold(1); },
            [&] { c->SetUserNameResolution(0); },
            [&] { c->AddUser(kDaveSid); },
            [&] { c->FindUser(kAliceSid)->SetQuotaLimit(1); },
            [&] { c->FindUser(kAliceSid)->SetQuotaThreshold(1); },
        };
        const nlohmann::json before = mTemp.Export();
        for (size_t i = 0; i < puts.size(); ++i) {
            EXPECT_EQ(FailureCode(puts[i]), 5) << root << " put " << i;
        }
        EXPECT_EQ(mTemp.Export(), before);
        // Refused puts must leave the control open and still able to read.
        EXPECT_NO_THROW(c->QuotaState());
    }
}

// Both parts of the name are compared without regard to case.
TEST_F(QuotaControl, TranslateLogonNameToSid) {
    auto c = Open("C:\\");
    EXPECT_EQ(c->TranslateLogonNameToSID("SALES\\alice"), kAliceSid);
    EXPECT_EQ(c->TranslateLogonNameToSID("sales\\ALICE"), kAliceSid);
    EXPECT_EQ(c->TranslateLogonNameToSID("HOST1\\Administrator"),
              "S-1-5-21-3623811015-3361044348-30300820-500");
    // The name must be exactly a scope and an account with one backslash between them. "alice" has
    // no scope, "SALES\alice\x" has a part too many, and both give the same 1332 as a name that is
    // well formed but unknown.
    for (const char* unknown : {"SALES\\nobody", "alice", "\\alice", "SALES\\", "",
                                "NOWHERE\\alice", "SALES\\alice\\x", "SALES\\Sales Staff"}) {
        EXPECT_EQ(FailureCode([&] { c->TranslateLogonNameToSID(unknown); }), 1332) << unknown;
    }
}

TEST_F(QuotaControl, FindUserBySidOrLogonName) {
    auto c = Open("C:\\");
    EXPECT_EQ(c->FindUser(kAliceSid)->LogonName(), "SALES\\alice");
    EXPECT_EQ(c->FindUser("SALES\\alice")->Sid(), kAliceSid);
    EXPECT_EQ(c->FindUser("sales\\ALICE")->Sid(), kAliceSid);
    // Changing the first letter to "s" shows that a SID is recognized and matched in either case;
    // the IDs prove that both searches reach one entry.
    std::string lowerSid = kAliceSid;
    lowerSid[0] = 's';
    EXPECT_EQ(c->FindUser(lowerSid)->ID(), c->FindUser(kAliceSid)->ID());
    // An entry of no account is found by its SID; one never resolved has no logon name.
    EXPECT_EQ(c->FindUser(kOrphanSid)->AccountStatus(), 2);
    EXPECT_EQ(c->FindUser(kGraceSid)->LogonName(), "");
    // An account and an entry are separate things. dave has an account but no entry, so neither
    // his SID nor his name finds one. grace has an entry whose logon name was never resolved, so
    // her SID finds it and her name does not. Both count as not found, with code 2.
    for (const std::string& none :
         {kDaveSid, std::string("SALES\\dave"), std::string("SALES\\grace"), std::string(""),
          std::string("S-1-5-21-9")}) {
        EXPECT_EQ(FailureCode([&] { c->FindUser(none); }), 2) << none;
    }
    // d: holds alice only.
    EXPECT_EQ(Open("d:\\")->FindUser(kAliceSid)->QuotaUsed(), 5 * kGB);
    EXPECT_EQ(FailureCode([&] { Open("d:\\")->FindUser(kBobSid); }), 2);
}

TEST_F(QuotaControl, AddUserMakesAnEntryWithTheVolumesDefaults) {
    auto c = Open("C:\\");
    int32_t topId = 0;
    // The highest ID is worked out from the entries present, so the test does not depend on how
    // many the machine starts with. The next entry must get that number plus one.
    for (const auto& user : c->EnumerateUsers()) {
        topId = std::max(topId, user->ID());
    }
    auto dave = c->AddUser(kDaveSid);
    EXPECT_EQ(dave->ID(), topId + 1);
    EXPECT_EQ(dave->QuotaLimit(), 100 * kMB);
    EXPECT_EQ(dave->QuotaThreshold(), 90 * kMB);
    EXPECT_EQ(dave->QuotaUsed(), 0);
    EXPECT_EQ(dave->AccountStatus(), 0);
    EXPECT_EQ(dave->LogonName(), "SALES\\dave");
    EXPECT_EQ(dave->DisplayName(), "Dave Dalton");
    // A new control finds dave by his name, so the entry and its resolved name are both in the
    // file.
    EXPECT_EQ(Open("c:\\")->FindUser("SALES\\dave")->ID(), topId + 1);

    // 183 reports an entry that exists already, whether it was added just now or was there from
    // the start.
    EXPECT_EQ(FailureCode([&] { c->AddUser(kDaveSid); }), 183);
    EXPECT_EQ(FailureCode([&] { c->AddUser(kAliceSid); }), 183);
    EXPECT_EQ(FailureCode([&] { c->AddUser("S-1-5-21-9-9-9-9"); }), 1332);
    // Unlike FindUser, AddUser takes a SID and no logon name, so even a valid name fails as an
    // unknown account.
    EXPECT_EQ(FailureCode([&] { c->AddUser("SALES\\dave"); }), 1332);
    // This SID has an entry, yet the answer is 1332 and not 183: the account is looked up before
    // the check for a duplicate.
    EXPECT_EQ(FailureCode([&] { c->AddUser(kOrphanSid); }), 1332);

    // Another volume's defaults; the first ID of an empty volume is 256.
    mTemp.machine().Import(MinimalDescription());
    nlohmann::json description = MinimalDescription();
    // The list of accounts is replaced by a single user, so ann's SID can be resolved and the new
    // entry is the first on the volume.
    description["scopes"][0]["children"] = nlohmann::json::parse(
        R"([{"class": "User", "name": "ann", "sid": "S-1-5-21-7-7-7-1001"}])");
    description["drives"][0]["volume"]["defaultLimit"] = -1;
    mTemp.machine().Import(description);
    auto ann = Open("C:\\")->AddUser("S-1-5-21-7-7-7-1001");
    EXPECT_EQ(ann->ID(), 256);
    // The -1 is copied from the volume's default like any other figure, while the threshold keeps
    // its own default of 90 MB.
    EXPECT_EQ(ann->QuotaLimit(), -1);
    EXPECT_EQ(ann->QuotaThreshold(), 90 * kMB);
}

TEST_F(QuotaControl, EnumerateUsersListsTheVolumeInIdOrder) {
    auto users = Open("C:\\")->EnumerateUsers();
    ASSERT_EQ(users.size(), mTemp.machine().Entries("c").size());
    EXPECT_EQ(users.size(), 17u);
    int orphans = 0;
    for (size_t i = 0; i < users.size(); ++i) {
        if (i > 0) {
            // The strict comparison also rules out two entries with the same ID.
            EXPECT_LT(users[i - 1]->ID(), users[i]->ID());
        }
        // The negated result is a bool and adds 1 for an entry whose SID belongs to no account.
        orphans += !mTemp.machine().FindAccountBySid(users[i]->Sid()).has_value();
    }
    EXPECT_EQ(orphans, 1);
    // The list is limited to the volume that was opened; entries of C: do not appear under d:.
    EXPECT_EQ(Open("d:\\")->EnumerateUsers().size(), 1u);
}

TEST_F(QuotaControl, ControlKeepsItsMachineAliveAfterItIsReplaced) {
    auto control = Open("C:\\");
    auto alice = control->FindUser(kAliceSid);
    {
        // The inner block makes another machine current and destroys it again, so a control that
        // asked for the current machine on each call would now reach the wrong one or none.
        TempMachine other(MinimalDescription());  // becomes current, then goes
    }
    // With no current machine at all, the reads below can succeed only through what the objects
    // hold themselves.
    Machine::SetCurrent(nullptr);
    // The objects still reach the machine they were made on.
    EXPECT_EQ(control->QuotaState(), 2);
    // Without this the entry could answer from the values it had already read, and the check would
    // not show that its machine is still there.
    alice->Invalidate();
    EXPECT_EQ(alice->QuotaUsed(), 50 * kMB);
    // The fixture's machine is made current again before mTemp is destroyed at the end of the
    // test.
    Machine::SetCurrent(mTemp.shared());
}
