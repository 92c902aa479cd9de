// A walk over a scope looks every account up while the directory's enumerator holds a read
// batch; the machine then answers the look-ups of each page of children from one joined read.
// Those answers must be exactly what the same look-ups give outside any batch, and a write in
// the middle of a walk must be seen by the look-ups after it. Also TryFindUser, the find that
// says "no entry" without an exception.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/PlatformTestSupport.h"
#include "platform/directory/Directory.h"
#include "platform/machine/Machine.h"
#include "platform/quota/DiskQuotaControl.h"
#include "testing/TempMachine.h"

using namespace platform_test;
using nlohmann::json;

namespace {

const std::string kScopeSid = "S-1-5-21-7-8-9";
constexpr int kPlainUsers = 1100;  // with the few below, more than two pages of children

std::string SidOf(int rid) {
    return kScopeSid + "-" + std::to_string(rid);
}

// SALES: many plain users (every other one with an entry by SID) and, spread over the pages,
// the cases a look-up by SID or by logon name can meet.
json WalkMachine() {
    json description = MinimalDescription();
    json& children = description["scopes"][0]["children"];
    json& entries = description["drives"][0]["volume"]["entries"];
    auto user = [&children](const std::string& name, int rid, const std::string& fullName) {
        children.push_back(
            {{"class", "User"}, {"name", name}, {"sid", SidOf(rid)}, {"fullName", fullName}});
    };
    auto entry = [&entries](int id, const std::string& sid, const std::string& logon,
                            double usedMB) {
        entries.push_back({{"id", id},
                           {"sid", sid},
                           {"logonName", logon},
                           {"used", usedMB * kMB},
                           {"limit", 100 * kMB},
                           {"threshold", 90 * kMB}});
    };
    int id = 256;
    for (int i = 0; i < kPlainUsers; ++i) {
        const std::string name = "user" + std::to_string(i);
        user(name, 2000 + i, i % 7 == 0 ? "" : "Plain User " + std::to_string(i));
        if (i % 2 == 0) {
            entry(id++, SidOf(2000 + i), "SALES\\" + name, i % 90);
        }
        if (i == 300 || i == 700) {
            // An entry for alice's SID under another name; bob's entries are under his
            // name only (an orphan SID), the later ID first; carol has none; the group has
            // an entry under its name; dave has an entry by SID and another under his name.
            const std::string suffix = std::to_string(i);
            user("alice" + suffix, 100 + i, "Alice " + suffix);
            entry(id++, SidOf(100 + i), "OTHER\\alice" + suffix, 1);
            user("bob" + suffix, 101 + i, "Bob " + suffix);
            entry(id + 1, SidOf(9000 + i), "sales\\BOB" + suffix, 2);
            entry(id, SidOf(9100 + i), "SALES\\bob" + suffix, 3);
            id += 2;
            user("carol" + suffix, 102 + i, "");
            children.push_back({{"class", "Group"}, {"name", "staff" + suffix}});
            entry(id++, SidOf(9200 + i), "SALES\\staff" + suffix, 4);
            user("dave" + suffix, 103 + i, "Dave " + suffix);
            entry(id++, SidOf(103 + i), "SALES\\dave" + suffix, 5);
            entry(id++, SidOf(9300 + i), "SALES\\DAVE" + suffix, 6);
        }
    }
    return description;
}

// What one account's look-ups give, in the order a walk makes them.
struct LookUp {
    std::string name;
    std::optional<Account> account;
    std::optional<QuotaEntry> bySid;
    std::optional<QuotaEntry> byLogon;
    std::optional<QuotaEntry> bySidAgain;
};

LookUp LookUpOne(Machine& machine, const std::string& scope, const std::string& name) {
    LookUp result;
    result.name = name;
    result.account = machine.FindAccount(scope, name);
    if (result.account) {
        result.bySid = machine.FindEntryBySid("c", result.account->sid);
    }
    result.byLogon = machine.FindEntryByLogon("c", scope + "\\" + name);
    if (result.account) {
        result.bySidAgain = machine.FindEntryBySid("C:", result.account->sid);
    }
    return result;
}

void ExpectSameEntry(const std::optional<QuotaEntry>& walked,
                     const std::optional<QuotaEntry>& direct, const std::string& what) {
    ASSERT_EQ(walked.has_value(), direct.has_value()) << what;
    if (!walked) {
        return;
    }
    EXPECT_EQ(walked->rowId, direct->rowId) << what;
    EXPECT_EQ(walked->id, direct->id) << what;
    EXPECT_EQ(walked->sid, direct->sid) << what;
    EXPECT_EQ(walked->logonName, direct->logonName) << what;
    EXPECT_EQ(walked->accountStatus, direct->accountStatus) << what;
    EXPECT_EQ(walked->used, direct->used) << what;
    EXPECT_EQ(walked->limit, direct->limit) << what;
    EXPECT_EQ(walked->threshold, direct->threshold) << what;
    EXPECT_EQ(walked->fullName, direct->fullName) << what;
}

void ExpectSame(const LookUp& walked, const LookUp& direct) {
    ASSERT_EQ(walked.account.has_value(), direct.account.has_value()) << walked.name;
    if (walked.account) {
        EXPECT_EQ(walked.account->scope, direct.account->scope) << walked.name;
        EXPECT_EQ(walked.account->name, direct.account->name) << walked.name;
        EXPECT_EQ(walked.account->sid, direct.account->sid) << walked.name;
        EXPECT_EQ(walked.account->fullName, direct.account->fullName) << walked.name;
    }
    ExpectSameEntry(walked.bySid, direct.bySid, walked.name + " by SID");
    ExpectSameEntry(walked.byLogon, direct.byLogon, walked.name + " by logon name");
    ExpectSameEntry(walked.bySidAgain, direct.bySidAgain, walked.name + " by SID again");
}

// Every child of SALES looked up during the walk, with `scope` as the look-ups spell it.
std::vector<LookUp> Walk(Machine& machine, const std::string& scope,
                         const std::function<void(const std::string&)>& before = {}) {
    std::vector<LookUp> result;
    const std::unique_ptr<IADsContainer::Enumerator> children =
        BindContainer("WinNT://" + scope)->Enumerate();
    while (std::optional<IADs> child = children->Next()) {
        const std::string name = child->Name();
        if (before) {
            before(name);
        }
        result.push_back(LookUpOne(machine, scope, name));
    }
    return result;
}

class PageReads : public ::testing::Test {
protected:
    TempMachine mTemp{WalkMachine()};
};

}  // namespace

