/*
 * Checks that empty, text and number stay distinct kinds in a Variant. Asking for the text of a
 * number or the number of a text yields "" or 0 instead of a conversion, and equality takes the
 * kind into account.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/runtime/Variant.h"

namespace {

TEST(RuntimeVariant, EmptyIsNotTheEmptyText) {
    const Variant empty;
    const Variant emptyText{std::string()};
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(empty.IsText());
    EXPECT_FALSE(emptyText.IsEmpty());
    EXPECT_TRUE(emptyText.IsText());
    EXPECT_EQ(empty.Text(), "");
    EXPECT_EQ(emptyText.Text(), "");
    EXPECT_NE(empty, emptyText);
}

TEST(RuntimeVariant, HoldsItsOwnCopyOfText) {
    std::string guid = "{6f1d2a3b-0000-4000-8000-000000000001}";
    const Variant held(guid);
    // Changes the source after construction; a Variant that merely referred to it would show the
    // X.
    guid[1] = 'X';
    EXPECT_EQ(held.Text(), "{6f1d2a3b-0000-4000-8000-000000000001}");

    Variant copy = held;
    EXPECT_EQ(copy, held);
    copy = Variant("other");
    EXPECT_EQ(held.Text(), "{6f1d2a3b-0000-4000-8000-000000000001}");
    EXPECT_NE(copy, held);
}

TEST(RuntimeVariant, NumbersAreTheirOwnKind) {
    const Variant two(int64_t{2});
    EXPECT_TRUE(two.IsNumber());
    EXPECT_FALSE(two.IsText());
    EXPECT_FALSE(two.IsEmpty());
    EXPECT_EQ(two.Number(), 2);
    EXPECT_EQ(two.Text(), "");
    // A 32-bit argument gives the same number as a 64-bit one.
    EXPECT_EQ(Variant(int32_t{2}), two);
    EXPECT_NE(Variant("2"), two);  // a text that looks like a number stays a text
    EXPECT_EQ(Variant("2").Number(), 0);
    EXPECT_EQ(Variant().Number(), 0);
}

}  // namespace
