// The main window's drive handling, the loading of a volume's defaults into the panel, and the
// saving of new defaults.
#include <QLocale>

#include "MainWindowFixture.h"
#include "entries/frmQuotaEntries.h"

namespace {
using MainTestMachines::kMB;

// The program's texts are repeated here and compared as whole strings, so a change of wording
// there has to be made here as well.
const char* const kNotNtfs = "Cannot set quotas on non-NTFS volumes";
const char* const kUnknownResolution = "You cannot set the Name Resolution to 'Unknown'.";
const char* const kUnknownState = "You cannot set the Quota State to 'Unknown'.";
// The bounds are those of a signed 32-bit integer and apply to the number of megabytes, not to the
// bytes written.
const char* const kBadLimit =
    "The Quota Limit must be a number of megabytes from -2147483648 to 2147483647.";
const char* const kBadThreshold =
    "The Quota Threshold must be a number of megabytes from -2147483648 to 2147483647.";

using Messages = std::vector<std::string>;

class MainWindowDrives : public MainWindowFixture {};

TEST_F(MainWindowDrives, StartOnNonNtfsDriveWarnsBeforeTheWindowIsVisibleThenOpensCleared) {
    // Start is not used because the callback below has to be in place before Main runs.
    MakeMachine(MainTestMachines::Description("e"));
    std::vector<bool> windowVisibleAtMessage;
    messages.onMessage = [&](const std::string&) {
        // Samples the screen at the moment of the message; the single `false` expected below
        // proves both that one message came and that no window was visible then.
        windowVisibleAtMessage.push_back(AnyTopLevelVisible());
    };
    modMain::Main();
    ASSERT_TRUE(WindowDriver::WaitActive(form.Widget()));

    EXPECT_EQ(messages.messages, Messages({kNotNtfs}));
    EXPECT_EQ(windowVisibleAtMessage, std::vector<bool>({false}));
    // The warning does not stop the start: the window opens on e:, with its panel cleared.
    EXPECT_EQ(form.lblDrive->text(), QStringLiteral("e:"));
    ExpectClearedAndDisabled();
}

TEST_F(MainWindowDrives, StartOnNtfsDriveShowsItsDefaultsAndQuotaFileStatus) {
    Start();
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(form.Drive1->Drive(), "c: [SYSTEM]");
    EXPECT_EQ(form.lblDrive->text(), QStringLiteral("c:"));
    // The volume holds bytes and the box shows megabytes: 104857600 / 1048576 = 100.
    EXPECT_EQ(form.txtQuotaLimit->text(), QStringLiteral("100"));
    EXPECT_EQ(form.txtQuotaThreshold->text(), QStringLiteral("90"));
    EXPECT_EQ(form.cboQuotaState->SelectedText(), "Disk Quotas Enforced");
    EXPECT_EQ(form.cboNameResolution->SelectedText(), "None");
    EXPECT_EQ(ShownStatusLabels(),
              Messages({"Quota file data is current", "Quota File is NOT rebuilding"}));
    ExpectPanelEnabled(true);
}

TEST_F(MainWindowDrives, FailingVolumeQueryShowsSystemTextThenNonNtfsMessageAndClearsPanel) {
    Start();
    ChooseDrive("f:");
    // Two messages in this order: the system's text for 21, without the CR LF it is stored with,
    // then the refusal of a volume that is not NTFS.
    EXPECT_EQ(messages.messages, Messages({MainTestMachines::kNotReadyText, kNotNtfs}));
    EXPECT_EQ(form.lblDrive->text(), QStringLiteral("f:"));
    ExpectClearedAndDisabled();

    messages.clear();
    // Going on to an NTFS drive must bring the panel back, so a failed query leaves nothing behind
    // that keeps it disabled.
    ChooseDrive("d: [DATA]");
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(form.cboQuotaState->SelectedText(), "Disk Quotas Disabled");
    ExpectPanelEnabled(true);
}

TEST_F(MainWindowDrives, OnTheDemoMachineCShowsItsDefaultsAndFFailsItsQuery) {
    Start(Machine::DemoDescription());
    ASSERT_TRUE(messages.messages.empty());
    const VolumeInfo c = Volume("c");
    EXPECT_EQ(form.Drive1->Drive(), "c: [SYSTEM]");
    // The expected texts are computed from the demo volume's own values, so the demo's figures may
    // change without breaking this test.
    EXPECT_EQ(form.txtQuotaLimit->text().toStdString(), modQuota::MegabyteText(c.defaultLimit));
    EXPECT_EQ(form.txtQuotaThreshold->text().toStdString(),
              modQuota::MegabyteText(c.defaultThreshold));
    EXPECT_EQ(form.cboQuotaState->SelectedText(), modQuota::QuotaStateText(c.quotaState));
    EXPECT_EQ(ShownStatusLabels(), Messages({c.fileIncomplete ? "Quota file data is out of date"
                                                              : "Quota file data is current",
                                             c.fileRebuilding ? "Quota File is rebuilding"
                                                              : "Quota File is NOT rebuilding"}));
    ExpectPanelEnabled(true);

    ASSERT_TRUE(WindowDriver::Choose(form.Drive1,
                                     QString::fromStdString(DriveListBox::EntryText("f", ""))));
    std::string notReady = machine().Message("system", 21).value_or("");
    // Guards the erase below: a missing message gives an empty string, and size() - 2 would then
    // wrap round to a huge position.
    ASSERT_GE(notReady.size(), 2u);
    notReady.erase(notReady.size() - 2);  // the table's CR LF
    EXPECT_EQ(messages.messages, Messages({notReady, kNotNtfs}));
    ExpectClearedAndDisabled();
}

TEST_F(MainWindowDrives, ChangeFiresWhenCodeSelectsADrive) {
    Start();
    // Selecting from code goes through the same handling as a user's pick: the warning appears and
    // the drive label follows.
    ASSERT_TRUE(form.Drive1->SetDrive("e"));
    EXPECT_EQ(messages.messages, Messages({kNotNtfs}));
    EXPECT_EQ(form.lblDrive->text(), QStringLiteral("e:"));
}

TEST_F(MainWindowDrives, EachNtfsLoadOpensAFreshControlAndANonNtfsDriveKeepsTheLastOne) {
    Start();
    const auto first = form.QuotaControl();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, modQuota::gQuotaControl);

