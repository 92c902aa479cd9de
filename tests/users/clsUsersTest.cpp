/*
 * Checks a record class that stores what Init hands it and derives nothing itself. The tests read
 * a record before Init, after one Init, after a second Init with blank values and after its two
 * setters ran. MakeRecord supplies the filled record that the last three start from. No machine or
 * collection is needed, since the record is built from literals.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "users/clsUsers.h"

namespace {

// Checks the kind before the content, because a Variant holding an empty text is not the empty
// Variant: before Init the name is the first and the GUID the second.
void ExpectTextVariant(const Variant& value, const std::string& text) {
    EXPECT_TRUE(value.IsText());
    EXPECT_EQ(value.Text(), text);
}

// Init takes the limit before the amount used, so 100, 150, 90 means limit 100, used 150 and
// warning level 90. The share is stored as the given 100, not as the 150 percent these figures
// would yield.
clsUsers MakeRecord() {
    clsUsers record;
    record.Init(Variant(std::string("{6f1d2a3b-0000-4000-8000-000000000001}")), "alice",
                "WinNT://SALES/alice", "SALES", "SALES\\alice", "Warning", 100, 150, 90, 100.0f,
                257, "USR_7", 5);
    return record;
}

}  // namespace

TEST(clsUsers, BeforeInitHoldsEmptyTextsZerosAndTheEmptyVariant) {
    const clsUsers record;
    EXPECT_TRUE(record.Guid().IsEmpty());
    ExpectTextVariant(record.Name(), "");
    ExpectTextVariant(record.ADsPath(), "");
    ExpectTextVariant(record.DomainName(), "");
    EXPECT_EQ(record.Index(), "");
    EXPECT_EQ(record.Status(), "");
    EXPECT_EQ(record.LogonName(), "");
    EXPECT_EQ(record.StatusEnum(), 0);
    EXPECT_EQ(record.ID(), 0);
    EXPECT_EQ(record.AmountUsed(), 0);
    EXPECT_EQ(record.QuotaLimit(), 0);
    EXPECT_EQ(record.WarningLevel(), 0);
    EXPECT_EQ(record.PercentUsed(), 0.0f);
}

// Every parameter goes to its own field: a swapped pair of parameters of the same type
// (the three megabyte figures, ID and StatusEnum) shows here.
TEST(clsUsers, InitStoresEveryParameterInItsField) {
    const clsUsers record = MakeRecord();
    ExpectTextVariant(record.Guid(), "{6f1d2a3b-0000-4000-8000-000000000001}");
    ExpectTextVariant(record.Name(), "alice");
    ExpectTextVariant(record.ADsPath(), "WinNT://SALES/alice");
    ExpectTextVariant(record.DomainName(), "SALES");
    EXPECT_EQ(record.LogonName(), "SALES\\alice");
    EXPECT_EQ(record.Status(), "Warning");
    EXPECT_EQ(record.QuotaLimit(), 100);
    EXPECT_EQ(record.AmountUsed(), 150);
    EXPECT_EQ(record.WarningLevel(), 90);
    EXPECT_EQ(record.PercentUsed(), 100.0f);
    EXPECT_EQ(record.ID(), 257);
    EXPECT_EQ(record.Index(), "USR_7");
    EXPECT_EQ(record.StatusEnum(), 5);
    EXPECT_EQ(record.NameText(), "alice");
    EXPECT_EQ(record.LogonNameText(), "SALES\\alice");
    EXPECT_EQ(record.StatusText(), "Warning");
    EXPECT_EQ(record.IndexText(), "USR_7");
    EXPECT_EQ(record.DomainNameText(), "SALES");
}

TEST(clsUsers, AFurtherInitOverwritesEveryField) {
    // Starts from a filled record, so a field that the second Init skipped would still show its
    // old value, such as 150 for the amount used.
    clsUsers record = MakeRecord();
    record.Init(Variant(), "", "", "", "", "", 0, 0, 0, 0.0f, 0, "", 0);
    EXPECT_TRUE(record.Guid().IsEmpty());
    ExpectTextVariant(record.Name(), "");
    ExpectTextVariant(record.ADsPath(), "");
    ExpectTextVariant(record.DomainName(), "");
    EXPECT_EQ(record.LogonName(), "");
    EXPECT_EQ(record.Status(), "");
    EXPECT_EQ(record.Index(), "");
    EXPECT_EQ(record.QuotaLimit(), 0);
    EXPECT_EQ(record.AmountUsed(), 0);
    EXPECT_EQ(record.WarningLevel(), 0);
    EXPECT_EQ(record.PercentUsed(), 0.0f);
    EXPECT_EQ(record.ID(), 0);
    EXPECT_EQ(record.StatusEnum(), 0);
}

// The settings dialog writes figures the record does not judge: nothing is checked against
// the other figures and the status and share stay as the collection derived them.
TEST(clsUsers, WritesStoreAsGivenAndRecomputeNothing) {
    const struct {
        int32_t limit;
        int32_t warning;
    } cases[] = {{0, 0}, {-5, 10}, {10, 500}, {INT32_MAX, INT32_MIN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + "/" + std::to_string(c.warning));
        clsUsers record = MakeRecord();
        record.SetQuotaLimit(c.limit);
        record.SetWarningLevel(c.warning);
        EXPECT_EQ(record.QuotaLimit(), c.limit);
        EXPECT_EQ(record.WarningLevel(), c.warning);
        // With the limit now 0, or far above the 150 used, a recomputed status or share would
        // differ from these stored ones.
        EXPECT_EQ(record.Status(), "Warning");
        EXPECT_EQ(record.PercentUsed(), 100.0f);
        EXPECT_EQ(record.AmountUsed(), 150);
    }
}
