// The text of a Windows or network error code from the machine's message tables.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "main/modApi_Err.h"
#include "testing/TempMachine.h"

namespace {

// Every boundary code has a text in the system's table and, where a library might be asked
// instead, a different one in the library, so that the source shows in the text.
nlohmann::json MessageMachine(bool netmsg = true, bool wininet = true) {
    // The two flags decide whether netmsg.dll and Wininet.dll can be loaded at all; their message
    // tables are filled in either way, so a test can take a library away without changing its
    // texts.
    nlohmann::json d = MinimalDescription();
    nlohmann::json system = nlohmann::json::object();
    // The codes sit on both sides of the range edges 2100-2999 and 12000-12171. 2500 gets a system
    // text but none in netmsg.dll, which makes it the case for a lookup that falls back from
    // library to system.
    for (int code : {2099, 2100, 2500, 2999, 3000, 11999, 12000, 12171, 12172}) {
        system[std::to_string(code)] = "system " + std::to_string(code) + "\r\n";
    }
    system["42"] = "two endings\r\n\r\n";
    system["43"] = "no ending";
    system["44"] = "Inserts %1 and %2 stay as they stand.\r\n";
    system["45"] = "a bare line feed\n";
    system["-5"] = "a negative code\r\n";
    system["-2147024891"] = "an HRESULT code\r\n";
    // This text has no line ending, so the length of what comes back depends on the cut alone.
    system["46"] = std::string(300, 'x');
    d["messages"]["system"] = system;
    nlohmann::json net = nlohmann::json::object();
    nlohmann::json inet = nlohmann::json::object();
    for (int code : {2099, 2100, 2999, 3000}) {
        net[std::to_string(code)] = "netmsg " + std::to_string(code) + "\r\n";
    }
    for (int code : {11999, 12000, 12171, 12172}) {
        inet[std::to_string(code)] = "wininet " + std::to_string(code) + "\r\n";
    }
    d["messages"]["netmsg.dll"] = net;
    d["messages"]["Wininet.dll"] = inet;
    d["libraries"] = {{"netmsg.dll", netmsg}, {"Wininet.dll", wininet}};
    return d;
}

// The text is what must come back with its line ending already removed; an empty one means that no
// table knows the code.
struct RangeCase {
    int32_t code;
    const char* text;
};

class ApiErrorTextRanges : public ::testing::TestWithParam<RangeCase> {};

// A wrong source shows at once: 2100 would give "system 2100" if the library were passed over, and
// 2099 would give "netmsg 2099" if the range began one too low.
TEST_P(ApiErrorTextRanges, TakeTheTextFromTheRangesSourceBoundsIncluded) {
    TempMachine machine(MessageMachine());
    int32_t code = GetParam().code;
    EXPECT_EQ(modApi_Err::ApiErrorText(code), GetParam().text);
    // The lookup must leave the caller's variable as it was, so the code is compared again after
    // the call.
    EXPECT_EQ(code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, ApiErrorTextRanges,
    ::testing::Values(RangeCase{2099, "system 2099"}, RangeCase{2100, "netmsg 2100"},
                      RangeCase{2999, "netmsg 2999"}, RangeCase{3000, "system 3000"},
                      RangeCase{11999, "system 11999"}, RangeCase{12000, "wininet 12000"},
                      RangeCase{12171, "wininet 12171"}, RangeCase{12172, "system 12172"},
                      // the library's table first, the system's after it
                      RangeCase{2500, "system 2500"}, RangeCase{-5, "a negative code"},
                      RangeCase{7777, ""}),
    [](const auto& info) {
        // Test names may not hold a minus sign, so -5 becomes "Minus5" while 2099 stays "2099".
        const int32_t code = info.param.code;
        return code < 0 ? "Minus" + std::to_string(-code) : std::to_string(code);
    });

// The fallback to the system's table depends on the library being loaded. 2500 gives "system 2500"
// when netmsg.dll is there and nothing when it is not.
TEST(ApiErrorText, MissingLibraryGivesTheEmptyTextForItsRangeOnly) {
    TempMachine machine(MessageMachine(false, false));
    EXPECT_EQ(modApi_Err::ApiErrorText(2100), "");
    EXPECT_EQ(modApi_Err::ApiErrorText(2500), "");  // the system's table is not asked either
    EXPECT_EQ(modApi_Err::ApiErrorText(12000), "");
    EXPECT_EQ(modApi_Err::ApiErrorText(2099), "system 2099");
    EXPECT_EQ(modApi_Err::ApiErrorText(12172), "system 12172");
}

// Code 42 ends in two CR LF pairs and keeps the first. Code 45 ends in a line feed without a
// carriage return, which does not count as an ending and stays.
TEST(ApiErrorText, RemovesOneTrailingCrLfAndNothingElse) {
    TempMachine machine(MessageMachine());
    EXPECT_EQ(modApi_Err::ApiErrorText(42), "two endings\r\n");
    EXPECT_EQ(modApi_Err::ApiErrorText(43), "no ending");
    EXPECT_EQ(modApi_Err::ApiErrorText(45), "a bare line feed\n");
    EXPECT_EQ(modApi_Err::ApiErrorText(44), "Inserts %1 and %2 stay as they stand.");
}

// Of the 300 characters stored, the first 255 come back, and the call still succeeds with the
// shortened text.
TEST(ApiErrorText, TextLongerThanTheBufferIsCutToFitIt) {
    TempMachine machine(MessageMachine());
    EXPECT_EQ(modApi_Err::ApiErrorText(46), std::string(255, 'x'));
}

TEST(ApiErrorText, NeverFailsWhenTheCallsFail) {
    TempMachine machine(MessageMachine());
    // 2100 lies in the netmsg.dll range, so the lookup has to load the library first and meets
    // this fault.
    machine.machine().AddFault("LoadLibraryExA", "", 126);
    EXPECT_EQ(modApi_Err::ApiErrorText(2100), "");
    // Without this the load would go on failing, and the next check would not reach the
    // FormatMessageA fault. That one is checked on a library code and on a system code.
    machine.machine().ClearFaults();
    machine.machine().AddFault("FormatMessageA", "", 317);
    EXPECT_EQ(modApi_Err::ApiErrorText(2100), "");
    EXPECT_EQ(modApi_Err::ApiErrorText(2099), "");
}

// ErrorDescription builds on the same lookup but does not return an empty text: 7777 is in no
// table, so its number is put into the sentence.
TEST(ErrorDescription, IsTheTextOrNamesTheCode) {
    TempMachine machine(MessageMachine());
    EXPECT_EQ(modApi_Err::ErrorDescription(2100), "netmsg 2100");
    EXPECT_EQ(modApi_Err::ErrorDescription(7777), "Error 7777");
    EXPECT_EQ(modApi_Err::ErrorDescription(-5), "a negative code");
}

TEST(ErrorDescription, HResultOfAWin32CodeTakesThatCodesText) {
    TempMachine machine(MessageMachine());
    // 2099 is 0x833, so the value is 0x80070833, a negative number once cast. The table has no
    // text for it, and the low 16 bits give 2099, which has one.
    EXPECT_EQ(modApi_Err::ErrorDescription(static_cast<int32_t>(0x80070000u | 2099u)),
              "system 2099");
    // Its own text comes first when the table has one.
    EXPECT_EQ(modApi_Err::ErrorDescription(-2147024891), "an HRESULT code");
}

}  // namespace