    // A drive that is not NTFS opens no control, so the window still holds the one of c:. Saving
    // in that state must not reach c:; NonNtfsDriveChosenRefusesAndLeavesTheEarlierVolumeAlone
    // checks this.
    ChooseDrive("e: [USB]");
    EXPECT_EQ(form.QuotaControl(), first);

    ChooseDrive("d: [DATA]");
    const auto second = form.QuotaControl();
    EXPECT_NE(second, first);
    EXPECT_EQ(second, modQuota::gQuotaControl);
    EXPECT_EQ(second->DriveText(), "d:");

    WindowDriver::Close(form);
    // Closing releases the window's own hold, while the global keeps the last control; this is why
    // the fixture resets gQuotaControl itself.
    EXPECT_EQ(form.QuotaControl(), nullptr);
    EXPECT_EQ(modQuota::gQuotaControl, second);
}

// Every way the quota component can fail while the defaults load: a message with the system's
// text, and a panel cleared and disabled instead of half filled.
class MainWindowLoadFailure : public MainWindowFixture,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(MainWindowLoadFailure, ReportsTheErrorAndLeavesThePanelClearedAndDisabled) {
    Start();
    // The fault is added after Start has loaded c: without trouble, so the test has to leave c:
    // and come back to make it load again. The empty drive text does not tie the fault to one
    // drive.
    machine().AddFault(GetParam(), "", 5);
    ChooseDrive("d: [DATA]");
    // Drops whatever the stop at d: reported; only the messages for c: are compared.
    messages.clear();
    ChooseDrive("c: [SYSTEM]");

