// One quota entry: its values, served until Invalidate, and the puts that reach the file.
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

// The machine is a member, so a new one is in place before a test body runs and nothing written in
// one test reaches the next.
class QuotaUser : public ::testing::Test {
protected:
    // A new control is opened on every call, so two lookups of one person give separate objects
    // that do not share the values they have read. The returned entry stays usable after its
    // control goes out of scope here.
    std::shared_ptr<DIDiskQuotaUser> Find(const std::string& name) {
        auto control = DiskQuotaControl::Create();
        control->Initialize("C:\\", true);
        return control->FindUser(name);
    }
    TempMachine mTemp;
};

}  // namespace

TEST_F(QuotaUser, ValuesOfFoundEntries) {
    // Limits and thresholds are bytes, with -1 for none. The texts are what the entry makes of the
    // same numbers: 150 * kMB used reads "150 MB", even though the limit is 100 MB.
    struct Case {
        std::string name;
        double used, limit, threshold;
        int32_t status;
        std::string displayName, limitText, usedText;
    };
    const Case cases[] = {
        {kAliceSid, 50 * kMB, 100 * kMB, 90 * kMB, 0, "Alice Archer", "100 MB", "50 MB"},
        {"SALES\\bob", 150 * kMB, 100 * kMB, 90 * kMB, 0, "Bob Baker", "100 MB", "150 MB"},
        {kCarolSid, 2 * kGB, -1, -1, 0, "Carol Chen", "No Limit", "2 GB"},
        {"SALES\\heidi", 1.5 * kGB, 2 * kGB, 1.8 * kGB, 0, "Heidi Hart", "2 GB", "1.5 GB"},
        // No full name: the logon name; no account at all: no name.
        {"SALES\\Administrator", 300 * kMB, 500 * kMB, 450 * kMB, 0, "SALES\\Administrator",
         "500 MB", "300 MB"},
        {kOrphanSid, 40 * kMB, 100 * kMB, 90 * kMB, 2, "", "100 MB", "40 MB"},
        {kGraceSid, 30 * kMB, 100 * kMB, 90 * kMB, 5, "Grace Green", "100 MB", "30 MB"},
        {"SALES\\frank", 20 * kMB, 100 * kMB, 90 * kMB, 3, "Frank Foster", "100 MB", "20 MB"},
    };
    for (const Case& c : cases) {
        auto user = Find(c.name);
        EXPECT_EQ(user->QuotaUsed(), c.used) << c.name;
        EXPECT_EQ(user->QuotaLimit(), c.limit) << c.name;
        EXPECT_EQ(user->QuotaThreshold(), c.threshold) << c.name;
        EXPECT_EQ(user->AccountStatus(), c.status) << c.name;
        EXPECT_EQ(user->DisplayName(), c.displayName) << c.name;
        EXPECT_EQ(user->QuotaLimitText(), c.limitText) << c.name;
        EXPECT_EQ(user->QuotaUsedText(), c.usedText) << c.name;
        // The file gives out user IDs from 256 upwards.
        EXPECT_GE(user->ID(), 256) << c.name;
    }
}

// An entry keeps what it has read. Writes through another object, and even a replaced machine,
// stay unseen until Invalidate drops the kept values and the next get reads again.
TEST_F(QuotaUser, ValuesAreServedUntilInvalidate) {
    auto alice = Find(kAliceSid);
    auto other = Find("SALES\\alice");
    other->SetQuotaLimit(7 * kMB);
    other->SetQuotaThreshold(6 * kMB);
    mTemp.machine().Import([&] {
        // The export is taken after the two puts, so it already carries the 7 MB limit and the 6
        // MB threshold. The edits below change the used bytes and the full name on top of that.
        nlohmann::json d = mTemp.Export();
        d["drives"][0]["volume"]["entries"][0]["used"] = 60 * kMB;
        d["scopes"][0]["children"][0]["fullName"] = "Alice Ames";
        return d;
    }());

    EXPECT_EQ(alice->QuotaLimit(), 100 * kMB);
    EXPECT_EQ(alice->QuotaThreshold(), 90 * kMB);
    EXPECT_EQ(alice->QuotaUsed(), 50 * kMB);
    EXPECT_EQ(alice->DisplayName(), "Alice Archer");
    // One call renews everything: the figures from the quota file and the display name from the
    // account.
    alice->Invalidate();
    EXPECT_EQ(alice->QuotaLimit(), 7 * kMB);
    EXPECT_EQ(alice->QuotaThreshold(), 6 * kMB);
    EXPECT_EQ(alice->QuotaUsed(), 60 * kMB);
    EXPECT_EQ(alice->DisplayName(), "Alice Ames");
}

