/*
 * Drives the quota settings dialog through its real widgets and checks what comes out on four
 * sides: the controls, the message texts, the record and the volume entry. A test builds a record
 * with MakeRecord, hands it to Open, changes the figures by EnterLimit or by clicks and keys, then
 * presses OK or dismisses the dialog. The record and the boxes count in megabytes, while the
 * volume entries count in bytes, hence the kMegabyte factors. The tests share the fixture's
 * mMachine, which stands for the volume, and mMessages, which gathers the messages and is cleared
 * between two presses of OK in one test. Faults and exports of the old state have to come before
 * the click that they are meant to affect or to be compared with.
 */
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "edit/QuotaSettingsFixture.h"
#include "platform/ui/ClassicFont.h"
#include "platform/ui/Twips.h"

namespace {

using Strings = std::vector<std::string>;

// The message texts are compared in full, so a change of wording or punctuation in the dialog has
// to be made here too.
const char* const kFirstMessage =
    "Must have a positive value for 'Limit disk space to' if you want to limit disk space!";
const char* const kSecondMessage = "Warning level cannot be greater than your disk space limit!";

// The controls that the option buttons switch, and those that stay enabled throughout.
std::vector<QWidget*> SwitchedControls() {
    // The list is built anew on each call, so it holds the controls of the dialog that is open at
    // that moment. Call it after Open.
    return {QuotaSettingsTest::Caption(1),
            QuotaSettingsTest::Caption(2),
            QuotaSettingsTest::Caption(3),
            QuotaSettingsTest::Caption(4),
            QuotaSettingsTest::Caption(5),
            QuotaSettingsTest::Label("lblQuotaRemaining"),
            QuotaSettingsTest::Label("lblQuotaUsed"),
            QuotaSettingsTest::LimitBox(),
            QuotaSettingsTest::WarningBox()};
}
// OK, Cancel and both options must stay usable whichever option is chosen, otherwise the user
// could not switch back or leave.
std::vector<QWidget*> AlwaysEnabledControls() {
    return {QuotaSettingsTest::Caption(0), QuotaSettingsTest::Label("lblUser"),
            QuotaSettingsTest::Option(0),  QuotaSettingsTest::Option(1),
            QuotaSettingsTest::OkButton(), QuotaSettingsTest::CancelButton()};
}

// A missing control ends this helper at once, because a fatal gtest assertion returns from the
// function it stands in. The calling test goes on, and the controls later in the list are then not
// checked. A control in the wrong state is reported by its object name and the loop continues.
void ExpectEnabled(const std::vector<QWidget*>& controls, bool enabled) {
    for (QWidget* control : controls) {
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->isEnabled(), enabled) << control->objectName().toStdString();
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Filling from the record

class NoLimitRecord : public QuotaSettingsTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(NoLimitRecord, OpensWithNoLimitSelectedAndTheLimitControlsDisabled) {
    // The record carries 30 MB used and a warning level of 20, yet the dialog has to show 0 for
    // both: without a limit the stored figures are not displayed. Distinct values other than 0 are
    // needed here, as zeros could not tell the two apart.
    Open(MakeRecord("alice", GetParam(), 30, 20, 0.0f));
    EXPECT_EQ(Dialog().Widget()->windowTitle().toStdString(), "Quota Settings for alice");
    EXPECT_EQ(Text(Label("lblUser")), "alice (SALES\\alice)");
    EXPECT_EQ(Text(Label("lblQuotaUsed")), "0 bytes (0%)");
    // Without a limit the text is "0 MB" with a space, whereas a limited record gives "50MB" or
    // "0MB" without one. Both forms are compared exactly.
    EXPECT_EQ(Text(Label("lblQuotaRemaining")), "0 MB");
    EXPECT_EQ(LimitBox()->text().toStdString(), "0");
    EXPECT_EQ(WarningBox()->text().toStdString(), "0");
    EXPECT_TRUE(Option(0)->isChecked());
    EXPECT_FALSE(Option(1)->isChecked());
    ExpectEnabled(SwitchedControls(), false);
    ExpectEnabled(AlwaysEnabledControls(), true);
}

// Negative limits count as no limit just as 0 does, so the test for "limited" is limit > 0 and not
// limit != 0.
INSTANTIATE_TEST_SUITE_P(LimitZeroOrLess, NoLimitRecord, ::testing::Values(0, -1, -100));

TEST_F(QuotaSettingsTest, LimitedRecordShowsItsFiguresWithEverythingEnabled) {
    // The arguments after the name are limit, used, warning level and percent used. Here 50 MB
    // used is 50 * 1048576 = 52428800 bytes, and 100 - 50 leaves 50MB.
    Open(MakeRecord("alice", 100, 50, 90, 50.0f));
    EXPECT_EQ(Dialog().Widget()->windowTitle().toStdString(), "Quota Settings for alice");
    EXPECT_EQ(Text(Label("lblUser")), "alice (SALES\\alice)");
    EXPECT_EQ(Text(Label("lblQuotaUsed")), "52428800 bytes (50%)");
    EXPECT_EQ(Text(Label("lblQuotaRemaining")), "50MB");
    EXPECT_EQ(LimitBox()->text().toStdString(), "100");
    EXPECT_EQ(WarningBox()->text().toStdString(), "90");
    EXPECT_FALSE(Option(0)->isChecked());
    EXPECT_TRUE(Option(1)->isChecked());
    ExpectEnabled(SwitchedControls(), true);
    ExpectEnabled(AlwaysEnabledControls(), true);
}

// One record's figures in megabytes with the two label texts they must produce. The percentage is
// an input of its own: the dialog shows the record's value, rounded, and the cases do not depend
// on it being worked out from used and limit.
struct FigureCase {
    int32_t limit;
    int32_t used;
    float percent;
    const char* usedText;
    const char* remainingText;
};

class LimitedFigures : public QuotaSettingsTest,
                       public ::testing::WithParamInterface<FigureCase> {};

TEST_P(LimitedFigures, UsedBytesPercentAndRemaining) {
    const FigureCase& c = GetParam();
    Open(MakeRecord("alice", c.limit, c.used, 0, c.percent));
    EXPECT_EQ(Text(Label("lblQuotaUsed")), c.usedText);
    EXPECT_EQ(Text(Label("lblQuotaRemaining")), c.remainingText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LimitedFigures,
    ::testing::Values(FigureCase{100, 1, 1.0f, "1048576 bytes (1%)", "99MB"},
                      FigureCase{100, 0, 0.0f, "0 bytes (0%)", "100MB"},
                      // Halves go to the even neighbour.
                      FigureCase{800, 100, 12.5f, "104857600 bytes (12%)", "700MB"},
                      FigureCase{200, 27, 13.5f, "28311552 bytes (14%)", "173MB"},
                      FigureCase{200, 1, 0.5f, "1048576 bytes (0%)", "199MB"},
                      FigureCase{200, 5, 2.5f, "5242880 bytes (2%)", "195MB"},
                      FigureCase{300, 100, 33.33333f, "104857600 bytes (33%)", "200MB"},
                      // Over the limit, and exactly at it: nothing remains.
                      FigureCase{100, 150, 100.0f, "157286400 bytes (100%)", "0MB"},
                      FigureCase{100, 100, 100.0f, "104857600 bytes (100%)", "0MB"},
                      // From 2048 MB on the byte count is beyond 32 bits and still exact.
                      FigureCase{5000, 2048, 40.96f, "2147483648 bytes (41%)", "2952MB"},
                      FigureCase{4000000, 2500000, 62.5f, "2621440000000 bytes (62%)", "1500000MB"},
                      FigureCase{2147483647, 2147483647, 100.0f, "2251799812636672 bytes (100%)",
                                 "0MB"}));

// The figure labels and the user label say in their accessible names what they show.
TEST_F(QuotaSettingsTest, FigureLabelsCarryTheirCaptionInTheirAccessibleName) {
    // The accessible name of a figure label joins the caption and the value, because a reader that
    // lands on the label alone would otherwise hear a bare number. The names must therefore be set
    // again whenever the text changes.
    Open(MakeRecord("alice", 100, 50, 90, 50.0f));
    EXPECT_EQ(Label("lblUser")->accessibleName().toStdString(), "User: alice (SALES\\alice)");
    EXPECT_EQ(Label("lblQuotaUsed")->accessibleName().toStdString(),
              "Quota Used: 52428800 bytes (50%)");
    EXPECT_EQ(Label("lblQuotaRemaining")->accessibleName().toStdString(), "Quota Remaining: 50MB");
}

// ---------------------------------------------------------------------------------------
// The option buttons

TEST_F(QuotaSettingsTest, OptionClicksSwitchTheLimitControlsAndTouchNoText) {
    Open(MakeRecord("alice", 0, 0, 0, 0.0f));
    // The same figures are entered as the boxes already hold, so the one thing that may change is
    // the choice of option and with it the enabled state.
    EnterLimit(QStringLiteral("0"), QStringLiteral("0"));
    ExpectEnabled(SwitchedControls(), true);
    ExpectEnabled(AlwaysEnabledControls(), true);
    EXPECT_EQ(LimitBox()->text().toStdString(), "0");
    EXPECT_EQ(WarningBox()->text().toStdString(), "0");
    EXPECT_EQ(Text(Label("lblQuotaUsed")), "0 bytes (0%)");
    EXPECT_EQ(Text(Label("lblQuotaRemaining")), "0 MB");

    // A value that differs from the record's 0 shows that going back to "no limit" disables the
    // box without clearing or refilling it.
    LimitBox()->setText(QStringLiteral("70"));
    // The click goes to a point 6 pixels from the left edge at half height, where the round
    // indicator is. A radio button reacts only inside the click area its style defines, which need
    // not reach the centre that mouseClick would take by default.
    QTest::mouseClick(Option(0), Qt::LeftButton, {}, QPoint(6, Option(0)->height() / 2));
    EXPECT_TRUE(Option(0)->isChecked());
    EXPECT_FALSE(Option(1)->isChecked());
    ExpectEnabled(SwitchedControls(), false);
    ExpectEnabled(AlwaysEnabledControls(), true);
    EXPECT_EQ(LimitBox()->text().toStdString(), "70");
}

// A no-limit record switched to a limit has boxes holding 0: OK refuses it.
TEST_F(QuotaSettingsTest, NoLimitRecordSwitchedToLimitGetsTheFirstMessage) {
    auto record = MakeRecord("alice", 0, 0, 0, 0.0f);
    Open(record);
    // The whole machine is exported before the click and compared afterwards, which catches a
    // write to any entry and not only to the one of this user.
    const auto before = mMachine.Export();
    QTest::mouseClick(Option(1), Qt::LeftButton, {}, QPoint(6, Option(1)->height() / 2));
    EXPECT_TRUE(LimitBox()->isEnabled());
    EXPECT_TRUE(WarningBox()->isEnabled());
    EXPECT_EQ(LimitBox()->text().toStdString(), "0");
    EXPECT_EQ(WarningBox()->text().toStdString(), "0");
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    EXPECT_EQ(mMessages.messages, Strings{kFirstMessage});
    EXPECT_TRUE(Dialog().IsVisible());
    EXPECT_EQ(mMachine.Export(), before);
}

// ---------------------------------------------------------------------------------------
// OK with its checks

struct OkCase {
    // The limit and warning are the texts typed, not numbers, so that blanks, exponents and
    // unreadable input can be given as they are.
    const char* limit;
    const char* warning;
    Strings messages;          // empty: the figures pass
    const char* warningAfter;  // the warning box after a refusal
    // These two are read only when no message is expected. A refused case leaves them at 0, as the
    // record is then compared with its opening figures instead.
    int32_t storedLimit = 0;   // when passed
    int32_t storedWarning = 0;
};

class OkChecks : public QuotaSettingsTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(OkChecks, RefusedFiguresKeepTheDialogAndTheRecordPassedOnesAreWritten) {
    const OkCase& c = GetParam();
    auto record = MakeRecord("alice", 100, 50, 90, 50.0f);
    Open(record);
    // The texts are typed over a record of 100 and 90, so a refused case can be recognised by the
    // record still holding exactly those two figures.
    EnterLimit(QString::fromLatin1(c.limit), QString::fromLatin1(c.warning));
    const auto before = mMachine.Export();

    QTest::mouseClick(OkButton(), Qt::LeftButton);

    EXPECT_EQ(mMessages.messages, c.messages);
    // A refusal must leave everything for a second try: the dialog open, the typed limit in its
    // box, and both record and volume unchanged. The warning box is the one exception, since the
    // second message replaces its text by the limit's.
    if (!c.messages.empty()) {
        EXPECT_TRUE(Dialog().IsVisible());
        EXPECT_EQ(record->QuotaLimit(), 100);
        EXPECT_EQ(record->WarningLevel(), 90);
        // The raw text is compared, so the limit box may not be tidied up by the check: " 100 "
        // keeps its blanks and "1e2" does not become "100".
        EXPECT_EQ(LimitBox()->text().toStdString(), c.limit);
        EXPECT_EQ(WarningBox()->text().toStdString(), c.warningAfter);
        EXPECT_EQ(mMachine.Export(), before);
    } else {
        // After a pass the dialog is unloaded, so its boxes can no longer be asked and the record
        // and the volume entry are checked instead.
        EXPECT_FALSE(Dialog().IsLoaded());
        EXPECT_EQ(record->QuotaLimit(), c.storedLimit);
        EXPECT_EQ(record->WarningLevel(), c.storedWarning);
        const auto entry = Entry(kAliceSid);
        // The entry may be missing, and the lines below dereference it, so this has to be a fatal
        // assertion.
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->limit, c.storedLimit * kMegabyte);
        EXPECT_EQ(entry->threshold, c.storedWarning * kMegabyte);
    }
}

const char* const kLimitNotANumber = "'Limit disk space to' must be a whole number of megabytes.";
const char* const kWarningNotANumber =
    "'Set warning level to' must be a whole number of megabytes.";
// The limit's range starts at 1 in this text, but a limit of 0 or below gets the first message
// instead. This one is met from the upper side, for example by 3000000000.
const char* const kLimitOutOfRange =
    "'Limit disk space to' must be between 1 and 2147483647 megabytes.";
const char* const kWarningOutOfRange =
    "'Set warning level to' must be between -2147483648 and 2147483647 megabytes.";

// A figure is rounded half to even before it is judged: "0.5" becomes 0 and is refused as not
// positive, "1.5" and "2.5" both become 2, and "2147483647.5" becomes 2147483648, one beyond the
// 32-bit range. The checks run in a fixed order: limit readable and in range, limit positive,
// warning readable and in range, warning not above the limit. The first that fails gives the
// single message, so "abc" in both boxes names the limit box alone. Equal figures pass, as 100
// with 100 shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, OkChecks,
    ::testing::Values(
        // The limit test comes first: a limit of 0 with a warning of 5 gives only the first.
        OkCase{"0", "5", {kFirstMessage}, "5"}, OkCase{"-3", "0", {kFirstMessage}, "0"},
        OkCase{"0.5", "0", {kFirstMessage}, "0"},
        // The limit test runs before the warning box is read.
        OkCase{"0", "abc", {kFirstMessage}, "abc"}, OkCase{"1.5", "1", {}, "", 2, 1},
        OkCase{" 2.5 ", "1", {}, "", 2, 1}, OkCase{"100", "150", {kSecondMessage}, "100"},
        // The warning box gets the limit box's text character for character.
        OkCase{" 100 ", "200", {kSecondMessage}, " 100 "},
        OkCase{"1e2", "101", {kSecondMessage}, "1e2"}, OkCase{"100", "100", {}, "", 100, 100},
        OkCase{"100", "0", {}, "", 100, 0},
        OkCase{"2147483647", "2147483647", {}, "", 2147483647, 2147483647},
        OkCase{"4096", "2048", {}, "", 4096, 2048},
        // Text that is not a number, or beyond 32 bits, is refused naming the box.
        OkCase{"", "5", {kLimitNotANumber}, "5"}, OkCase{"abc", "5", {kLimitNotANumber}, "5"},
        OkCase{"1,5", "1", {kLimitNotANumber}, "1"},
        OkCase{"abc", "abc", {kLimitNotANumber}, "abc"},
        OkCase{"100", "", {kWarningNotANumber}, ""},
        OkCase{"100", "ninety", {kWarningNotANumber}, "ninety"},
        OkCase{"3000000000", "5", {kLimitOutOfRange}, "5"},
        OkCase{"2147483647.5", "5", {kLimitOutOfRange}, "5"},
        OkCase{"100", "-3000000000", {kWarningOutOfRange}, "-3000000000"},
        OkCase{"100", "1e10", {kWarningOutOfRange}, "1e10"}));

// A warning level below 0 passes the dialog's checks and is handed to the volume as it
// stands. The volume takes no negative threshold but -1 (87): that is reported, and the
// record, which held the figures while they were written, gets back what it had.
TEST_F(QuotaSettingsTest, NegativeWarningPassesTheChecksAndIsStored) {
    auto record = MakeRecord("alice", 100, 50, 90, 50.0f);
    Open(record);
    EnterLimit(QStringLiteral("100"), QStringLiteral("-5"));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    EXPECT_TRUE(mMessages.messages.empty());
    EXPECT_FALSE(Dialog().IsLoaded());
    EXPECT_EQ(record->QuotaLimit(), 100);
    EXPECT_EQ(record->WarningLevel(), -5);
    EXPECT_EQ(Entry(kAliceSid)->limit, 100 * kMegabyte);
    EXPECT_EQ(Entry(kAliceSid)->threshold, -5 * kMegabyte);
}

// After the second message the warning box holds the limit; a second OK takes them.
TEST_F(QuotaSettingsTest, SecondOkAfterTheWarningWasCorrectedPassesWithEqualFigures) {
    auto record = MakeRecord("alice", 100, 50, 90, 50.0f);
    Open(record);
    // 150 is above 120, so the first OK is refused and puts "120" into the warning box. The second
    // OK then compares 120 with 120, which passes because the check refuses only a greater warning
    // level.
    EnterLimit(QStringLiteral("120"), QStringLiteral("150"));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    ASSERT_EQ(mMessages.messages, Strings{kSecondMessage});
    EXPECT_EQ(WarningBox()->text().toStdString(), "120");
    // The recorder keeps the messages of the first OK. Without clearing it, the check for no
    // message after the second OK would fail.
    mMessages.clear();

    QTest::mouseClick(OkButton(), Qt::LeftButton);
    EXPECT_TRUE(mMessages.messages.empty());
    EXPECT_FALSE(Dialog().IsLoaded());
    EXPECT_EQ(record->QuotaLimit(), 120);
    EXPECT_EQ(record->WarningLevel(), 120);
    EXPECT_EQ(Entry(kAliceSid)->limit, 120 * kMegabyte);
    EXPECT_EQ(Entry(kAliceSid)->threshold, 120 * kMegabyte);
}

// With no limit chosen the boxes are not read: whatever they hold, 0 and 0 are written.
TEST_F(QuotaSettingsTest, OkWithNoLimitWritesZeroWhateverTheBoxesHold) {
    auto record = MakeRecord("alice", 100, 50, 90, 50.0f);
    Open(record);
    // Both texts would be refused if they were read: one is not a number and the other is empty.
    // Passing without a message therefore shows that the option is looked at before the boxes.
    LimitBox()->setText(QStringLiteral("not a number"));
    WarningBox()->setText(QString());
    QTest::mouseClick(Option(0), Qt::LeftButton, {}, QPoint(6, Option(0)->height() / 2));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    EXPECT_TRUE(mMessages.messages.empty());
    EXPECT_FALSE(Dialog().IsLoaded());
    EXPECT_EQ(record->QuotaLimit(), 0);
    EXPECT_EQ(record->WarningLevel(), 0);
    EXPECT_EQ(Entry(kAliceSid)->limit, 0.0);
    EXPECT_EQ(Entry(kAliceSid)->threshold, 0.0);
}

// An account without an entry gets one holding the figures.
TEST_F(QuotaSettingsTest, UserWithoutAnEntryGainsOne) {
    // The test means something only if bob has no entry at the start, so this stops it early
    // should the fixture's machine ever be given one.
    ASSERT_FALSE(Entry(kBobSid));
    auto record = MakeRecord("bob", 0, 0, 0, 0.0f);
    Open(record);
    EnterLimit(QStringLiteral("250"), QStringLiteral("200"));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    EXPECT_TRUE(mMessages.messages.empty());
    EXPECT_FALSE(Dialog().IsLoaded());
    const auto entry = Entry(kBobSid);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->limit, 250 * kMegabyte);
    EXPECT_EQ(entry->threshold, 200 * kMegabyte);
    // A new entry starts with nothing used, and creating it must not take figures from elsewhere.
    EXPECT_EQ(entry->used, 0.0);
    // alice's entry is not touched.
    EXPECT_EQ(Entry(kAliceSid)->limit, 100 * kMegabyte);
}

