/*
 * Checks the conversions between text and numbers, mostly by running a table of inputs and
 * expected results through one function per test. Rounding comes first, because text read as a
 * 32-bit integer is held to the same halves-to-even results and limits as a double that is rounded
 * directly. Reading and writing follow, then a round trip that joins the two. Failures are
 * compared by error code through one small helper, so a wrong kind of failure is caught as well as
 * a missing one.
 */
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/runtime/Conversions.h"
#include "platform/runtime/RuntimeError.h"

using namespace Conversions;

namespace {

// The code of the RuntimeError that `call` throws, or 0 when it returns.
template <typename Call>
int32_t ErrorCodeOf(Call call) {
    // Only a RuntimeError is turned into a code. Any other exception passes through to GoogleTest,
    // which reports the test as failed, so it cannot be mistaken for the 0 of a normal return.
    try {
        call();
    } catch (const RuntimeError& error) {
        return error.code();
    }
    return 0;
}

// --- RoundToLong -------------------------------------------------------------------------

struct RoundCase {
    // For the megabyte test this holds a byte count, and the loop there does the division before
    // rounding.
    double value;
    int32_t expected;
};

TEST(RuntimeConversions, RoundToLongRoundsHalvesToEven) {
    // The ties tell this rule from the usual ones: 0.5 gives 0 and 2.5 gives 2, where rounding
    // halves up would give 1 and 3. The neighbours 0.4 and 0.5000000001 show that only an exact
    // half goes to the even side.
    const RoundCase cases[] = {
        {0.0, 0},
        {0.4, 0},
        {0.5, 0},
        {0.5000000001, 1},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {-2.6, -3},
        {1048575.0 / 1048576.0, 1},
        {0.4 * 1, 0},
        {2147483647.0, 2147483647},
        {2147483647.4, 2147483647},
        {-2147483648.0, std::numeric_limits<int32_t>::min()},
        {-2147483648.5, std::numeric_limits<int32_t>::min()},  // ties to the even -2147483648
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundToLong(c.value), c.expected) << "value " << c.value;
    }
}

TEST(RuntimeConversions, RoundToLongOverflowsOutsideSigned32Bits) {
    // The limits are not symmetric. 2147483647.5 ties to the even 2147483648, which no longer
    // fits, while -2147483648.5 ties to a value that does; the negative side fails only from
    // beyond that half, as -2147483648.6 does. NaN counts as an overflow too, not as a type
    // mismatch.
    const double cases[] = {
        2147483647.5,  // rounds to 2147483648
        2147483648.0,
        -2147483649.0,
        -2147483648.6,
        1e300,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
    };
    for (double value : cases) {
        EXPECT_EQ(ErrorCodeOf([&] { RoundToLong(value); }), RuntimeError::kOverflow)
            << "value " << value;
    }
}

// The megabyte rule of the records: bytes / 1024 / 1024, rounded halves to even.
TEST(RuntimeConversions, MegabyteRoundingOfByteCounts) {
    // Dividing by 1024 twice only lowers the binary exponent, so a half megabyte stays an exact
    // tie: 524288 bytes become 0.5 and round to 0, while 1572864 become 1.5 and round to 2. One
    // byte short of a megabyte is about 0.999999 and gives 1.
    const RoundCase cases[] = {
        {0.4 * 1048576, 0}, {0.5 * 1048576, 0},         {1.5 * 1048576, 2},
        {2.5 * 1048576, 2}, {1048576.0 - 1, 1},         {-1, 0},
        {104857600, 100},   {1099511627776.0, 1048576},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundToLong(c.value / 1024 / 1024), c.expected) << "bytes " << c.value;
    }
}

// --- TextToDouble / TextToLong ----------------------------------------------------------

struct TextCase {
    const char* text;
    double expected;
};

