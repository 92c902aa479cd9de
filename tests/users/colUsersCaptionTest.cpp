// The main window's lblDrive shows the drive text as each look-up finds it, before it opens
// the volume.
#include <gtest/gtest.h>

#include <QLabel>

#include <string>

#include "main/frmQuota.h"
#include "platform/PlatformError.h"
#include "testing/MsgBoxRecorder.h"
#include "testing/TempMachine.h"
#include "users/QuotaMachineBuilder.h"
#include "users/colUsers.h"

namespace {

class colUsersCaption : public ::testing::Test {
protected:
    void TearDown() override { frmQuota::Instance().Unload(); }

    // Loads the main window on the machine and puts a marker into lblDrive.
    void LoadMainWindow() {
        frmQuota& form = frmQuota::Instance();
        form.Load();
        ASSERT_TRUE(form.IsLoaded());
        ASSERT_NE(form.lblDrive, nullptr);
        form.lblDrive->setText(QStringLiteral("marker"));
    }

    static std::string Caption() { return frmQuota::Instance().lblDrive->text().toStdString(); }

    MsgBoxRecorder mMessages;  // loading the window must never block on a box
};

QuotaMachineBuilder Users(int count) {
    QuotaMachineBuilder b;
    for (int i = 1; i <= count; ++i) {
        b.User("user" + std::to_string(i));
    }
    return b;
}

}  // namespace

TEST_F(colUsersCaption, FirstLookupShowsTheDriveAsGivenLaterOnesWithItsBackslash) {
    const struct {
        const char* drive;
        int users;
        const char* caption;
    } cases[] = {
        {"c:", 1, "c:"},     {"c:", 2, "c:\\"},   {"c:", 3, "c:\\"},
        {"C:\\", 1, "C:\\"}, {"c:\\", 2, "c:\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.drive) + " " + std::to_string(c.users));
        TempMachine machine(Users(c.users).Json());
        LoadMainWindow();

        colUsers users;
        users.Init("SALES", c.drive);

        EXPECT_EQ(users.Count(), c.users);
        EXPECT_EQ(Caption(), c.caption);
        frmQuota::Instance().Unload();
    }
}

TEST_F(colUsersCaption, ScopeWithoutUsersLeavesTheCaptionAlone) {
    QuotaMachineBuilder b;
    b.Child("Group", "Sales Staff").Child("Computer", "HOST1");
    TempMachine machine(b.Json());
    LoadMainWindow();

    colUsers users;
    users.Init("SALES", "c:");

    EXPECT_EQ(Caption(), "marker");
}

// The caption is written before the volume is opened, so a volume that cannot be opened
// still shows the drive it was asked for.
TEST_F(colUsersCaption, CaptionIsSetBeforeTheVolumeIsOpened) {
    TempMachine machine(Users(2).Json());
    LoadMainWindow();
    machine.machine().AddFault("Initialize", "c:", 21);

    colUsers users;
    EXPECT_THROW(users.Init("SALES", "c:"), PlatformError);

    EXPECT_EQ(Caption(), "c:");
    EXPECT_EQ(users.Count(), 0);
}

// Without the main window the build runs as well (the tools and the tests build collections).
TEST_F(colUsersCaption, BuildRunsWhileTheMainWindowIsNotLoaded) {
    TempMachine machine(Users(2).Json());
    ASSERT_FALSE(frmQuota::Instance().IsLoaded());

    colUsers users;
    users.Init("SALES", "c:");

    EXPECT_EQ(users.Count(), 2);
    EXPECT_FALSE(frmQuota::Instance().IsLoaded());
}