    EXPECT_EQ(messages.messages, Messages({std::string("Cannot read the quota settings of c:\n") +
                                           MainTestMachines::kAccessDeniedText}));
    ExpectClearedAndDisabled();
    // A failed load leaves no control at all, unlike a drive that is not NTFS, where the earlier
    // control stays.
    EXPECT_EQ(form.QuotaControl(), nullptr);
    EXPECT_EQ(form.lblDrive->text(), QStringLiteral("c:"));
}

// One case for creating the control, one for Initialize and one for each value read into the
// panel. A new property read during the load needs its name added here.
INSTANTIATE_TEST_SUITE_P(EveryStep, MainWindowLoadFailure,
                         ::testing::Values("DiskQuotaControl.create", "Initialize",
                                           "DefaultQuotaLimit.get", "DefaultQuotaThreshold.get",
                                           "LogQuotaLimit.get", "LogQuotaThreshold.get",
                                           "QuotaFileIncomplete.get", "QuotaFileRebuilding.get",
                                           "QuotaState.get", "UserNameResolution.get"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "DefaultQuotaLimit.get" becomes "DefaultQuotaLimit_get".
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST_F(MainWindowDrives, VolumeTheUserMayNotWriteIsReportedAndLeftDisabled) {
    Start();
    ChooseDrive("g: [LOCKED]");
    // The volume is NTFS, so the failure is reported as a read error with the text for code 5, and
    // the message about non-NTFS volumes does not appear.
    EXPECT_EQ(messages.messages, Messages({std::string("Cannot read the quota settings of g:\n") +
                                           MainTestMachines::kAccessDeniedText}));
    ExpectClearedAndDisabled();
}

TEST_F(MainWindowDrives, QuotaEntriesButtonHandsTheDriveToTheEntriesWindowForAnyDrive) {
    // e: is FAT32, which leaves the panel disabled; the entries button has to work all the same.
    Start(MainTestMachines::Description("e"));
    WindowDriver::Click(form.cmdQuotEntries);
    frmQuotaEntries& entries = frmQuotaEntries::Instance();
    // Runs the event loop until the window is visible or the wait times out, so the window need
    // not open within the click itself.
    QTRY_VERIFY(entries.IsVisible());
    // The entries window gets the bare drive, "e:", and not the list's text "e: [USB]".
    EXPECT_EQ(entries.Drive(), "e:");
    EXPECT_TRUE(form.IsVisible());
}

TEST_F(MainWindowDrives, ClosingTheMainWindowLeavesTheEntriesWindowOpen) {
    Start();
    WindowDriver::Click(form.cmdQuotEntries);
    frmQuotaEntries& entries = frmQuotaEntries::Instance();
    QTRY_VERIFY(entries.IsVisible());
    // Closes the main window only; the entries window must not go with it.
    WindowDriver::Close(form);
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_TRUE(entries.IsVisible());
}

class MainWindowSave : public MainWindowFixture {
protected:
    // Starts on c: with every list on a valid entry and both boxes as loaded.
    void StartOnC(const nlohmann::json& description = MainTestMachines::Description()) {
        Start(description);
        ASSERT_TRUE(messages.messages.empty());
    }
};

// `resolution` and `state` are the entries chosen in the two lists, and `message` is the one
// refusal expected for that pair.
struct UnknownCase {
    const char* name;
    const char* resolution;
    const char* state;
    const char* message;
};

class MainWindowUnknownChecks : public MainWindowSave,
                                public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(MainWindowUnknownChecks, RefuseWithTheirMessageAndWriteAndReloadNothing) {
    StartOnC();
    // Taken after the start, so any difference in the later export can only come from the click on
    // the button.
    const nlohmann::json before = Export();
    // An unsaved figure serves as a marker: a reload would put 100 back in its place.
    WindowDriver::Type(form.txtQuotaLimit, QStringLiteral("123"));
    ASSERT_TRUE(
        WindowDriver::Choose(form.cboNameResolution, QString::fromLatin1(GetParam().resolution)));
    ASSERT_TRUE(WindowDriver::Choose(form.cboQuotaState, QString::fromLatin1(GetParam().state)));

    ClickSetNewDefaults();
    EXPECT_EQ(messages.messages, Messages({GetParam().message}));
    EXPECT_EQ(Export(), before);
    EXPECT_EQ(form.txtQuotaLimit->text(), QStringLiteral("123"));  // not reloaded
}

// With both lists on "Unknown" only the resolution's message appears, which fixes the order of the
// checks and shows that the first refusal ends the save.
INSTANTIATE_TEST_SUITE_P(Order, MainWindowUnknownChecks,
                         ::testing::Values(UnknownCase{"ResolutionOnly", "Unknown",
                                                       "Disk Quotas Tracked", kUnknownResolution},
                                           UnknownCase{"BothNamesTheResolutionFirst", "Unknown",
                                                       "Unknown", kUnknownResolution},
                                           UnknownCase{"StateOnly", "Resolve Synchronously",
                                                       "Unknown", kUnknownState}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowSave, NonNtfsDriveChosenRefusesAndLeavesTheEarlierVolumeAlone) {
    StartOnC();
    ChooseDrive("e: [USB]");
    ASSERT_NE(form.QuotaControl(), nullptr);  // still the control of c:
    const nlohmann::json before = Export();
    messages.clear();
    ClickSetNewDefaults();
    // The cleared panel stands on "Unknown", and that check is what refuses the save here. Since
    // the window still holds the control of c:, loosening the check could send the defaults to the
    // wrong volume.
    EXPECT_EQ(messages.messages, Messages({kUnknownResolution}));
    EXPECT_EQ(Export(), before);
}

struct FigureCase {
    const char* name;
    const char* typed;
    double bytes;       // written to the volume
    const char* shown;  // in the box after the reload
};

class MainWindowByteFigures : public MainWindowSave,
                              public ::testing::WithParamInterface<FigureCase> {};

TEST_P(MainWindowByteFigures, LimitTextIsWrittenAsWholeMegabytesAndShownAsTheVolumeHasIt) {
    StartOnC();
    WindowDriver::Type(form.txtQuotaLimit, QString::fromLatin1(GetParam().typed));
    ClickSetNewDefaults();
    EXPECT_TRUE(messages.messages.empty());
    // Exact comparison of doubles holds here: each expected figure is a whole number of bytes far
    // below 2^53.
    EXPECT_EQ(Volume("c").defaultLimit, GetParam().bytes);
    // The button saves both figures, so the one not typed has to come through unchanged.
    EXPECT_EQ(Volume("c").defaultThreshold, 90 * kMB);
    EXPECT_EQ(form.txtQuotaLimit->text().toStdString(), GetParam().shown);
}

TEST_P(MainWindowByteFigures, ThresholdTextIsWrittenAsWholeMegabytesAndShownAsTheVolumeHasIt) {
    StartOnC();
    WindowDriver::Type(form.txtQuotaThreshold, QString::fromLatin1(GetParam().typed));
    ClickSetNewDefaults();
    EXPECT_TRUE(messages.messages.empty());
    // The larger cases put the threshold far above the limit of 100 MB, and 0 puts it below; both
    // are taken without a message.
    EXPECT_EQ(Volume("c").defaultThreshold, GetParam().bytes);
    EXPECT_EQ(Volume("c").defaultLimit, 100 * kMB);
    EXPECT_EQ(form.txtQuotaThreshold->text().toStdString(), GetParam().shown);
}

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. 2047 MB is 2146435072 bytes and
// still fits a signed 32-bit integer, while 2048 MB is 2147483648, one too many, so the byte
// figure must not pass through such a type.
INSTANTIATE_TEST_SUITE_P(
    Rounding, MainWindowByteFigures,
    ::testing::Values(FigureCase{"BlanksAround", "  100  ", 100 * kMB, "100"},
                      FigureCase{"HalfToEvenDown", "2.5", 2 * kMB, "2"},
                      FigureCase{"HalfToEvenUp", "3.5", 4 * kMB, "4"},
                      FigureCase{"Largest32BitProduct", "2047", 2047 * kMB, "2047"},
                      FigureCase{"TwoGigabytes", "2048", 2048 * kMB, "2048"},
                      FigureCase{"Terabytes", "3000000", 3000000 * kMB, "3000000"},
                      FigureCase{"Zero", "0", 0, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadTextCase {
    const char* name;
    const char* typed;
};

class MainWindowBadFigures : public MainWindowSave,
                             public ::testing::WithParamInterface<BadTextCase> {};

TEST_P(MainWindowBadFigures, BadLimitIsRefusedNamingTheBoxAndNothingIsWritten) {
    StartOnC();
    // Both lists are moved off their loaded entries, so a save that wrote them before checking the
    // figures would show in the export.
    ASSERT_TRUE(
        WindowDriver::Choose(form.cboNameResolution, QStringLiteral("Resolve Synchronously")));
    ASSERT_TRUE(WindowDriver::Choose(form.cboQuotaState, QStringLiteral("Disk Quotas Tracked")));
    const nlohmann::json before = Export();
    WindowDriver::Type(form.txtQuotaLimit, QString::fromLatin1(GetParam().typed));
    ClickSetNewDefaults();
    EXPECT_EQ(messages.messages, Messages({kBadLimit}));
    EXPECT_EQ(Export(), before);
    EXPECT_EQ(form.txtQuotaLimit->text().toStdString(), GetParam().typed);  // not reloaded
    // The box at fault has the focus, so the administrator can correct it straight away.
    EXPECT_EQ(form.Widget()->focusWidget(), form.txtQuotaLimit);
}

TEST_P(MainWindowBadFigures, BadThresholdIsRefusedNamingTheBoxAndNothingIsWritten) {
    StartOnC();
    ASSERT_TRUE(
        WindowDriver::Choose(form.cboNameResolution, QStringLiteral("Resolve Synchronously")));
    // A valid but changed limit: it must not be written when the threshold turns out bad, so both
    // texts are checked before the first put.
    WindowDriver::Type(form.txtQuotaLimit, QStringLiteral("50"));
    const nlohmann::json before = Export();
    WindowDriver::Type(form.txtQuotaThreshold, QString::fromLatin1(GetParam().typed));
    ClickSetNewDefaults();
    EXPECT_EQ(messages.messages, Messages({kBadThreshold}));
    EXPECT_EQ(Export(), before);
    EXPECT_EQ(form.Widget()->focusWidget(), form.txtQuotaThreshold);
}

// 2147483648 and -2147483649 lie one step outside the range on either side, and 1E10 is
// 10000000000, beyond it as well. "12MB" shows that a number at the front is not enough.
INSTANTIATE_TEST_SUITE_P(NotAFigure, MainWindowBadFigures,
                         ::testing::Values(BadTextCase{"Empty", ""}, BadTextCase{"Blanks", "   "},
                                           BadTextCase{"Letters", "abc"},
                                           BadTextCase{"TrailingLetters", "12MB"},
                                           BadTextCase{"AboveLong", "2147483648"},
                                           BadTextCase{"BelowLong", "-2147483649"},
                                           BadTextCase{"Exponent", "1E10"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowSave, EachCheckBoxWritesItsOwnProperty) {
    // All four combinations are needed: with both boxes alike, a swap of the two properties would
    // go unnoticed.
    for (const bool limits : {false, true}) {
        for (const bool threshold : {false, true}) {
            SCOPED_TRACE(testing::Message() << "limits " << limits << " threshold " << threshold);
            // StartOnC replaces the machine, and MakeMachine expects the windows of the earlier
            // one to be unloaded by then.
            FormBase::UnloadAll();
            StartOnC();
            WindowDriver::SetChecked(form.chkLogQuotaLimits, limits);
            WindowDriver::SetChecked(form.chkLogQuotaThreshold, threshold);
            ClickSetNewDefaults();
            EXPECT_EQ(Volume("c").logLimit, limits);
            EXPECT_EQ(Volume("c").logThreshold, threshold);
            EXPECT_EQ(form.chkLogQuotaLimits->isChecked(), limits);
            EXPECT_EQ(form.chkLogQuotaThreshold->isChecked(), threshold);
        }
    }
}

TEST_F(MainWindowSave, ListsWriteTheValuesOfTheirEntries) {
    StartOnC();
    // c: starts with resolution 0 and state 2, so both choices are real changes, to 2 and to 1.
    ASSERT_TRUE(
        WindowDriver::Choose(form.cboNameResolution, QStringLiteral("Resolve Asynchronously")));
    ASSERT_TRUE(WindowDriver::Choose(form.cboQuotaState, QStringLiteral("Disk Quotas Tracked")));
    ClickSetNewDefaults();
    EXPECT_EQ(Volume("c").nameResolution, 2);
    EXPECT_EQ(Volume("c").quotaState, 1);
    EXPECT_EQ(form.cboNameResolution->SelectedText(), "Resolve Asynchronously");
    EXPECT_EQ(form.cboQuotaState->SelectedText(), "Disk Quotas Tracked");
}

TEST_F(MainWindowSave, AfterASaveThePanelShowsWhatTheVolumeReports) {
    StartOnC();
    WindowDriver::Type(form.txtQuotaLimit, QStringLiteral("2.5"));
    WindowDriver::Type(form.txtQuotaThreshold, QStringLiteral(" 7 "));
    ClickSetNewDefaults();
    // The box held "2.5" before the click; "2" shows that the panel was loaded again from the
    // volume after the save.
    EXPECT_EQ(form.txtQuotaLimit->text(), QStringLiteral("2"));
    EXPECT_EQ(form.txtQuotaThreshold->text(), QStringLiteral("7"));
    // Nothing is cached: a change made behind the window's back shows at the next load.
    machine().SetDefaultThreshold("c", 3 * kMB);
    machine().SetNameResolution("c", 1);
    // Only a change of drive loads the panel again, so the test goes to d: and back to c:.
    ChooseDrive("d: [DATA]");
    ChooseDrive("c: [SYSTEM]");
    EXPECT_EQ(form.txtQuotaThreshold->text(), QStringLiteral("3"));
    EXPECT_EQ(form.cboNameResolution->SelectedText(), "Resolve Synchronously");
}

TEST_F(MainWindowSave, DefaultsLeftAsShownAreWrittenBackExactlyAsRead) {
    // No limit (-1) and a figure that is no whole number of megabytes both survive a save that
    // changes something else.
    StartOnC(
        MainTestMachines::WithVolumeC({{"defaultLimit", -1}, {"defaultThreshold", 1.5 * kMB}}));
    // -1 byte divided by 1048576 is -9.5367431640625E-07 megabytes, which is how a volume without
    // a limit appears in the box.
    ASSERT_EQ(form.txtQuotaLimit->text(), QStringLiteral("-9.5367431640625E-07"));
    ASSERT_EQ(form.txtQuotaThreshold->text(), QStringLiteral("1.5"));
    WindowDriver::SetChecked(form.chkLogQuotaLimits, true);
    ClickSetNewDefaults();
    EXPECT_TRUE(messages.messages.empty());
    // Taken through the text, the limit would round to 0 and the threshold of 1.5 to 2. A box left
    // as shown must therefore be saved from the figure that was read, not from its text.
    EXPECT_EQ(Volume("c").defaultLimit, -1);
    EXPECT_EQ(Volume("c").defaultThreshold, 1.5 * kMB);
    EXPECT_TRUE(Volume("c").logLimit);
    EXPECT_EQ(form.txtQuotaLimit->text(), QStringLiteral("-9.5367431640625E-07"));

    // A figure the administrator types is taken as typed.
    WindowDriver::Type(form.txtQuotaLimit, QStringLiteral("0"));
    // Typing replaces the text shown, so now the figure is converted: 0 is written where -1 stood.
    ClickSetNewDefaults();
    EXPECT_EQ(Volume("c").defaultLimit, 0);
}

TEST_F(MainWindowSave, RefusedPutIsReportedAndThePanelShowsWhatTheVolumeHolds) {
    StartOnC();
    // The fault is tied to c: and to the threshold's put, so the load passes and the save fails
    // halfway, after the state and the limit.
    machine().AddFault("DefaultQuotaThreshold.put", "c:", 5);
    ASSERT_TRUE(WindowDriver::Choose(form.cboQuotaState, QStringLiteral("Disk Quotas Tracked")));
    WindowDriver::Type(form.txtQuotaLimit, QStringLiteral("300"));
    WindowDriver::Type(form.txtQuotaThreshold, QStringLiteral("200"));
    WindowDriver::SetChecked(form.chkLogQuotaLimits, true);
    ClickSetNewDefaults();

    EXPECT_EQ(messages.messages, Messages({std::string("Cannot set the new defaults of c:\n") +
                                           MainTestMachines::kAccessDeniedText}));
    // The puts made before the refused one are put back: the volume holds what it held.
    const VolumeInfo volume = Volume("c");
    EXPECT_EQ(volume.quotaState, 2);
    EXPECT_EQ(volume.defaultLimit, 100 * kMB);
    EXPECT_EQ(volume.defaultThreshold, 90 * kMB);  // refused
    EXPECT_FALSE(volume.logLimit);                 // never reached
    // The typed 300 and 200 are gone: after a failed save the panel is loaded from the volume,
    // unlike after a refused text, which stays in its box.
    EXPECT_EQ(form.txtQuotaLimit->text(), QStringLiteral("100"));
    EXPECT_EQ(form.txtQuotaThreshold->text(), QStringLiteral("90"));
    EXPECT_FALSE(form.chkLogQuotaLimits->isChecked());
    EXPECT_EQ(form.cboQuotaState->SelectedText(), "Disk Quotas Enforced");
    // The reload itself succeeded, so the panel stays usable, whereas a failed load leaves it
    // disabled.
    ExpectPanelEnabled(true);
}

TEST_F(MainWindowSave, FigureTheVolumeRefusesIsReportedWithItsText) {
    StartOnC();
    // Code 87 instead of 5: the second line of the message follows the code the volume returns and
    // is not a fixed text.
    machine().AddFault("DefaultQuotaLimit.put", "c:", 87);
    WindowDriver::Type(form.txtQuotaLimit, QStringLiteral("200"));
    ClickSetNewDefaults();
    EXPECT_EQ(messages.messages, Messages({std::string("Cannot set the new defaults of c:\n") +
                                           MainTestMachines::kInvalidParameterText}));
    EXPECT_EQ(Volume("c").defaultLimit, 100 * kMB);
    EXPECT_EQ(form.txtQuotaLimit->text(), QStringLiteral("100"));
}

TEST_F(MainWindowSave, FiguresUseTheUsersDecimalSeparator) {
    // A default-constructed QLocale is a copy of the current default, kept here to be restored
    // below.
    const QLocale previous;
    // Set before the window loads, because the figures are turned into text during the load.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    StartOnC(MainTestMachines::WithVolumeC({{"defaultThreshold", 1.5 * kMB}}));
    EXPECT_EQ(form.txtQuotaThreshold->text(), QStringLiteral("1,5"));
    WindowDriver::Type(form.txtQuotaLimit, QStringLiteral("2,5"));
    ClickSetNewDefaults();
    // The default locale is shared by the whole process. No ASSERT stands in this test before the
    // restore, since one that failed would return early and leave the later tests on the German
    // locale.
    QLocale::setDefault(previous);
    EXPECT_TRUE(messages.messages.empty());
    // "2,5" is read as two and a half and rounded to the even 2; the untouched "1,5" goes back as
    // the exact 1.5 MB.
    EXPECT_EQ(Volume("c").defaultLimit, 2 * kMB);
    EXPECT_EQ(Volume("c").defaultThreshold, 1.5 * kMB);
}

}  // namespace