TEST(RuntimeConversions, TextToDoubleReadsPlainNumbers) {
    // Blanks around the number, a leading sign and a missing digit on one side of the point are
    // accepted. Leading zeros do not mean octal, and a number too small for a double, such as
    // 1e-400, reads as 0 instead of failing.
    const TextCase cases[] = {
        {"0", 0},
        {"42", 42},
        {"-42", -42},
        {"+42", 42},
        {"  42", 42},
        {"42  ", 42},
        {"\t42\t", 42},
        {" \t -1.25 \t", -1.25},
        {"1.5", 1.5},
        {".5", 0.5},
        {"5.", 5},
        {"-.5", -0.5},
        {"1e3", 1000},
        {"1E3", 1000},
        {"1e+3", 1000},
        {"1e-3", 0.001},
        {"2.5E2", 250},
        {"007", 7},
        {"0.000", 0},
        {"1e-400", 0},
        {"100", 100},
        {"1048576", 1048576},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
    };
    for (const auto& c : cases) {
        // EXPECT_DOUBLE_EQ accepts results within four units in the last place.
        EXPECT_DOUBLE_EQ(TextToDouble(c.text), c.expected) << "text \"" << c.text << "\"";
    }
}

TEST(RuntimeConversions, TextToDoubleRefusesEverythingElse) {
    using namespace std::string_literals;
    // The table holds std::string, not const char*, because some cases contain a NUL byte: "1\0"s
    // is two bytes long, and as a C string it would shrink to the valid "1". Line breaks are
    // refused even at the ends, unlike spaces and tabs.
    const std::string cases[] = {
        "",
        " ",
        "\t \t",
        "abc",
        "12abc",
        "12 3",
        "&H10",
        "0x10",
        "NaN",
        "nan",
        "inf",
        "-inf",
        "Infinity",
        "1,000",
        "1 000",
        "1.000.000",
        "1.2.3",
        ".",
        "-",
        "+",
        "+-1",
        "--1",
        "1e",
        "1e+",
        "e5",
        "1e5.5",
        "1d5",
        "$5",
        "5%",
        "(5)",
        "5-",
        "\n5",
        "5\r\n",
        "1\0"s,
        "\0"s,
        "\0 1"s,
        "\xc2\xa0"
        "5",
        "5\xc2\xa0",
        "\xd9\xa5",
        "\xef\xbc\x95",  // full-width digit five
    };
    for (const auto& text : cases) {
        // The byte count is printed because NUL and non-ASCII bytes may not show in the quoted
        // text.
        EXPECT_EQ(ErrorCodeOf([&] { TextToDouble(text); }), RuntimeError::kTypeMismatch)
            << "text \"" << text << "\" (" << text.size() << " bytes)";
    }
}

TEST(RuntimeConversions, TextToDoubleOverflowsBeyondDoubleRange) {
    // These are well-formed numbers, so the code is overflow and not type mismatch.
    // 1.7976931348623159e308 lies just past the largest double, 0.5e309 is 5e308 despite its small
    // leading digits, and one exponent is itself too big for a signed 64-bit integer.
    const char* cases[] = {"1e400", "-1e400", "1.7976931348623159e308", "1e99999999999999999999",
                           "0.5e309"};
    for (const char* text : cases) {
        EXPECT_EQ(ErrorCodeOf([&] { TextToDouble(text); }), RuntimeError::kOverflow)
            << "text \"" << text << "\"";
    }
}

TEST(RuntimeConversions, TextToDoubleHandlesVeryLongTexts) {
    const std::string nines(10000, '9');
    EXPECT_EQ(ErrorCodeOf([&] { TextToDouble(nines); }), RuntimeError::kOverflow);

    // The only nonzero digit comes after 10000 zeros, far below the smallest double, so the result
    // is exactly 0.
    const std::string tinyFraction = "0." + std::string(10000, '0') + "1";
    EXPECT_EQ(TextToDouble(tinyFraction), 0.0);

    const std::string longOne = "1." + std::string(10000, '0');
    EXPECT_EQ(TextToDouble(longOne), 1.0);

    const std::string blanks = std::string(5000, ' ') + "7" + std::string(5000, '\t');
    EXPECT_EQ(TextToDouble(blanks), 7.0);

    const std::string junk(10000, 'x');
    EXPECT_EQ(ErrorCodeOf([&] { TextToDouble(junk); }), RuntimeError::kTypeMismatch);

    // The message quotes only the start of a long text.
    try {
        // The check above already requires the throw; this second call is there to get at the
        // message.
        TextToDouble(junk);
    } catch (const RuntimeError& error) {
        EXPECT_LT(std::string(error.what()).size(), 100u);
    }
}