TEST_F(PageReads, AWalkFindsWhatSingleLookUpsFind) {
    // The scope as the administrator may type it: the stored spelling, or another case.
    for (const std::string scope : {"SALES", "sales"}) {
        const std::vector<LookUp> walked = Walk(mTemp.machine(), scope);
        ASSERT_EQ(walked.size(), static_cast<size_t>(kPlainUsers + 10)) << scope;
        int found = 0;
        for (const LookUp& one : walked) {
            // Outside any batch: each look-up a query of its own.
            ExpectSame(one, LookUpOne(mTemp.machine(), scope, one.name));
            found += one.bySid || one.byLogon ? 1 : 0;
        }
        EXPECT_EQ(found, kPlainUsers / 2 + 8) << scope;
    }
}

TEST_F(PageReads, TheCasesOfAWalkGiveTheirEntries) {
    const std::vector<LookUp> walked = Walk(mTemp.machine(), "SALES");
    auto of = [&walked](const std::string& name) {
        for (const LookUp& one : walked) {
            if (one.name == name) {
                return one;
            }
        }
        ADD_FAILURE() << name << " not walked";
        return LookUp{};
    };
    for (const std::string suffix : {"300", "700"}) {
        const LookUp alice = of("alice" + suffix);
        ASSERT_TRUE(alice.bySid);
        EXPECT_EQ(alice.bySid->logonName, "OTHER\\alice" + suffix);
        EXPECT_EQ(alice.bySid->fullName, "Alice " + suffix);
        EXPECT_FALSE(alice.byLogon);

        // Two entries under bob's name (in other letter cases): the one of lower ID.
        const LookUp bob = of("bob" + suffix);
        EXPECT_FALSE(bob.bySid);
        ASSERT_TRUE(bob.byLogon);
        EXPECT_EQ(bob.byLogon->logonName, "SALES\\bob" + suffix);
        EXPECT_EQ(bob.byLogon->used, 3 * kMB);
        EXPECT_EQ(bob.byLogon->fullName, "");  // an orphan SID: no account, no full name

        const LookUp carol = of("carol" + suffix);
        ASSERT_TRUE(carol.account);
        EXPECT_FALSE(carol.bySid);
        EXPECT_FALSE(carol.byLogon);

        const LookUp staff = of("staff" + suffix);  // a group: no account, but an entry
        EXPECT_FALSE(staff.account);
        ASSERT_TRUE(staff.byLogon);
        EXPECT_EQ(staff.byLogon->used, 4 * kMB);

        // Found by SID and by name, two different entries.
        const LookUp dave = of("dave" + suffix);
        ASSERT_TRUE(dave.bySid);
        ASSERT_TRUE(dave.byLogon);
        EXPECT_EQ(dave.bySid->used, 5 * kMB);
        EXPECT_EQ(dave.byLogon->used, 5 * kMB);  // the lower ID of the two with the name
        EXPECT_EQ(dave.byLogon->sid, SidOf(103 + std::stoi(suffix)));
    }
}