// The drive handed over is the volume written, also when given with its backslash.
TEST_F(QuotaSettingsTest, WritesToTheDriveHandedOver) {
    // The second drive is added to the description before the machine is built from it. Its volume
    // starts with an empty list of entries, so the entry found on d afterwards can only have come
    // from this OK.
    auto description = SettingsMachine();
    description["drives"].push_back(
        {{"letter", "d"},
         {"label", "DATA"},
         {"fileSystem", "NTFS"},
         {"volume", {{"quotaState", 2}, {"entries", nlohmann::json::array()}}}});
    TempMachine machine(description);
    Open(MakeRecord("alice", 100, 50, 90, 50.0f), "d:\\");
    EnterLimit(QStringLiteral("300"), QStringLiteral("10"));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    EXPECT_TRUE(mMessages.messages.empty());
    const auto onD = machine.machine().FindEntryBySid("d", kAliceSid);
    ASSERT_TRUE(onD);
    EXPECT_EQ(onD->limit, 300 * kMegabyte);
    // The entry on c has to keep its 100 MB. This tells a write to the drive handed over from one
    // that goes to a fixed drive, or to both.
    EXPECT_EQ(machine.machine().FindEntryBySid("c", kAliceSid)->limit, 100 * kMegabyte);
}

// Numbers are typed as the user's locale writes them.
TEST_F(QuotaSettingsTest, BoxesReadTheLocalesDecimalSeparator) {
    // The default locale belongs to the whole process, so it is set before the dialog opens and
    // put back to the C locale further down, ahead of the last expectations.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto record = MakeRecord("alice", 100, 50, 90, 50.0f);
    Open(record);
    // In German the comma is the decimal separator and the point groups thousands. "1.5" is thus
    // no valid number, while "1,5" below is read as 1.5 and rounded to 2. Under the C locale the
    // outcome is the reverse, as the OkChecks cases show.
    EnterLimit(QStringLiteral("1.5"), QStringLiteral("1"));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    EXPECT_EQ(mMessages.messages, Strings{kLimitNotANumber});
    mMessages.clear();
    LimitBox()->setText(QStringLiteral("1,5"));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(mMessages.messages.empty());
    EXPECT_EQ(record->QuotaLimit(), 2);
}

