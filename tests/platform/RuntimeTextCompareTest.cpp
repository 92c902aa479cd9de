/*
 * Checks text comparison that folds only the ASCII letters and treats other bytes as they stand.
 * The tables run each pair in both directions, so equality must be symmetric and ordering must
 * change sign when the arguments are swapped. Case conversion and prefix matching are held to the
 * same folding rule.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/runtime/TextCompare.h"

namespace {

TEST(RuntimeTextCompare, EqualsIgnoresLetterCaseOnly) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"USER", "user", true},
        {"User", "uSeR", true},
        {"SALES\\alice", "sales\\ALICE", true},
        {"c:\\", "C:\\", true},
        {"user", "users", false},
        {"user", "use", false},
        {"a", "b", false},
        {"@", "`", false},  // the neighbours of the letter ranges are not letters
        {"[", "{", false},
        {"Zoë", "ZOë", true},   // UTF-8 bytes are compared as they stand
        {"Zoë", "ZOË", false},  // no folding beyond ASCII
        {"\xc3\xa9", "\xc3\x89", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextCompare::Equals(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(TextCompare::Equals(c.b, c.a), c.equal) << c.b << " / " << c.a;
        // Ties the two functions together: Compare gives 0 exactly for the pairs that Equals
        // accepts.
        EXPECT_EQ(TextCompare::Compare(c.a, c.b) == 0, c.equal) << c.a << " / " << c.b;
    }
}

TEST(RuntimeTextCompare, CompareOrdersIgnoringCase) {
    // Digits compare as characters, not as numbers: USR_10 sorts before usr_9 because '1' is below
    // '9'. By raw bytes "B" would precede "a"; folding reverses that.
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"a", "B", -1},        {"B", "a", 1},         {"alice", "ALICE", 0},
        {"abc", "abcd", -1},   {"abcd", "ABC", 1},    {"", "a", -1},
        {"Warning", "OK", 1},  {"OK", "unknown", -1}, {"USR_10", "usr_9", -1},
        {"z", "\xc3\xa9", -1},  // bytes above 0x7F sort after ASCII (compared unsigned)
    };
    for (const auto& c : cases) {
        const int result = TextCompare::Compare(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so the test relies on its sign and not its size.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b;
        const int reverse = TextCompare::Compare(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.b << " / " << c.a;
    }
}

TEST(RuntimeTextCompare, UpperAndLowerLeaveNonAsciiBytes) {
    EXPECT_EQ(TextCompare::ToUpper("Sales\\Alice 1-_"), "SALES\\ALICE 1-_");
    EXPECT_EQ(TextCompare::ToLower("Sales\\Alice 1-_"), "sales\\alice 1-_");
    EXPECT_EQ(TextCompare::ToUpper("zoë"), "ZOë");
    EXPECT_EQ(TextCompare::ToLower("ZOË"), "zoË");
    EXPECT_EQ(TextCompare::ToUpper(""), "");
    // The explicit length keeps the text beyond the zero byte; without it the string would end
    // after "a".
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(TextCompare::ToUpper(withNul), std::string("A\0B", 3));
}

TEST(RuntimeTextCompare, StartsWithIgnoresCase) {
    EXPECT_TRUE(TextCompare::StartsWith("WinNT://SALES/alice", "winnt://"));
    EXPECT_TRUE(TextCompare::StartsWith("abc", ""));
    EXPECT_TRUE(TextCompare::StartsWith("abc", "ABC"));
    EXPECT_FALSE(TextCompare::StartsWith("ab", "abc"));
    EXPECT_FALSE(TextCompare::StartsWith("", "a"));
    // All six characters match, but the prefix is longer than the text.
    EXPECT_FALSE(TextCompare::StartsWith("WinNT:", "winnt://"));
}

}  // namespace