TEST_F(PageReads, AWriteDuringAWalkIsSeenByTheLookUpsAfterIt) {
    Machine& machine = mTemp.machine();
    const std::optional<QuotaEntry> before = machine.FindEntryBySid("c", SidOf(2010));
    ASSERT_TRUE(before);
    // user10 and user11 are on the walk's first page; the entries of that page are read by
    // the first look-up, before the writes.
    const std::vector<LookUp> walked = Walk(machine, "SALES", [&](const std::string& name) {
        if (name == "user10") {
            machine.SetEntryLimit(before->rowId, 55 * kMB);
        }
        if (name == "user11") {
            machine.AddEntry("c", SidOf(2011), "SALES\\user11");
        }
    });
    ASSERT_TRUE(walked[10].bySid);
    EXPECT_EQ(walked[10].bySid->limit, 55 * kMB);
    ASSERT_TRUE(walked[11].bySid);
    EXPECT_EQ(walked[11].bySid->logonName, "SALES\\user11");
    for (const LookUp& one : walked) {
        ExpectSame(one, LookUpOne(machine, "SALES", one.name));
    }
}

TEST_F(PageReads, TryFindUserGivesNullWhereFindUserFails) {
    auto control = DiskQuotaControl::Create();
    control->Initialize("C:\\", true);
    struct Case {
        std::string name;
        std::string fault;  // target of a FindUser fault; empty for none
        bool found;
        int32_t code;  // FindUser's failure, 0 when it finds
    };
    const Case cases[] = {
        {SidOf(2000), "", true, 0},
        {"SALES\\user0", "", true, 0},
        {SidOf(2001), "", false, 2},
        {"SALES\\user1", "", false, 2},
        {"", "", false, 2},
        {SidOf(2000), "SALES\\user0", false, 5},  // a fault on the entry's logon name
        {"SALES\\user1", "SALES\\user1", false, 5},
    };
    for (const Case& c : cases) {
        mTemp.machine().ClearFaults();
        if (!c.fault.empty()) {
            mTemp.machine().AddFault("FindUser", c.fault, 5);
        }
        int32_t code = -1;
        const std::shared_ptr<DIDiskQuotaUser> user = control->TryFindUser(c.name, &code);
        EXPECT_EQ(user != nullptr, c.found) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(FailureCode([&] { control->FindUser(c.name); }), c.code) << c.name;
        if (user) {
            EXPECT_EQ(user->Sid(), control->FindUser(c.name)->Sid());
        }
    }
    mTemp.machine().ClearFaults();
    EXPECT_EQ(FailureCode([] { DiskQuotaControl::Create()->TryFindUser(SidOf(2000)); }), 21);
}
