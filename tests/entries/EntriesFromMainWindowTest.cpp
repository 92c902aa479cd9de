// Opening the entries window with the main window's "&Quota Entries" button.

#include <memory>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "entries/EntriesMachineBuilder.h"
#include "entries/frmQuotaEntries.h"
#include "main/frmQuota.h"
#include "platform/ui/DriveListBox.h"
#include "platform/ui/ListView.h"
#include "testing/MsgBoxRecorder.h"
#include "testing/TempMachine.h"

namespace {

// Runs on a machine where alice has an entry on c: and bob has none, so c: gives two rows of
// different status and d: two rows without figures. Both windows are singletons that outlive a
// test, which is why SetUp and TearDown bring them to a known state.
class EntriesFromMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EntriesMachineBuilder description;
        description.UserWithEntry("SALES", "alice", 50, 100, 90).User("SALES", "bob");
        machine = std::make_unique<TempMachine>(description.Json());
        frmQuotaEntries::Instance().SetLastEditedLogon("");
        // Shown last, once the machine is in place and no account is remembered from an earlier
        // test.
        frmQuota::Instance().Show();
    }
    void TearDown() override {
        frmQuotaEntries::Instance().Unload();
        frmQuota::Instance().Unload();
        // Deletions posted with deleteLater wait for an event loop, and none is running here, so
        // they are delivered by hand before the machine goes away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static frmQuotaEntries& Entries() { return frmQuotaEntries::Instance(); }
    static frmQuota& Main() { return frmQuota::Instance(); }

    MsgBoxRecorder messages;
    std::unique_ptr<TempMachine> machine;
};

TEST_F(EntriesFromMainWindowTest, TheButtonOpensTheWindowForANonNtfsDriveToo) {
    ASSERT_TRUE(Main().IsLoaded());
    ASSERT_TRUE(Main().Drive1->SetDrive("e"));
    messages.clear();
    // Read before the click because the load rewrites this caption; the window must have been
    // given the drive as it stood when the button was pressed.
    const std::string drive = Main().lblDrive->text().toStdString();
    Main().cmdQuotEntries->click();

    ASSERT_TRUE(Entries().IsVisible());
    EXPECT_EQ(Entries().Drive(), drive);
    EXPECT_EQ(Entries().Widget()->windowTitle(), QStringLiteral("Quota Entries for E: [USB]"));
    // The volume has no quotas: the load says so, and the list is left with its headers.
    ASSERT_EQ(messages.messages.size(), 1u);
    // rfind with position 0 tests for a prefix, so the check does not depend on the reason that
    // follows.
    EXPECT_EQ(messages.messages[0].rfind("Cannot list the quota entries of SALES on e:", 0), 0u)
        << messages.messages[0];
    EXPECT_EQ(Entries().lstvwQuotaEntries()->ColumnCount(), 8);
    EXPECT_EQ(Entries().lstvwQuotaEntries()->RowCount(), 0);
    EXPECT_FALSE(Entries().IsBusy());
}

TEST_F(EntriesFromMainWindowTest, PressingAgainReloadsOnlyForAnotherDrive) {
    ASSERT_TRUE(Main().Drive1->SetDrive("c"));
    Main().cmdQuotEntries->click();
    ASSERT_TRUE(Entries().IsVisible());
    EXPECT_EQ(Entries().lstvwQuotaEntries()->RowCount(), 2);
    // Holding the old collection keeps its address in use, so a reload cannot hand back an equal
    // pointer by chance, and the comparisons below show reliably whether a load took place.
    const std::shared_ptr<colUsers> users = Entries().Users();

    // The load left "c:\" in the main window's drive caption: still the same drive.
    Main().cmdQuotEntries->click();
    EXPECT_EQ(Entries().Users(), users);

    ASSERT_TRUE(Main().Drive1->SetDrive("d"));
    messages.clear();
    Main().cmdQuotEntries->click();
    EXPECT_NE(Entries().Users(), users);
    EXPECT_EQ(Entries().Widget()->windowTitle(), QStringLiteral("Quota Entries for D: [DATA]"));
    EXPECT_EQ(Entries().Drive().substr(0, 2), "d:");
    // d: has no entries: both accounts show UNKNOWN.
    EXPECT_EQ(Entries().lstvwQuotaEntries()->Text(0, 1), QStringLiteral("UNKNOWN"));
    EXPECT_EQ(Entries().lstvwQuotaEntries()->Text(1, 1), QStringLiteral("UNKNOWN"));
}

}  // namespace
