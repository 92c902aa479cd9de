// The NTFS check of a drive and the loading of a volume's defaults into the main window.
#include "MainWindowFixture.h"
#include "main/DriveCaption.h"

namespace {
using MainTestMachines::kMB;
using Messages = std::vector<std::string>;

// The whole entry of the first drive is replaced, not just its file system, so the check has
// nothing but the reported name to go by.
nlohmann::json WithFileSystemOfC(const char* fileSystem) {
    nlohmann::json d = MainTestMachines::Description();
    d["drives"][0] = {{"letter", "c"}, {"label", "SYSTEM"}, {"fileSystem", fileSystem}};
    return d;
}

struct FileSystemCase {
    const char* fileSystem;
    bool ntfs;
};

// MainWindowFixture is already a test fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second ::testing::Test base.
class NtfsCheckByFileSystem : public MainWindowFixture,
                              public ::testing::WithParamInterface<FileSystemCase> {};

// The comparison covers the first four letters: "NTFSX" passes, while "NTF" is too short to match.
TEST_P(NtfsCheckByFileSystem, IsTrueForNamesBeginningWithNtfsInAnyCase) {
    MakeMachine(WithFileSystemOfC(GetParam().fileSystem));
    EXPECT_EQ(modQuota::IsNTFSVolume("c:"), GetParam().ntfs);
    // A volume with another file system is an ordinary false, not a failure, so no message may
    // appear for it.
    EXPECT_TRUE(messages.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, NtfsCheckByFileSystem,
    ::testing::Values(FileSystemCase{"NTFS", true}, FileSystemCase{"ntfs", true},
                      FileSystemCase{"Ntfs", true}, FileSystemCase{"NTFSX", true},
                      FileSystemCase{"NTF", false}, FileSystemCase{"FAT", false},
                      FileSystemCase{"FAT32", false}, FileSystemCase{"CDFS", false},
                      FileSystemCase{"", false}),
    [](const auto& info) {
        // The empty file system needs a made-up name, because a parameterized test cannot have an
        // empty one.
        const std::string name = info.param.fileSystem;
        return name.empty() ? std::string("Empty") : name;
    });

class NtfsCheck : public MainWindowFixture {};

// The texts differ in case, in a leading blank, in a backslash already present and in a label
// after the letter. All of them must lead to the root of c:, with no second backslash added.
TEST_F(NtfsCheck, DriveTextBecomesARootPathWithOneBackslash) {
    MakeMachine(MainTestMachines::Description());
    for (const char* drive : {"c:", "C:", " c:", "c:\\", "c: [SYSTEM]"}) {
        EXPECT_TRUE(modQuota::IsNTFSVolume(drive)) << drive;
    }
    EXPECT_TRUE(messages.messages.empty());
}

// A false result therefore has two meanings: the volume is not NTFS, or the query failed. The
// message shown is what tells them apart.
TEST_F(NtfsCheck, FailedQueryShowsTheSystemTextAndGivesFalse) {
    MakeMachine(MainTestMachines::Description());
    EXPECT_FALSE(modQuota::IsNTFSVolume("f:"));
    EXPECT_EQ(messages.messages, Messages({MainTestMachines::kNotReadyText}));

    // Messages pile up in the list, so it is emptied to let the next comparison see the second
    // failure's message alone.
    messages.clear();
    EXPECT_FALSE(modQuota::IsNTFSVolume("x:"));
    EXPECT_EQ(messages.messages, Messages({MainTestMachines::kPathNotFoundText}));
}

TEST_F(NtfsCheck, FailureWithoutATextNamesTheCodeInsteadOfAnEmptyMessage) {
    MakeMachine(MainTestMachines::Description());
    // 4321 has no text in the machine's tables, so the message must fall back to the number.
    machine().AddFault("GetVolumeInformationA", "c:", 4321);
    EXPECT_FALSE(modQuota::IsNTFSVolume("c:"));
    EXPECT_EQ(messages.messages, Messages({"Error 4321"}));
}

class QuotaSettings : public MainWindowFixture {
protected:
    // Loads c: again with modQuota, as the main window does, after the test set up the volume.
    std::shared_ptr<DiskQuotaControl> Load(const char* drive = "c:") {
        // The control is handed back so that a test can compare it with the one the module keeps,
        // or write through it.
        return modQuota::GetQuotaSettings(drive);
    }
};

struct FigureCase {
    const char* name;
    double bytes;
    const char* text;
};

class QuotaSettingsFigures : public QuotaSettings,
                             public ::testing::WithParamInterface<FigureCase> {};

// The volume is changed after Start, so the boxes can show the new figures only if Load reads the
// volume again. MegabyteText is then checked on its own against the same text.
TEST_P(QuotaSettingsFigures, ShowTheBytesAsUndividedMegabytes) {
    Start();
    machine().SetDefaultLimit("c", GetParam().bytes);
    machine().SetDefaultThreshold("c", GetParam().bytes);
    Load();
    EXPECT_EQ(form.txtQuotaLimit->text().toStdString(), GetParam().text);
    EXPECT_EQ(form.txtQuotaThreshold->text().toStdString(), GetParam().text);
    EXPECT_EQ(modQuota::MegabyteText(GetParam().bytes), GetParam().text);
}

// Bytes are divided by 1048576 and written with up to 15 significant digits: 1234567 gives
// 1.17737483978271. The -1 of an unlimited volume gets no special treatment and shows as
// -1/1048576, which is -9.5367431640625E-07.
INSTANTIATE_TEST_SUITE_P(
    Texts, QuotaSettingsFigures,
    ::testing::Values(FigureCase{"FiveHundred", 500 * kMB, "500"},
                      FigureCase{"OneAndAHalf", 1.5 * kMB, "1.5"}, FigureCase{"Zero", 0, "0"},
                      FigureCase{"NoLimit", -1, "-9.5367431640625E-07"},
                      FigureCase{"OneByte", 1, "9.5367431640625E-07"},
                      FigureCase{"TwoGigabytes", 2048 * kMB, "2048"},
                      FigureCase{"NotAWholeNumber", 1234567, "1.17737483978271"}),
    [](const auto& info) { return std::string(info.param.name); });

// A code selects the list entry that carries its text. Load runs again after each change, because
// the lists do not follow the volume by themselves.
TEST_F(QuotaSettings, ListsShowTheEntriesOfTheVolumesCodes) {
    Start();
    const std::vector<std::pair<int32_t, std::string>> states = {
        {0, "Disk Quotas Disabled"}, {1, "Disk Quotas Tracked"}, {2, "Disk Quotas Enforced"}};
    for (const auto& [state, text] : states) {
        machine().SetQuotaState("c", state);
        Load();
        EXPECT_EQ(form.cboQuotaState->SelectedText(), text);
    }
    const std::vector<std::pair<int32_t, std::string>> resolutions = {
        {0, "None"}, {1, "Resolve Synchronously"}, {2, "Resolve Asynchronously"}};
    for (const auto& [resolution, text] : resolutions) {
        machine().SetNameResolution("c", resolution);
        Load();
        EXPECT_EQ(form.cboNameResolution->SelectedText(), text);
    }
}

TEST_F(QuotaSettings, CodesOutsideTheKnownOnesShowUnknown) {
    // The stand-in's volumes only hold known codes; a real component may report others.
    EXPECT_EQ(modQuota::QuotaStateText(3), "Unknown");
    // -1 is tried beside a code that is too high, so a lookup that guards its upper end alone
    // would be caught.
    EXPECT_EQ(modQuota::QuotaStateText(-1), "Unknown");
    EXPECT_EQ(modQuota::NameResolutionText(7), "Unknown");
    EXPECT_EQ(modQuota::NameResolutionText(-1), "Unknown");
}

TEST_F(QuotaSettings, CheckBoxesShowTheLogFlags) {
    Start();
    // All four combinations are run, so two boxes wired to each other's flag would show up where
    // the flags differ.
    for (const bool limit : {false, true}) {
        for (const bool threshold : {false, true}) {
            machine().SetLogLimit("c", limit);
            machine().SetLogThreshold("c", threshold);
            Load();
            EXPECT_EQ(form.chkLogQuotaLimits->isChecked(), limit);
            EXPECT_EQ(form.chkLogQuotaThreshold->isChecked(), threshold);
        }
    }
}

// Two flags drive two pairs of labels independently. With incomplete set and rebuilding clear, the
// labels shown are "out of date" and "NOT rebuilding".
TEST_F(QuotaSettings, ExactlyOneLabelOfEachStatusPairShows) {
    Start();
    struct Case {
        bool incomplete, rebuilding;
        Messages shown;
    };
    const std::vector<Case> cases = {
        {true, false, {"Quota file data is out of date", "Quota File is NOT rebuilding"}},
        {false, true, {"Quota file data is current", "Quota File is rebuilding"}},
        {true, true, {"Quota file data is out of date", "Quota File is rebuilding"}},
        {false, false, {"Quota file data is current", "Quota File is NOT rebuilding"}},
    };
    for (const Case& c : cases) {
        // A failure inside the loop then names its case, for example "10" for incomplete without
        // rebuilding.
        SCOPED_TRACE(testing::Message() << c.incomplete << c.rebuilding);
        machine().SetFileFlags("c", c.incomplete, c.rebuilding);
        Load();
        EXPECT_EQ(ShownStatusLabels(), c.shown);
    }
}

TEST_F(QuotaSettings, DriveLabelShowsTheDriveTextAsGivenAndTheVolumeOpensWithOneBackslash) {
    Start();
    // Another drive is chosen first, so the label has to change for the check on "c:" to pass.
    ChooseDrive("e: [USB]");
    const auto control = Load("c:");
    EXPECT_EQ(form.lblDrive->text(), QStringLiteral("c:"));
    EXPECT_EQ(control->DriveText(), "c:");
    EXPECT_TRUE(control->IsInitialized());

    // The label takes the text exactly as passed, backslash included, although the volume is
    // opened by a root path made from it.
    Load("c:\\");
    EXPECT_EQ(form.lblDrive->text(), QStringLiteral("c:\\"));
}

// Both results are held as shared pointers. The first control therefore stays alive while the
// second is made, and the two addresses cannot be equal by chance.
TEST_F(QuotaSettings, EachCallOpensAFreshControlKeptInTheModule) {
    Start();
    const auto first = Load();
    EXPECT_EQ(first, modQuota::gQuotaControl);
    const auto second = Load();
    EXPECT_NE(second, first);
    EXPECT_EQ(second, modQuota::gQuotaControl);
    // The control opened for reading and writing takes puts.
    second->SetQuotaState(1);
    EXPECT_EQ(Volume("c").quotaState, 1);
}

// GetQuotaSettings does not catch platform errors or show them itself. The caller must handle them
// and must expect a form that is partly filled.
TEST_F(QuotaSettings, FailureReachesTheCaller) {
    Start();
    machine().AddFault("DefaultQuotaThreshold.get", "", 5);
    // The exception is caught by hand because its code has to be compared, not just its type.
    try {
        Load();
        FAIL() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), 5);
    }
    EXPECT_EQ(form.txtQuotaLimit->text(), QStringLiteral("100"));  // filled up to the failure
}