// ---------------------------------------------------------------------------------------
// Cancel, Esc and the close box

struct DismissCase {
    const char* name;
    // The way to dismiss is held as a function and not as a widget, because the parameters are
    // made when the tests are registered, before any dialog exists. The control is looked up only
    // when the function runs.
    std::function<void()> dismiss;
};

class Dismissal : public QuotaSettingsTest, public ::testing::WithParamInterface<DismissCase> {};

TEST_P(Dismissal, UnloadsAndWritesNothing) {
    auto record = MakeRecord("alice", 100, 50, 90, 50.0f);
    Open(record);
    // The typed figures are valid and differ from the record's, so a dismissal that wrote them by
    // mistake would pass the checks and show up in the record and the export.
    EnterLimit(QStringLiteral("500"), QStringLiteral("400"));
    WarningBox()->setFocus();
    const auto before = mMachine.Export();

    GetParam().dismiss();

    EXPECT_FALSE(Dialog().IsLoaded());
    EXPECT_TRUE(mMessages.messages.empty());
    EXPECT_EQ(record->QuotaLimit(), 100);
    EXPECT_EQ(record->WarningLevel(), 90);
    EXPECT_EQ(mMachine.Export(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Dismissal,
    ::testing::Values(
        DismissCase{"Cancel",
                    [] { QTest::mouseClick(QuotaSettingsTest::CancelButton(), Qt::LeftButton); }},
        DismissCase{"Esc",
                    [] { QTest::keyClick(QuotaSettingsTest::WarningBox(), Qt::Key_Escape); }},
        DismissCase{"CloseBox", [] { QuotaSettingsTest::Dialog().Widget()->close(); }}),
    [](const ::testing::TestParamInfo<DismissCase>& info) { return std::string(info.param.name); });

TEST_F(QuotaSettingsTest, EnterPressesOk) {
    auto record = MakeRecord("alice", 100, 50, 90, 50.0f);
    Open(record);
    EnterLimit(QStringLiteral("150"), QStringLiteral("140"));
    WarningBox()->setFocus();
    // The key goes to the box and not to the button: a dialog passes Return on to its default
    // button, which is why OK has to be the default one.
    QTest::keyClick(WarningBox(), Qt::Key_Return);
    EXPECT_FALSE(Dialog().IsLoaded());
    EXPECT_EQ(record->QuotaLimit(), 150);
    EXPECT_EQ(record->WarningLevel(), 140);
    EXPECT_EQ(Entry(kAliceSid)->limit, 150 * kMegabyte);
}

// A dialog shown again after Cancel is filled afresh from the record.
TEST_F(QuotaSettingsTest, ShowingAgainAfterCancelFillsAfresh) {
    auto record = MakeRecord("alice", 100, 50, 90, 50.0f);
    Open(record);
    EnterLimit(QStringLiteral("7"), QStringLiteral("8"));
    QTest::mouseClick(CancelButton(), Qt::LeftButton);
    // Objects released through deleteLater are destroyed only when their event is handled, and no
    // event loop runs between the two calls of Open. Sending the pending deletions here makes sure
    // the first window is gone before the dialog is opened again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Open(record);
    EXPECT_EQ(LimitBox()->text().toStdString(), "100");
    EXPECT_EQ(WarningBox()->text().toStdString(), "90");
}

// ---------------------------------------------------------------------------------------
// The write fails

struct FaultCase {
    // Each operation named here is made to fail with the same code. The text is what must follow
    // the opening sentence of the message, including any remark on which figure was saved.
    std::vector<std::string> operations;
    int32_t code;
    const char* text;
    bool volumeUntouched;  // nothing at all reached the file
};

class WriteFailure : public QuotaSettingsTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WriteFailure, SaysSoAndTheRecordGetsItsFiguresBack) {
    const FaultCase& c = GetParam();
    // The faults are set before the dialog opens and stay in force for the click on OK.
    for (const std::string& operation : c.operations) {
        mMachine.machine().AddFault(operation, "", c.code);
    }
    auto record = MakeRecord("alice", 100, 50, 90, 50.0f);
    Open(record);
    EnterLimit(QStringLiteral("300"), QStringLiteral("250"));
    const auto before = Entry(kAliceSid);
    const auto exportBefore = mMachine.Export();

    QTest::mouseClick(OkButton(), Qt::LeftButton);

    // Exactly one message is expected even when several operations are set to fail.
    EXPECT_EQ(mMessages.messages,
              Strings{std::string("The quota settings of SALES\\alice could not be saved.\n\n") +
                      c.text});
    // Unlike refused input, a failed write still closes the dialog, and the record goes back to
    // 100 and 90, also where one of the two figures did reach the volume.
    EXPECT_FALSE(Dialog().IsLoaded());
    EXPECT_EQ(record->QuotaLimit(), 100);
    EXPECT_EQ(record->WarningLevel(), 90);
    if (c.volumeUntouched) {
        EXPECT_EQ(mMachine.Export(), exportBefore);
    }
}

// The limit and the warning level are written separately, and a failure of one does not keep the
// other from being written: either put can fail while the message reports the other figure as
// saved. Those two cases change the volume, so its export is not compared. For the first case both
// the lookup and the adding of the user have to fail, so that neither way leads to an entry.
INSTANTIATE_TEST_SUITE_P(
    Faults, WriteFailure,
    ::testing::Values(FaultCase{{"FindUser", "AddUser"}, 5, "Access is denied.", true},
                      FaultCase{{"QuotaLimit.put"},
                                5,
                                "Access is denied.\n\nThe warning level was saved; the limit "
                                "was not.",
                                false},
                      FaultCase{{"QuotaThreshold.put"},
                                5,
                                "Access is denied.\n\nThe limit was saved; the warning level "
                                "was not.",
                                false},
                      FaultCase{{"Initialize"}, 21, "The device is not ready.", true},
                      FaultCase{{"TranslateLogonNameToSID"},
                                1332,
                                "No mapping between account names and security IDs was done.",
                                true},
                      // A code the machine has no text for still names the error.
                      FaultCase{{"Initialize"}, 4711, "Error 4711", true}));

// Both figures reached the volume and only its cached copy could not be dropped: the message
// says so, and the record keeps the figures the volume holds.
TEST_F(QuotaSettingsTest, FailedInvalidateSaysTheFiguresWereSaved) {
    // Invalidate comes after both figures are written, so its failure must not undo anything. The
    // record keeps 300 and 250, in contrast to the cases of WriteFailure, where it returns to its
    // old figures.
    mMachine.machine().AddFault("Invalidate", "", 5);
    auto record = MakeRecord("alice", 100, 50, 90, 50.0f);
    Open(record);
    EnterLimit(QStringLiteral("300"), QStringLiteral("250"));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    EXPECT_EQ(mMessages.messages,
              Strings{"The quota settings of SALES\\alice were saved, but the volume could not "
                      "refresh its copy of them.\n\nAccess is denied."});
    EXPECT_FALSE(Dialog().IsLoaded());
    EXPECT_EQ(record->QuotaLimit(), 300);
    EXPECT_EQ(record->WarningLevel(), 250);
    EXPECT_EQ(Entry(kAliceSid)->limit, 300 * kMegabyte);
    EXPECT_EQ(Entry(kAliceSid)->threshold, 250 * kMegabyte);
}

// A refused limit put leaves the volume's limit as it was.
TEST_F(QuotaSettingsTest, RefusedLimitPutLeavesTheVolumesLimit) {
    mMachine.machine().AddFault("QuotaLimit.put", "", 5);
    Open(MakeRecord("alice", 100, 50, 90, 50.0f));
    EnterLimit(QStringLiteral("300"), QStringLiteral("250"));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    // The text of the message is checked in WriteFailure. Here it only has to be certain that the
    // put was refused, before the volume's limit is compared.
    ASSERT_EQ(mMessages.messages.size(), 1u);
    EXPECT_EQ(Entry(kAliceSid)->limit, 100 * kMegabyte);
}

// ---------------------------------------------------------------------------------------
// Handing another record to an open dialog

TEST_F(QuotaSettingsTest, RecordHandedToAnOpenDialogRefillsIt) {
    auto alice = MakeRecord("alice", 100, 50, 90, 50.0f, "USR_1");
    auto bob = MakeRecord("bob", 0, 0, 0, 0.0f, "USR_2");
    Open(alice);
    // These figures are typed but never confirmed. They must vanish when bob's record is opened
    // and must not reach alice's record or entry.
    EnterLimit(QStringLiteral("999"), QStringLiteral("998"));

    Open(bob);
    EXPECT_EQ(Dialog().Widget()->windowTitle().toStdString(), "Quota Settings for bob");
    EXPECT_EQ(Text(Label("lblUser")), "bob (SALES\\bob)");
    EXPECT_TRUE(Option(0)->isChecked());
    EXPECT_EQ(LimitBox()->text().toStdString(), "0");
    ExpectEnabled(SwitchedControls(), false);

    // Saving after the switch shows that the dialog writes to the record handed over last: bob
    // gets 40, while alice's record and entry both stay at 100.
    EnterLimit(QStringLiteral("40"), QStringLiteral("30"));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    EXPECT_TRUE(mMessages.messages.empty());
    EXPECT_EQ(bob->QuotaLimit(), 40);
    EXPECT_EQ(alice->QuotaLimit(), 100);
    EXPECT_EQ(Entry(kBobSid)->limit, 40 * kMegabyte);
    EXPECT_EQ(Entry(kAliceSid)->limit, 100 * kMegabyte);
}

// ---------------------------------------------------------------------------------------
// Layout, keyboard and accessibility

TEST_F(QuotaSettingsTest, WindowIsAFixedDialogWithACloseBoxOnly) {
    Open(MakeRecord("alice", 100, 50, 90, 50.0f));
    QWidget* window = Dialog().Widget();
    ASSERT_NE(qobject_cast<QDialog*>(window), nullptr);
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_FALSE(window->isModal());
    const Qt::WindowFlags flags = window->windowFlags();
    // The window type shares its bits with the hint flags, so the mask is needed to compare the
    // type alone.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->size(), QSize(376, 234));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(window->minimumSize(), QSize(376, 234));
    EXPECT_EQ(window->maximumSize(), QSize(376, 234));
}

// How a control's size relates to the layout's.
enum class Sizing {
    Exact,        // as designed
    SizedToText,  // a label that takes its text's width
    AtLeast,      // as designed, wider where the style needs it to show the whole caption
};

// Where a control stands and how large it is, given in twips, of which 1440 make an inch. The name
// is the control's object name and also serves as the name of the test case, so it may hold only
// letters, digits and underscores and must not occur twice.
struct PlaceCase {
    const char* name;
    int left, top, width, height;
    Sizing sizing = Sizing::Exact;
};

class ControlPlacement : public QuotaSettingsTest,
                         public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(ControlPlacement, StandsWhereTheLayoutPutsIt) {
    const PlaceCase& c = GetParam();
    Open(MakeRecord("alice", 100, 50, 90, 50.0f));
    QWidget* control = Control<QWidget>(c.name);
    ASSERT_NE(control, nullptr) << c.name;
    // Twips::Rect turns the layout's figures into the pixels that geometry() uses, so the
    // comparisons below are in pixels.
    const QRect designed = Twips::Rect(c.left, c.top, c.width, c.height);
    switch (c.sizing) {
        case Sizing::Exact:
            EXPECT_EQ(control->geometry(), designed) << c.name;
            break;
        // The text's width depends on the font that is installed, so the designed width and height
        // are not compared. What matters is that the label starts where it should and that its
        // text is not cut off.
        case Sizing::SizedToText: {
            EXPECT_EQ(control->pos(), designed.topLeft()) << c.name;
            auto* label = qobject_cast<QLabel*>(control);
            ASSERT_NE(label, nullptr);
            EXPECT_GE(control->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << c.name;
            break;
        }
        // An option button may grow to the right when the style's indicator and spacing need more
        // room, but it never gets narrower than designed. Its height stays fixed.
        case Sizing::AtLeast:
            EXPECT_EQ(control->pos(), designed.topLeft()) << c.name;
            EXPECT_EQ(control->height(), designed.height()) << c.name;
            EXPECT_GE(control->width(), designed.width()) << c.name;
            EXPECT_GE(control->width(), control->sizeHint().width()) << c.name;
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layout, ControlPlacement,
    ::testing::Values(PlaceCase{"lblCaption_0", 210, 270, 375, 195, Sizing::SizedToText},
                      PlaceCase{"lblUser", 690, 240, 4875, 285},
                      PlaceCase{"lblCaption_1", 480, 840, 900, 195, Sizing::SizedToText},
                      PlaceCase{"lblQuotaUsed", 1500, 840, 4245, 195},
                      PlaceCase{"lblCaption_2", 105, 1170, 1275, 195, Sizing::SizedToText},
                      PlaceCase{"lblQuotaRemaining", 1500, 1170, 4245, 195},
                      PlaceCase{"optDiskUsage_0", 270, 1740, 1995, 225, Sizing::AtLeast},
                      PlaceCase{"optDiskUsage_1", 270, 2130, 1635, 225, Sizing::AtLeast},
                      PlaceCase{"txtLimitDiskSpace", 2130, 2100, 1365, 315},
                      PlaceCase{"lblCaption_4", 3600, 2160, 285, 195, Sizing::SizedToText},
                      PlaceCase{"lblCaption_3", 450, 2550, 1395, 195, Sizing::SizedToText},
                      PlaceCase{"txtWarningLevel", 2130, 2490, 1365, 315},
                      PlaceCase{"lblCaption_5", 3600, 2550, 285, 195, Sizing::SizedToText},
                      PlaceCase{"cmdOK", 3150, 3030, 1155, 375},
                      PlaceCase{"cmdCancel", 4410, 3030, 1155, 375}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

TEST_F(QuotaSettingsTest, ControlsCarryTheirCaptionsAndSettings) {
    Open(MakeRecord("alice", 100, 50, 90, 50.0f));
    const Strings captions = {"User:", "Quota Used:", "Quota Remaining:", "Set warning level to",
                              "MB",    "MB"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Text(Caption(i)), captions[static_cast<size_t>(i)]);
    }
    // The ampersand marks the access key and is not shown, so these captions answer to Alt+O and
    // Alt+L.
    EXPECT_EQ(Option(0)->text().toStdString(), "D&o not limit disk usage");
    EXPECT_EQ(Option(1)->text().toStdString(), "&Limit disk space to");
    EXPECT_EQ(OkButton()->text().toStdString(), "OK");
    EXPECT_EQ(CancelButton()->text().toStdString(), "Cancel");

    EXPECT_EQ(Label("lblUser")->frameShape(), QFrame::Box);
    EXPECT_EQ(Label("lblUser")->frameShadow(), QFrame::Plain);
    EXPECT_EQ(Label("lblUser")->lineWidth(), 1);
    EXPECT_TRUE(LimitBox()->alignment().testFlag(Qt::AlignRight));
    EXPECT_TRUE(WarningBox()->alignment().testFlag(Qt::AlignRight));

    // The two "MB" captions are the bold ones; the loop below covers the four others, which use
    // the regular font.
    for (int i : {4, 5}) {
        const QFont font = Caption(i)->font();
        // "MS Sans Serif", or an installed family of its metrics where it is missing.
        EXPECT_EQ(font.family(), ClassicFont::Family());
        EXPECT_TRUE(QFontDatabase::hasFamily(font.family()));
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 8.25);
        EXPECT_TRUE(font.bold());
        // What is drawn is a bold font of that size, whatever stands in for the family.
        const QFontInfo drawn(font);
        EXPECT_TRUE(drawn.bold());
        EXPECT_NEAR(drawn.pointSizeF(), 8.25, 0.3);
    }
    for (int i : {0, 1, 2, 3}) {
        EXPECT_FALSE(Caption(i)->font().bold());
        EXPECT_EQ(Caption(i)->font(), ClassicFont::Regular());
    }

    // The captions sized to their text do not run into what stands to their right.
    EXPECT_LE(Caption(0)->geometry().right(), Label("lblUser")->x());
    // For a QRect, right() is left + width - 1, the last pixel column that is covered and not the
    // one after it.
    EXPECT_LE(Caption(1)->geometry().right(), Label("lblQuotaUsed")->x());
    EXPECT_LE(Caption(2)->geometry().right(), Label("lblQuotaRemaining")->x());
    EXPECT_LE(Caption(3)->geometry().right(), WarningBox()->x());
    EXPECT_LE(Option(1)->geometry().right(), LimitBox()->x());

    EXPECT_TRUE(OkButton()->isDefault());
    EXPECT_FALSE(CancelButton()->isDefault());
}

// Both options are one exclusive group: selecting one clears the other, and arrow keys move
// the selection within it, switching the limit controls as a click does.
TEST_F(QuotaSettingsTest, OptionsFormOneGroup) {
    Open(MakeRecord("alice", 0, 0, 0, 0.0f));
    // Focus and key presses take effect only in an active window, so the test waits for that
    // before it sends keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog().Widget()));
    EXPECT_EQ(Option(0)->group(), Option(1)->group());
    ASSERT_NE(Option(0)->group(), nullptr);
    EXPECT_TRUE(Option(0)->group()->exclusive());
    // The ids in the group equal the option's index: 0 for no limit, 1 for a limit.
    EXPECT_EQ(Option(0)->group()->id(Option(0)), 0);
    EXPECT_EQ(Option(0)->group()->id(Option(1)), 1);

    Option(0)->setFocus();
    // An arrow key in an exclusive group moves the focus and the selection together, so Down both
    // checks option 1 and enables the limit controls.
    QTest::keyClick(Option(0), Qt::Key_Down);
    EXPECT_TRUE(Option(1)->isChecked());
    EXPECT_FALSE(Option(0)->isChecked());
    ExpectEnabled(SwitchedControls(), true);
    QTest::keyClick(Option(1), Qt::Key_Up);
    EXPECT_TRUE(Option(0)->isChecked());
    ExpectEnabled(SwitchedControls(), false);
}

struct AccessKeyCase {
    Qt::Key key;
    // The index of the option the key has to select, which also decides the starting record: the
    // test opens with the opposite option chosen.
    int selected;
    bool boxesEnabled;
};

class AccessKey : public QuotaSettingsTest, public ::testing::WithParamInterface<AccessKeyCase> {};

TEST_P(AccessKey, AltKeySelectsItsOption) {
    const AccessKeyCase& c = GetParam();
    // Start from the other option.
    Open(c.selected == 0 ? MakeRecord("alice", 100, 50, 90, 50.0f)
                         : MakeRecord("alice", 0, 0, 0, 0.0f));
    ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog().Widget()));
    ASSERT_FALSE(Option(c.selected)->isChecked());
    QTest::keyClick(QApplication::focusWidget(), c.key, Qt::AltModifier);
    // A button can answer its access key with a short delay, so the state is polled while events
    // are processed and not read just once.
    QTRY_VERIFY(Option(c.selected)->isChecked());
    QTRY_COMPARE(LimitBox()->isEnabled(), c.boxesEnabled);
    EXPECT_EQ(WarningBox()->isEnabled(), c.boxesEnabled);
}

INSTANTIATE_TEST_SUITE_P(Keys, AccessKey,
                         ::testing::Values(AccessKeyCase{Qt::Key_O, 0, false},
                                           AccessKeyCase{Qt::Key_L, 1, true}));

TEST_F(QuotaSettingsTest, TabMovesThroughTheGroupTheBoxesAndTheButtons) {
    Open(MakeRecord("alice", 100, 50, 90, 50.0f));
    ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog().Widget()));
    // The focus starts on the option that is chosen, here the limit option because the record has
    // a limit. Every further step of the tab order is counted from there.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Option(1)));
    // The group is a single tab stop, reached at its checked option, so Option(0) does not appear.
    // The fifth Tab closes the circle and returns to where it began.
    const std::vector<QWidget*> order = {LimitBox(), WarningBox(), OkButton(), CancelButton(),
                                         Option(1)};
    for (QWidget* expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << "expected " << expected->objectName().toStdString() << ", focus on "
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : std::string("nothing"));
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Caption(i)->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(Label("lblUser")->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Label("lblQuotaUsed")->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Label("lblQuotaRemaining")->focusPolicy(), Qt::NoFocus);
}

