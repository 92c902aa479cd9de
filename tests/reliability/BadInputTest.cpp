// Bad input in every text box that takes a number: the two defaults of the main window, the
// limit and the warning level of the settings dialog. Each text either gives the documented
// result (the text read as a number with the user's decimal separator, blanks around it
// allowed, rounded halves to even, whole megabytes in the signed 32-bit range) or a message,
// and a message leaves the machine file exactly as it was: nothing is half written.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QString>
#include <QTest>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "edit/frmQuotaUserSettings.h"
#include "entries/frmQuotaEntries.h"
#include "main/frmQuota.h"
#include "platform/machine/Machine.h"
#include "reliability/ProgramDriver.h"
#include "reliability/ReliabilityHelpers.h"
#include "testing/MsgBoxRecorder.h"
#include "testing/TempMachine.h"
#include "testing/WindowDriver.h"

namespace {

using nlohmann::json;

constexpr double kMB = 1048576.0;
constexpr const char* kAliceSid = "S-1-5-21-1004336348-1177238915-682003330-1001";

// A text and what it reads as: whole megabytes, or nothing (a message), in the C locale and
// in one whose decimal separator is a comma.
struct InputCase {
    const char* name;
    QString text;
    std::optional<int64_t> withPoint;
    std::optional<int64_t> withComma;
};

const std::vector<InputCase>& Inputs() {
    static const std::vector<InputCase> kInputs = [] {
        constexpr std::nullopt_t kMessage = std::nullopt;
        std::vector<InputCase> inputs = {
            {"Empty", QString(), kMessage, kMessage},
            {"BlanksOnly", QStringLiteral("   "), kMessage, kMessage},
            {"Letters", QStringLiteral("abc"), kMessage, kMessage},
            {"DigitsThenLetters", QStringLiteral("12abc"), kMessage, kMessage},
            {"Exponent", QStringLiteral("1e3"), 1000, 1000},
            {"Hexadecimal", QStringLiteral("&H10"), kMessage, kMessage},
            {"CommaFraction", QStringLiteral("1,5"), kMessage, 2},
            {"PointFraction", QStringLiteral("1.5"), 2, kMessage},
            {"HalfGoesToEven", QStringLiteral("2.5"), 2, kMessage},
            {"BlanksAround", QStringLiteral(" 100 "), 100, 100},
            {"Largest", QStringLiteral("2147483647"), 2147483647, 2147483647},
            {"OneAboveLargest", QStringLiteral("2147483648"), kMessage, kMessage},
            {"OneBelowSmallest", QStringLiteral("-2147483649"), kMessage, kMessage},
            {"NaN", QStringLiteral("NaN"), kMessage, kMessage},
            {"Infinity", QStringLiteral("inf"), kMessage, kMessage},
            {"TenThousandNines", QString(10000, QLatin1Char('9')), kMessage, kMessage},
            {"TenThousandLetters", QString(10000, QLatin1Char('x')), kMessage, kMessage},
            {"TenThousandCharactersOfSeven", QString(9999, QLatin1Char('0')) + QLatin1Char('7'), 7,
             7},
            {"Nul", QStringLiteral("12") + QChar(u'\0') + QStringLiteral("34"), kMessage, kMessage},
            {"FullWidthDigits", QString::fromUtf8("\xEF\xBC\x91\xEF\xBC\x92"), kMessage, kMessage},
            {"AccentedLetter", QString::fromUtf8("12\xC3\xA9"), kMessage, kMessage},
            {"UnicodeMinus",
             QString::fromUtf8("\xE2\x88\x92"
                               "5"),
             kMessage, kMessage},
        };
        return inputs;
    }();
    return kInputs;
}

enum class Box { DefaultLimit, DefaultThreshold, Limit, WarningLevel };

struct BoxInLocale {
    const char* name;
    Box box;
    bool comma;  // the user's decimal separator is a comma
};

void PrintTo(const BoxInLocale& param, std::ostream* out) {
    *out << param.name;
}

class BadInput : public ::testing::TestWithParam<BoxInLocale> {
protected:
    void SetUp() override {
        QLocale::setDefault(GetParam().comma ? QLocale(QLocale::German, QLocale::Germany)
                                             : QLocale::c());
    }
    void TearDown() override {
        ProgramDriver::Reset();
        QLocale::setDefault(QLocale::c());
    }
};

json VolumeC(const json& state) {
    return state["drives"][0]["volume"];
}

json AliceEntry(const json& state) {
    const json volume = VolumeC(state);
    for (const json& entry : volume["entries"]) {
        if (entry["sid"] == kAliceSid) {
            return entry;
        }
    }
    return json();
}

// One text in one box of the main window: the name resolution is changed too, so that a check
// made after the first put would show as a half-written save.
void TryDefault(const InputCase& input, std::optional<int64_t> expected, bool threshold) {
    ProgramDriver::Reset();
    TempMachine machine;
    MsgBoxRecorder recorder;
    ASSERT_TRUE(ProgramDriver::Start());
    frmQuota& form = frmQuota::Instance();
    ASSERT_TRUE(
        WindowDriver::Choose(form.cboNameResolution, QStringLiteral("Resolve Asynchronously")));
    const json before = Reliability::StoredState(machine.machine());
    QLineEdit* box = threshold ? form.txtQuotaThreshold : form.txtQuotaLimit;
    box->setText(input.text);
    WindowDriver::Click(form.cmdSetNewDefaults);
    const json after = Reliability::StoredState(machine.machine());

    if (!expected) {
        EXPECT_EQ(recorder.messages.size(), 1u);
        EXPECT_EQ(Reliability::StateDifference(before, after), "") << "a refused text was written";
        // Nothing reloaded: the box keeps what was typed, for mending.
        EXPECT_EQ(box->text(), input.text);
        EXPECT_TRUE(form.cmdSetNewDefaults->isEnabled());
        return;
    }
    EXPECT_TRUE(recorder.messages.empty()) << recorder.messages.front();
    json want = before;
    want["drives"][0]["volume"]["nameResolution"] = 2;
    want["drives"][0]["volume"][threshold ? "defaultThreshold" : "defaultLimit"] =
        static_cast<double>(*expected) * kMB;
    EXPECT_EQ(Reliability::StateDifference(want, after), "");
}

// One text in one box of the settings dialog of alice (50 MB used of 100, warning at 90); the
// other box holds a figure that passes with any accepted one.
void TryEntry(const InputCase& input, std::optional<int64_t> expected, bool warning) {
    ProgramDriver::Reset();
    TempMachine machine;
    MsgBoxRecorder recorder;
    ASSERT_TRUE(ProgramDriver::Start() && ProgramDriver::OpenEntries() &&
                ProgramDriver::OpenRow("SALES\\alice"));
    const json before = Reliability::StoredState(machine.machine());
    const QString limit = warning ? QStringLiteral("2147483647") : input.text;
    const QString level = warning ? input.text : QStringLiteral("1");
    ProgramDriver::LimitOption()->click();
    ProgramDriver::LimitBox()->setText(limit);
    ProgramDriver::WarningBox()->setText(level);
    WindowDriver::Click(ProgramDriver::OkButton());
    ASSERT_TRUE(QTest::qWaitFor([] { return !frmQuotaEntries::Instance().IsBusy(); }));
    const json after = Reliability::StoredState(machine.machine());

    if (!expected) {
        EXPECT_EQ(recorder.messages.size(), 1u);
        EXPECT_EQ(Reliability::StateDifference(before, after), "") << "a refused text was written";
        // The dialog stays open with the texts typed, for mending.
        EXPECT_TRUE(ProgramDriver::DialogShown());
        EXPECT_TRUE(frmQuotaUserSettings::Instance().IsVisible());
        EXPECT_EQ((warning ? ProgramDriver::WarningBox() : ProgramDriver::LimitBox())->text(),
                  input.text);
        return;
    }
    EXPECT_TRUE(recorder.messages.empty()) << recorder.messages.front();
    const json entry = AliceEntry(after);
    ASSERT_TRUE(entry.is_object());
    EXPECT_EQ(entry["limit"].get<double>(),
              (warning ? 2147483647.0 : static_cast<double>(*expected)) * kMB);
    EXPECT_EQ(entry["threshold"].get<double>(),
              (warning ? static_cast<double>(*expected) : 1.0) * kMB);
    EXPECT_FALSE(ProgramDriver::DialogShown());
}

TEST_P(BadInput, GivesTheDocumentedFigureOrAMessageAndNeverAHalfWrite) {
    for (const InputCase& input : Inputs()) {
        SCOPED_TRACE(input.name);
        const std::optional<int64_t> expected =
            GetParam().comma ? input.withComma : input.withPoint;
        switch (GetParam().box) {
            case Box::DefaultLimit:
                TryDefault(input, expected, false);
                break;
            case Box::DefaultThreshold:
                TryDefault(input, expected, true);
                break;
            case Box::Limit:
                TryEntry(input, expected, false);
                break;
            case Box::WarningLevel:
                TryEntry(input, expected, true);
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BadInput,
    ::testing::Values(BoxInLocale{"DefaultLimit", Box::DefaultLimit, false},
                      BoxInLocale{"DefaultLimitDecimalComma", Box::DefaultLimit, true},
                      BoxInLocale{"DefaultThreshold", Box::DefaultThreshold, false},
                      BoxInLocale{"DefaultThresholdDecimalComma", Box::DefaultThreshold, true},
                      BoxInLocale{"Limit", Box::Limit, false},
                      BoxInLocale{"LimitDecimalComma", Box::Limit, true},
                      BoxInLocale{"WarningLevel", Box::WarningLevel, false},
                      BoxInLocale{"WarningLevelDecimalComma", Box::WarningLevel, true}),
    [](const ::testing::TestParamInfo<BoxInLocale>& info) { return std::string(info.param.name); });

}  // namespace