TEST(RuntimeConversions, TextToDoubleTakesOnlyTheGivenSeparator) {
    // The given separator replaces the point and is not accepted beside it, so "1.5" fails once a
    // comma is chosen. In the next line, -2,25e1 is -2.25 times 10.
    EXPECT_DOUBLE_EQ(TextToDouble("1,5", ','), 1.5);
    EXPECT_DOUBLE_EQ(TextToDouble(" -2,25e1 ", ','), -22.5);
    EXPECT_EQ(ErrorCodeOf([] { TextToDouble("1.5", ','); }), RuntimeError::kTypeMismatch);
    EXPECT_EQ(ErrorCodeOf([] { TextToDouble("1,5"); }), RuntimeError::kTypeMismatch);
    // Each of these characters already has a meaning in a number, is a blank, or is NUL. The text
    // "1" is valid and uses no separator, so the error must come from the argument itself.
    for (char bad : {'1', '-', '+', 'e', 'E', ' ', '\t', '\0'}) {
        EXPECT_EQ(ErrorCodeOf([&] { TextToDouble("1", bad); }), RuntimeError::kInvalidCall)
            << "separator '" << bad << "'";
    }
}

// The C library's locale must not leak into the reading or the writing of numbers.
TEST(RuntimeConversions, IndependentOfTheProcessLocale) {
    // The name is copied into a string because a later setlocale call may overwrite the buffer it
    // returned.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // A null result means the locale is not installed and leaves the current one unchanged, so the
    // skip below has nothing to restore.
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (german == nullptr) {
        german = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    }
    if (german == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    EXPECT_DOUBLE_EQ(TextToDouble("1.5"), 1.5);
    EXPECT_EQ(DoubleToText(1.5), "1.5");
    EXPECT_EQ(SingleToText(12.5f), "12.5");
    // The locale belongs to the whole process, so later tests would inherit it. The checks above
    // are EXPECT, not ASSERT, so a mismatch still reaches this line.
    std::setlocale(LC_NUMERIC, previous.c_str());
}

struct LongCase {
    const char* text;
    int32_t expected;
};

TEST(RuntimeConversions, TextToLongRoundsTheNumberRead) {
    // The limits apply after rounding: 2147483647.4 is above the largest value but rounds back
    // into range.
    const LongCase cases[] = {
        {"0.5", 0},
        {"1.5", 2},
        {"2.5", 2},
        {"-2.5", -2},
        {"-1.5", -2},
        {"0.4999", 0},
        {"1e3", 1000},
        {" 100 ", 100},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"2147483647.4", 2147483647},
        {"-0", 0},
        {"1e-400", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextToLong(c.text), c.expected) << "text \"" << c.text << "\"";
    }
}

TEST(RuntimeConversions, TextToLongFailures) {
    // Failures of reading and of rounding both come through: 1e400 is too big even for a double,
    // while 1e10 reads well and only then exceeds 32 bits.
    const struct {
        const char* text;
        int32_t code;
    } cases[] = {
        {"2147483648", RuntimeError::kOverflow},   {"-2147483649", RuntimeError::kOverflow},
        {"2147483647.5", RuntimeError::kOverflow}, {"1e10", RuntimeError::kOverflow},
        {"1e400", RuntimeError::kOverflow},        {"", RuntimeError::kTypeMismatch},
        {"abc", RuntimeError::kTypeMismatch},      {"12abc", RuntimeError::kTypeMismatch},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorCodeOf([&] { TextToLong(c.text); }), c.code) << "text \"" << c.text << "\"";
    }
}