// A put has two effects, and both are checked: the object serves the new value without Invalidate,
// and the file holds it as soon as the call returns.
TEST_F(QuotaUser, PutsReachTheFileAtOnceAndTheValuesServed) {
    auto bob = Find(kBobSid);
    bob->SetQuotaLimit(2048 * kMB);
    bob->SetQuotaThreshold(0);
    EXPECT_EQ(bob->QuotaLimit(), 2048 * kMB);
    EXPECT_EQ(bob->QuotaThreshold(), 0);
    // A second machine opened on the same path can know the values only from the file, not from
    // anything bob keeps.
    auto stored = Machine::Open(mTemp.path())->FindEntryBySid("c", kBobSid);
    EXPECT_EQ(stored->limit, 2048 * kMB);
    EXPECT_EQ(stored->threshold, 0);
    bob->SetQuotaLimit(-1);
    EXPECT_EQ(Find(kBobSid)->QuotaLimitText(), "No Limit");
}

// The size is checked before anything is stored. NaN needs a test of its own, because every
// ordered comparison with it is false and a plain range check could let it through.
TEST_F(QuotaUser, SizesThatAreNoNumberFailWith87AndChangeNothing) {
    auto bob = Find(kBobSid);
    for (double bytes :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(FailureCode([&] { bob->SetQuotaLimit(bytes); }), 87) << bytes;
        EXPECT_EQ(FailureCode([&] { bob->SetQuotaThreshold(bytes); }), 87) << bytes;
    }
    // The limit is read from the object that refused the puts and the threshold from a new lookup,
    // so neither the kept values nor the file may have changed.
    EXPECT_EQ(bob->QuotaLimit(), 100 * kMB);
    EXPECT_EQ(Find(kBobSid)->QuotaThreshold(), 90 * kMB);
}

// A negative warning level is the administrator's choice; the volume keeps it as given.
TEST_F(QuotaUser, NegativeSizesAreStoredAsGiven) {
    auto bob = Find(kBobSid);
    bob->SetQuotaThreshold(-5 * kMB);
    // -1 is the value that reads as no limit; -2 is not rounded to it and comes back as -2.
    bob->SetQuotaLimit(-2);
    auto again = Find(kBobSid);
    EXPECT_EQ(again->QuotaThreshold(), -5 * kMB);
    EXPECT_EQ(again->QuotaLimit(), -2);
}

// Gets and puts differ once the entry is gone. A get still answers from the values read earlier,
// while a put goes to the file and fails with 2 straight away.
TEST_F(QuotaUser, RemovedEntryFailsWith2OnceInvalidated) {
    auto bob = Find(kBobSid);
    mTemp.machine().Import(MinimalDescription());
    EXPECT_EQ(bob->QuotaUsed(), 150 * kMB);  // still the values read
    EXPECT_EQ(FailureCode([&] { bob->SetQuotaLimit(1); }), 2);
    // From here on the get has to look in the file as well, and so fails like the put.
    bob->Invalidate();
    EXPECT_EQ(FailureCode([&] { bob->QuotaUsed(); }), 2);
}

// Sizes are divided by 1024 until they fit a unit and are then cut to about three digits:
// 123456789 / 1048576 is 117.7 and reads "118 MB". Plain byte counts are not shortened, so 1023
// keeps its four digits.
TEST(QuotaUserSizeText, ReadableSizes) {
    const std::pair<double, const char*> cases[] = {
        {-1, "No Limit"},        {0, "0 bytes"},           {512, "512 bytes"},
        {1023, "1023 bytes"},    {1024, "1 KB"},           {1536, "1.5 KB"},
        {100 * kMB, "100 MB"},   {94371840, "90 MB"},      {123456789, "118 MB"},
        {1.5 * kGB, "1.5 GB"},   {1.8 * kGB, "1.8 GB"},    {1.25 * kGB, "1.25 GB"},
        {10.5 * kGB, "10.5 GB"}, {5 * 1024 * kGB, "5 TB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(DIDiskQuotaUser::SizeText(bytes), text) << bytes;
    }
}