TEST_F(QuotaSettingsTest, EveryControlHasAnAccessibleName) {
    Open(MakeRecord("alice", 100, 50, 90, 50.0f));
    // The names carry no ampersand, unlike the captions of the options. The limit box has no label
    // of its own and takes the wording of the option beside it, and the warning box takes that of
    // Caption(3).
    const std::vector<std::pair<QWidget*, std::string>> names = {
        {Caption(0), "User:"},
        {Caption(1), "Quota Used:"},
        {Caption(2), "Quota Remaining:"},
        {Caption(3), "Set warning level to"},
        {Caption(4), "MB"},
        {Caption(5), "MB"},
        {Option(0), "Do not limit disk usage"},
        {Option(1), "Limit disk space to"},
        {LimitBox(), "Limit disk space to"},
        {WarningBox(), "Set warning level to"},
        {OkButton(), "OK"},
        {CancelButton(), "Cancel"},
    };
    for (const auto& [control, name] : names) {
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->accessibleName().toStdString(), name)
            << control->objectName().toStdString();
    }
    // This sweep needs no list: it also covers the labels that show figures, and a label, button
    // or line edit added to the dialog later fails here until it gets a name.
    for (QWidget* control : Dialog().Widget()->findChildren<QWidget*>()) {
        if (qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control) ||
            qobject_cast<QLineEdit*>(control)) {
            EXPECT_FALSE(control->accessibleName().isEmpty())
                << control->objectName().toStdString();
        }
    }
}