// --- number to text -----------------------------------------------------------------------

TEST(RuntimeConversions, LongToTextIsPlainDigits) {
    const struct {
        // Values are 64 bits wide here, so the writer covers more than TextToLong can read back.
        int64_t value;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {1048576, "1048576"},
        {2147483647, "2147483647"},
        {-2147483648LL, "-2147483648"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LongToText(c.value), c.expected);
    }
}

struct DoubleTextCase {
    double value;
    const char* expected;
};

TEST(RuntimeConversions, DoubleToTextUpTo15SignificantDigits) {
    // Plain form holds from 0.0001 up to 999999999999999; outside that the exponent form has a
    // capital E, a sign and at least two digits. Trailing zeros are dropped, and negative zero
    // loses its sign.
    const DoubleTextCase cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {500, "500"},
        {1.5, "1.5"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {0.25, "0.25"},
        {100, "100"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {100.0 / 3, "33.3333333333333"},
        {1234.5678, "1234.5678"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.0, "999999999999999"},
        {104857600, "104857600"},
        {-1, "-1"},
        // exponent form
        {-1.0 / 1048576, "-9.5367431640625E-07"},
        {0.00001, "1E-05"},
        {0.000099999, "9.9999E-05"},
        {1e15, "1E+15"},
        {999999999999999.9, "1E+15"},  // rounds to 15 digits first
        {1.5e15, "1.5E+15"},
        {123456789012345678.0, "1.23456789012346E+17"},
        {1e100, "1E+100"},
        {-1e-300, "-1E-300"},
        {std::numeric_limits<double>::max(), "1.79769313486232E+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DoubleToText(c.value), c.expected) << "value " << c.value;
    }
    EXPECT_EQ(DoubleToText(1.5, ','), "1,5");
    EXPECT_EQ(DoubleToText(-1.0 / 1048576, ','), "-9,5367431640625E-07");
}

TEST(RuntimeConversions, SingleToTextUpTo7SignificantDigits) {
    // The switch to exponent form follows the seven digits: 9999999 is still plain, 1e7 is not.
    const struct {
        float value;
        const char* expected;
    } cases[] = {
        {100.0f / 3, "33.33333"},
        {static_cast<float>(1.0 / 3.0 * 100.0), "33.33333"},
        {12.5f, "12.5"},
        {100, "100"},
        {0, "0"},
        {50, "50"},
        {66.66667f, "66.66667"},
        {9999999, "9999999"},
        {1e7f, "1E+07"},
        {1e-5f, "1E-05"},
        {0.0001f, "0.0001"},  // the nearest single is just below 1E-04 but rounds to it
        {-0.5f, "-0.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SingleToText(c.value), c.expected) << "value " << c.value;
    }
}

// What is written must read back as the same text, so figures survive a round trip through
// a text box.
TEST(RuntimeConversions, WrittenDoublesReadBack) {
    // The loop compares texts, not doubles, because 15 digits do not identify every double. The
    // values cover both plain and exponent form.
    const double values[] = {0, 1.5, -1.0 / 1048576, 1e15, 1e-5, 123.456, 104857600};
    for (double value : values) {
        const std::string text = DoubleToText(value);
        EXPECT_EQ(DoubleToText(TextToDouble(text)), text);
    }
}

TEST(RuntimeConversions, TrimRemovesSpacesAndTabsOnly) {
    // Blanks inside the text stay, and newlines count as content, in line with TextToDouble
    // refusing "\n5".
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t", ""},
        {" a ", "a"},
        {"\ta b\t", "a b"},
        {"c:", "c:"},
        {"c: [SYSTEM]", "c: [SYSTEM]"},
        {"\na\n", "\na\n"},
        {" \t x \t ", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Trim(c.text), c.expected) << "text \"" << c.text << "\"";
    }
}

}  // namespace
