// The opening of the settings dialog from the entries window, and the whole road: a row
// opened, new figures, OK, and the list reloaded from the volume.

#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>

#include "edit/QuotaSettingsFixture.h"
#include "platform/ui/ListView.h"

namespace {

// Columns of the entries list.
constexpr int kLogonNameColumn = 3;
constexpr int kQuotaLimitColumn = 5;
constexpr int kWarningLevelColumn = 6;

class OpeningFromEntries : public QuotaSettingsTest {
protected:
    void SetUp() override {
        Entries().SetLastEditedLogon({});
        Entries().Init("c:", "c: [SYSTEM]");
        Entries().Show();
        ASSERT_TRUE(Entries().IsLoaded());
        mList = Entries().lstvwQuotaEntries();
        if (mList == nullptr) {
            GTEST_SKIP() << "the entries window has no list view yet (frmQuotaEntries not "
                            "built): the opening from its rows cannot be tested";
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Entries().Widget()));
        QTRY_VERIFY(!Entries().IsBusy() && RowOf("SALES\\alice") >= 0);
    }

    void TearDown() override {
        QuotaSettingsTest::TearDown();
        Entries().Unload();
        Entries().SetLastEditedLogon({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static frmQuotaEntries& Entries() { return frmQuotaEntries::Instance(); }

    // The shown row of a logon name, -1 when the list has none.
    int RowOf(const std::string& logon) const {
        for (int row = 0; row < mList->RowCount(); ++row) {
            if (mList->Text(row, kLogonNameColumn).toStdString() == logon) {
                return row;
            }
        }
        return -1;
    }
    std::string Cell(const std::string& logon, int column) const {
        const int row = RowOf(logon);
        return row < 0 ? std::string() : mList->Text(row, column).toStdString();
    }

    // Selects the account's row and opens it as the properties picture does.
    void OpenRow(const std::string& logon) {
        const int row = RowOf(logon);
        ASSERT_GE(row, 0) << logon;
        mList->SelectRow(row);
        frmQuotaUserSettings::OpenFromEntries();
        ASSERT_TRUE(Dialog().IsLoaded());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog().Widget()));
    }

    ListView* mList = nullptr;
};

TEST_F(OpeningFromEntries, OpensTheSelectedRowsRecordAndRemembersItsLogonName) {
    const std::shared_ptr<clsUsers> record =
        Entries().Users()->Item(mList->Tag(RowOf("SALES\\alice")));
    OpenRow("SALES\\alice");
    EXPECT_TRUE(Dialog().IsVisible());
    EXPECT_EQ(Dialog().Widget()->parentWidget(), nullptr);
    EXPECT_EQ(Dialog().Widget()->windowTitle().toStdString(), "Quota Settings for alice");
    EXPECT_EQ(Text(Label("lblQuotaUsed")), "52428800 bytes (50%)");
    EXPECT_EQ(LimitBox()->text().toStdString(), "100");
    EXPECT_EQ(WarningBox()->text().toStdString(), "90");
    EXPECT_EQ(Entries().LastEditedLogon(), "SALES\\alice");
    // The entries window stays usable beside it.
    EXPECT_TRUE(Entries().IsVisible());
    EXPECT_TRUE(Entries().Widget()->isEnabled());

    // The dialog edits the collection's own record.
    EnterLimit(QStringLiteral("200"), QStringLiteral("150"));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    EXPECT_EQ(record->QuotaLimit(), 200);
    EXPECT_EQ(record->WarningLevel(), 150);
}

// The logon name is remembered also when the dialog then ends with Cancel.
TEST_F(OpeningFromEntries, LogonNameIsRememberedWhateverTheDialogEndsWith) {
    OpenRow("SALES\\bob");
    QTest::mouseClick(CancelButton(), Qt::LeftButton);
    EXPECT_EQ(Entries().LastEditedLogon(), "SALES\\bob");
}

TEST_F(OpeningFromEntries, NoSelectedRowDoesNothing) {
    mList->SelectRow(-1);
    ASSERT_EQ(Entries().SelectedTag(), "");
    frmQuotaUserSettings::OpenFromEntries();
    EXPECT_FALSE(Dialog().IsLoaded());
    EXPECT_EQ(Entries().LastEditedLogon(), "");
    EXPECT_TRUE(mMessages.messages.empty());
}

// An opening that arrives while the list is being loaded (the please-wait row is up and the
// collection is being replaced) does nothing.
TEST_F(OpeningFromEntries, OpeningDuringALoadDoesNothing) {
    mList->SelectRow(RowOf("SALES\\alice"));
    bool busySeen = false;
    bool loadedDuringPump = true;
    QTimer::singleShot(0, [&] {
        busySeen = Entries().IsBusy();
        frmQuotaUserSettings::OpenFromEntries();
        loadedDuringPump = Dialog().IsLoaded();
    });
    Entries().UpdateUsers();
    QTRY_VERIFY(!Entries().IsBusy());
    QCoreApplication::processEvents();
    EXPECT_TRUE(busySeen);
    EXPECT_FALSE(loadedDuringPump);
    EXPECT_FALSE(Dialog().IsLoaded());
    EXPECT_EQ(Entries().LastEditedLogon(), "");
}

TEST_F(OpeningFromEntries, PropertiesPictureOpensTheSelectedRow) {
    mList->SelectRow(RowOf("SALES\\bob"));
    QTest::mouseClick(Entries().imgProperties(), Qt::LeftButton);
    QTRY_VERIFY(Dialog().IsVisible());
    EXPECT_EQ(Dialog().Widget()->windowTitle().toStdString(), "Quota Settings for bob");
    EXPECT_EQ(Entries().LastEditedLogon(), "SALES\\bob");
}

TEST_F(OpeningFromEntries, DoubleClickOpensTheRow) {
    const int row = RowOf("SALES\\alice");
    mList->SelectRow(row);
    const QRect rect = mList->visualRect(mList->model()->index(row, 0));
    ASSERT_TRUE(rect.isValid());
    QTest::mouseDClick(mList->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY(Dialog().IsVisible());
    EXPECT_EQ(Dialog().Widget()->windowTitle().toStdString(), "Quota Settings for alice");
}

// A second row opened while the dialog is up refills it; its OK writes to that account only.
TEST_F(OpeningFromEntries, SecondRowOpenedWhileOpenRefillsTheDialog) {
    OpenRow("SALES\\alice");
    EnterLimit(QStringLiteral("777"), QStringLiteral("700"));
    OpenRow("SALES\\bob");
    EXPECT_EQ(Dialog().Widget()->windowTitle().toStdString(), "Quota Settings for bob");
    EXPECT_EQ(Text(Label("lblUser")), "bob (SALES\\bob)");
    EXPECT_TRUE(Option(0)->isChecked());
    EXPECT_EQ(LimitBox()->text().toStdString(), "0");
    EXPECT_EQ(Entries().LastEditedLogon(), "SALES\\bob");

    EnterLimit(QStringLiteral("80"), QStringLiteral("60"));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    EXPECT_TRUE(mMessages.messages.empty());
    EXPECT_EQ(Entry(kAliceSid)->limit, 100 * kMegabyte);
    ASSERT_TRUE(Entry(kBobSid));
    EXPECT_EQ(Entry(kBobSid)->limit, 80 * kMegabyte);
}

// The whole road: the reloaded list shows what the machine file now holds.
TEST_F(OpeningFromEntries, NewLimitReachesTheVolumeAndTheReloadedList) {
    OpenRow("SALES\\alice");
    EnterLimit(QStringLiteral("200"), QStringLiteral("150"));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    EXPECT_TRUE(mMessages.messages.empty());
    EXPECT_FALSE(Dialog().IsLoaded());

    const auto entry = Entry(kAliceSid);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->limit, 200 * kMegabyte);
    EXPECT_EQ(entry->threshold, 150 * kMegabyte);
    QTRY_VERIFY(!Entries().IsBusy());
    EXPECT_EQ(Cell("SALES\\alice", kQuotaLimitColumn), "200");
    EXPECT_EQ(Cell("SALES\\alice", kWarningLevelColumn), "150");

    // An account without an entry gains one, and the list shows it.
    OpenRow("SALES\\bob");
    EnterLimit(QStringLiteral("80"), QStringLiteral("60"));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    QTRY_VERIFY(!Entries().IsBusy());
    EXPECT_EQ(Cell("SALES\\bob", kQuotaLimitColumn), "80");
    EXPECT_EQ(Cell("SALES\\bob", kWarningLevelColumn), "60");
}

// A write the volume refused in part is reported, and the reloaded list shows what the
// volume holds: the old limit beside the new warning level.
TEST_F(OpeningFromEntries, RefusedWriteStillReloadsTheList) {
    mMachine.machine().AddFault("QuotaLimit.put", "", 5);
    OpenRow("SALES\\alice");
    EnterLimit(QStringLiteral("200"), QStringLiteral("150"));
    QTest::mouseClick(OkButton(), Qt::LeftButton);
    ASSERT_EQ(mMessages.messages.size(), 1u);
    EXPECT_EQ(mMessages.messages[0],
              "The quota settings of SALES\\alice could not be saved.\n\nAccess is denied."
              "\n\nThe warning level was saved; the limit was not.");
    QTRY_VERIFY(!Entries().IsBusy());
    EXPECT_EQ(Entry(kAliceSid)->limit, 100 * kMegabyte);
    EXPECT_EQ(Entry(kAliceSid)->threshold, 150 * kMegabyte);
    EXPECT_EQ(Cell("SALES\\alice", kQuotaLimitColumn), "100");
    EXPECT_EQ(Cell("SALES\\alice", kWarningLevelColumn), "150");
}

}  // namespace