// Filling the form's controls loads the window as a side effect, but does not show it. Code that
// calls GetQuotaSettings early therefore leaves a loaded, hidden window behind.
TEST_F(QuotaSettings, LoadsTheMainWindowWhenItIsNotLoaded) {
    MakeMachine(MainTestMachines::Description("e"));
    ASSERT_FALSE(form.IsLoaded());
    Load();
    ASSERT_TRUE(form.IsLoaded());
    EXPECT_FALSE(form.IsVisible());
    EXPECT_EQ(form.txtQuotaLimit->text(), QStringLiteral("100"));
}

// In contrast to GetQuotaSettings, setting the caption must not load the window. It is tried
// before the first load and again after the close, and both times the window has to stay unloaded.
TEST_F(QuotaSettings, MainDriveCaptionIsSetOnlyWhileTheWindowIsLoaded) {
    MakeMachine(MainTestMachines::Description());
    SetMainDriveCaption("d:");
    EXPECT_FALSE(form.IsLoaded());

    modMain::Main();
    ASSERT_TRUE(WindowDriver::WaitActive(form.Widget()));
    SetMainDriveCaption("d:");
    EXPECT_EQ(form.lblDrive->text(), QStringLiteral("d:"));
    WindowDriver::Close(form);
    SetMainDriveCaption("e:");
    EXPECT_FALSE(form.IsLoaded());
}

}  // namespace
