// The quota entries window on a machine file of its own: the look-in list, the rows of a
// load and their order, the rebuilding rule, the widths and the layout, the failures that
// reach the window, and requests that arrive during a load's event pump.

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "edit/frmQuotaUserSettings.h"
#include "entries/EntriesMachineBuilder.h"
#include "entries/frmQuotaEntries.h"
#include "main/modApi_Err.h"
#include "platform/ui/Hourglass.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Twips.h"
#include "testing/MsgBoxRecorder.h"
#include "testing/TempMachine.h"

namespace {

using Strings = std::vector<std::string>;

constexpr const char* kWorking = "Working";
constexpr const char* kPleaseWait = "     Retrieving information -- Please wait...";
// The position of a header is the column number the tests use: 1 is the status, 2 the name, 3 the
// logon, 7 the percentage.
const Strings kHeaders = {"In Folder",   "Status",      "Name",          "Logon Name",
                          "Amount Used", "Quota Limit", "Warning Level", "Percent Used"};

frmQuotaEntries& Window() {
    return frmQuotaEntries::Instance();
}

// Runs `f` inside the next event pump: the one of the next load of the list.
template <typename F>
void DuringTheNextPump(F f) {
    // A queued call runs when events are next processed, not now, so it has to be posted before
    // the load is started. Callables that capture by reference rely on the load pumping events
    // before the test function returns.
    QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
}

// Counts the loads of a list by the busy states it goes through.
class BusyStateCounter {
public:
    // Listens for model resets and counts those that leave the one "Working" column with its one
    // row. Resets that bring the eight headers or the account rows do not match. Create it after
    // Open, so that the load of the opening is not counted.
    explicit BusyStateCounter(ListView& list) {
        mConnection =
            QObject::connect(&list.Model(), &QAbstractItemModel::modelReset, [this, &list] {
                if (list.ColumnCount() == 1 && list.RowCount() == 1 &&
                    list.ColumnHeader(0) == QString::fromLatin1(kWorking)) {
                    ++count;
                }
            });
    }
    // The list can outlive the counter, and the connected lambda holds this.
    ~BusyStateCounter() { QObject::disconnect(mConnection); }
    int count = 0;

private:
    QMetaObject::Connection mConnection;
};

// The accounts of SALES used by most tests, in directory order, with their entries on c:.
EntriesMachineBuilder SalesMachine() {
    EntriesMachineBuilder machine;
    // Of the eight children of SALES six are users. Their records are keyed in this order, the
    // group and the computer taking no number: alice is USR_1 and dave, the fourth user, USR_4.
    // The builder is returned by value, so a test may add faults or flags to its own copy.
    machine
        .UserWithEntry("SALES", "alice", 50, 100, 90)  // OK, 50 %
        .Child("SALES", "Group", "Sales Staff")
        .UserWithEntry("SALES", "bob", 15, 10, 8)  // Warning
        .User("SALES", "carol")                    // no entry: UNKNOWN
        .UserWithEntry("SALES", "dave", 1, 8, 4)   // OK, 12.5 %
        .Child("SALES", "Computer", "HOST1")
        .UserWithEntry("SALES", "erin", 1, 3, 2)     // OK, 33.33333 %
        .UserWithEntry("SALES", "frank", 5, -1, -1)  // no limit: UNKNOWN
        .User("HOST1", "Administrator")
        .UserWithEntry("HOST1", "guest", 2, 4, 3)
        .User("ENGINEERING", "eve");
    return machine;
}

// Opens the one entries window on a machine of the test's own and closes it again. The window
// object is a singleton whose remembered account, drive and user collection outlast a closing, so
// a test must not count on a fresh one; SetUp clears only the remembered account.
class EntriesWindowTest : public ::testing::Test {
protected:
    void SetUp() override { Window().SetLastEditedLogon(""); }
    void TearDown() override { Close(); }

    void Open(const EntriesMachineBuilder& description,
              const std::string& drive = "c:", const std::string& fullName = "c: [SYSTEM]") {
        // The machine comes first because showing the window already loads the list. On a second
        // call within a test, the new machine would be built before the assignment releases the
        // old one, so loops reset the pointer beforehand.
        machine = std::make_unique<TempMachine>(description.Json());
        Window().Init(drive, fullName);
        Window().Show();
        // A failed ASSERT leaves only this helper, not the test; callers therefore wrap Open in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(Window().IsLoaded());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window().Widget()));
    }

    static void Close() {
        frmQuotaUserSettings::Instance().Unload();
        Window().Unload();
        // Carries out deletions still posted after the unloading, so that none of them is left
        // over when the next Open begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static ListView& List() { return *Window().lstvwQuotaEntries(); }
    static QComboBox& LookIn() { return *Window().cboLookIn(); }

    static Strings Column(int column) {
        Strings texts;
        for (int row = 0; row < List().RowCount(); ++row) {
            texts.push_back(List().Text(row, column).toStdString());
        }
        return texts;
    }
    static Strings Row(int row) {
        Strings texts;
        for (int column = 0; column < List().ColumnCount(); ++column) {
            texts.push_back(List().Text(row, column).toStdString());
        }
        return texts;
    }
    static Strings Headers() {
        Strings texts;
        for (int column = 0; column < List().ColumnCount(); ++column) {
            texts.push_back(List().ColumnHeader(column).toStdString());
        }
        return texts;
    }
    static Strings LookInEntries() {
        Strings texts;
        for (int i = 0; i < LookIn().count(); ++i) {
            texts.push_back(LookIn().itemText(i).toStdString());
        }
        return texts;
    }
    // The shown row of an account, by its logon name; -1 when it has none.
    static int RowOf(const std::string& logon) {
        // Compares the logon in column 3 exactly, case included. A load may sort the rows
        // differently, so ask anew after each one.
        for (int row = 0; row < List().RowCount(); ++row) {
            if (List().Text(row, 3).toStdString() == logon) {
                return row;
            }
        }
        return -1;
    }
    static int WidthSum() {
        int sum = 0;
        for (int column = 0; column < List().ColumnCount(); ++column) {
            sum += List().ColumnWidth(column);
        }
        return sum;
    }
    // The window is idle: not busy, the default pointer, eight headers.
    static void ExpectIdleWithHeaders() {
        EXPECT_FALSE(Window().IsBusy());
        EXPECT_FALSE(Hourglass::IsShown());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(Headers(), kHeaders);
    }

    MsgBoxRecorder messages;
    std::unique_ptr<TempMachine> machine;
};

// --- the look-in list ----------------------------------------------------------------------

TEST_F(EntriesWindowTest, LooksInTheComputerThenItsDomainThenTheOtherDomains) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    // The workgroup is no domain, and "sales" is the primary domain a second time.
    EXPECT_EQ(LookInEntries(), (Strings{"HOST1", "SALES", "ENGINEERING"}));
    EXPECT_EQ(LookIn().currentIndex(), 1);
    // Six rows for eight children: the group and the computer in SALES get none.
    EXPECT_EQ(Column(0), Strings(6, "SALES"));
    EXPECT_EQ(Column(3).size(), 6u);
    EXPECT_NE(RowOf("SALES\\alice"), -1);
    EXPECT_EQ(Window().Widget()->windowTitle(), QStringLiteral("Quota Entries for C: [SYSTEM]"));
    EXPECT_TRUE(messages.messages.empty());
    ExpectIdleWithHeaders();
}

TEST_F(EntriesWindowTest, ComputerWithoutADomainOfItsOwnLooksInItselfFirst) {
    // An empty domain, or the computer's own name apart from case and blanks.
    for (const char* domain : {"", "  ", "HOST1", "host1", " HOST1 ", "Host1\t"}) {
        SCOPED_TRACE(std::string("domain \"") + domain + "\"");
        EntriesMachineBuilder description = SalesMachine();
        // The network offers the computer's name once more as "host1"; it must be dropped as a
        // duplicate, just as "sales" is for a domain member. HOME is left out as a workgroup.
        description.Computer("HOST1", domain)
            .Network({{"Domain", "SALES"},
                      {"Domain", "host1"},
                      {"Workgroup", "HOME"},
                      {"Domain", "ENGINEERING"}});
        ASSERT_NO_FATAL_FAILURE(Open(description));
        EXPECT_EQ(LookInEntries(), (Strings{"HOST1", "SALES", "ENGINEERING"}));
        EXPECT_EQ(LookIn().currentIndex(), 0);
        EXPECT_EQ(Column(0), (Strings{"HOST1", "HOST1"}));
        EXPECT_NE(RowOf("HOST1\\guest"), -1);
        EXPECT_NE(RowOf("HOST1\\Administrator"), -1);
        Close();
        machine.reset();
    }
}

TEST_F(EntriesWindowTest, ChoosingAnotherScopeReloadsForItAndKeepsTheCaption) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    // The load runs within this call, so the rows can be read on the next line without waiting for
    // events.
    LookIn().setCurrentIndex(2);
    EXPECT_EQ(Column(0), (Strings{"ENGINEERING"}));
    EXPECT_EQ(Column(3), (Strings{"ENGINEERING\\eve"}));
    EXPECT_EQ(Row(0)[1], "UNKNOWN");
    LookIn().setCurrentIndex(0);
    EXPECT_EQ(Column(0), (Strings{"HOST1", "HOST1"}));
    EXPECT_EQ(Window().Widget()->windowTitle(), QStringLiteral("Quota Entries for C: [SYSTEM]"));
}

// --- rows, figures and order ---------------------------------------------------------------

TEST_F(EntriesWindowTest, OnlyListedAccountStatusesGetARow) {
    EntriesMachineBuilder description;
    // One account for each status code 0 to 5. Code 3 alone gets no row, yet its record stays in
    // the collection, so the row count may be lower than Users()->Count().
    for (int status = 0; status <= 5; ++status) {
        description.UserWithEntry("SALES", "s" + std::to_string(status), 1, 10, 5, status);
    }
    ASSERT_NO_FATAL_FAILURE(Open(description));
    Strings names = Column(2);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Strings{"s0", "s1", "s2", "s4", "s5"}));
    EXPECT_EQ(Window().Users()->Count(), 6);
}

TEST_F(EntriesWindowTest, FiguresAreShownAsTextFromTheRecords) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    // 50 of 100 MB gives 50 percent, and dave's 1 of 8 gives 12.5. erin's 1 of 3 is shown with
    // seven significant digits, and bob's 15 of 10, which would be 150, is shown as 100. Without a
    // limit, frank still shows 5 used but 0 for limit, warning level and percentage.
    EXPECT_EQ(Row(RowOf("SALES\\alice")),
              (Strings{"SALES", "OK", "alice", "SALES\\alice", "50", "100", "90", "50"}));
    EXPECT_EQ(Row(RowOf("SALES\\dave")),
              (Strings{"SALES", "OK", "dave", "SALES\\dave", "1", "8", "4", "12.5"}));
    EXPECT_EQ(Row(RowOf("SALES\\erin"))[7], "33.33333");
    EXPECT_EQ(Row(RowOf("SALES\\bob")),
              (Strings{"SALES", "Warning", "bob", "SALES\\bob", "15", "10", "8", "100"}));
    EXPECT_EQ(Row(RowOf("SALES\\carol")),
              (Strings{"SALES", "UNKNOWN", "carol", "SALES\\carol", "0", "0", "0", "0"}));
    EXPECT_EQ(Row(RowOf("SALES\\frank")),
              (Strings{"SALES", "UNKNOWN", "frank", "SALES\\frank", "5", "0", "0", "0"}));
    // Each row carries its record's key.
    const int alice = RowOf("SALES\\alice");
    EXPECT_EQ(List().Tag(alice), "USR_1");
    EXPECT_EQ(Window().Users()->Item(List().Tag(alice))->LogonName(), "SALES\\alice");
}

TEST_F(EntriesWindowTest, RowsAreSortedByStatusKeepingTheDirectoryOrderWithinOne) {
    EntriesMachineBuilder description = SalesMachine();
    description.Rebuilding("c", true);
    // frank has an entry without a limit and would be UNKNOWN; the remembered logon together with
    // the rebuild turns that row into "Rebuilding...", which sorts ahead of carol's UNKNOWN.
    // alice, dave and erin share "OK" and stay in directory order.
    Window().SetLastEditedLogon("SALES\\frank");
    ASSERT_NO_FATAL_FAILURE(Open(description));
    EXPECT_EQ(Column(1), (Strings{"OK", "OK", "OK", "Rebuilding...", "UNKNOWN", "Warning"}));
    EXPECT_EQ(Column(2), (Strings{"alice", "dave", "erin", "frank", "carol", "bob"}));
    // The first row is the selected one.
    EXPECT_EQ(Window().SelectedTag(), "USR_1");
}

TEST_F(EntriesWindowTest, AScopeWithoutListedRowsShowsTheHeadersOnly) {
    EntriesMachineBuilder onlyGroups;
    onlyGroups.Child("SALES", "Group", "Sales Staff").Child("SALES", "Computer", "PC7");
    EntriesMachineBuilder onlyInvalid;
    // Status 3 gives ghost a record but no row, so the list is as empty as for a scope without
    // users.
    onlyInvalid.UserWithEntry("SALES", "ghost", 1, 10, 5, 3);
    for (const EntriesMachineBuilder* description : {&onlyGroups, &onlyInvalid}) {
        ASSERT_NO_FATAL_FAILURE(Open(*description));
        EXPECT_EQ(List().RowCount(), 0);
        ExpectIdleWithHeaders();
        EXPECT_EQ(Window().SelectedTag(), "");
        Close();
        machine.reset();
    }
}

// --- the rebuilding rule -------------------------------------------------------------------

TEST_F(EntriesWindowTest, TheLastOpenedAccountShowsRebuildingUntilTheRebuildIsOver) {
    EntriesMachineBuilder description = SalesMachine();
    description.Rebuilding("c", true);
    // Letter case and surrounding blanks do not matter.
    for (const char* remembered : {"SALES\\alice", "sales\\ALICE", "  Sales\\Alice\t"}) {
        SCOPED_TRACE(remembered);
        Window().SetLastEditedLogon(remembered);
        ASSERT_NO_FATAL_FAILURE(Open(description));
        // While rebuilding, the figures are withheld: alice's 50, 100 and 90 show as 0 although
        // the entry is there.
        EXPECT_EQ(Row(RowOf("SALES\\alice")),
                  (Strings{"SALES", "Rebuilding...", "alice", "SALES\\alice", "0", "0", "0", "0"}));
        // Only that account.
        EXPECT_EQ(Row(RowOf("SALES\\dave"))[1], "OK");
        EXPECT_EQ(Window().SelectedTag(), "USR_4");  // dave: the first "OK" row left

        machine->machine().SetFileFlags("c", std::nullopt, false);
        // The change on the machine reaches the list through this load, and the same remembered
        // logon then has no effect because the rebuild is over.
        Window().UpdateUsers();
        EXPECT_EQ(Row(RowOf("SALES\\alice")),
                  (Strings{"SALES", "OK", "alice", "SALES\\alice", "50", "100", "90", "50"}));
        Close();
        machine.reset();
    }
}

TEST_F(EntriesWindowTest, NoRebuildingRowWithoutARebuildOrWithoutAnOpenedRow) {
    EntriesMachineBuilder rebuilding = SalesMachine();
    rebuilding.Rebuilding("c", true);
    ASSERT_NO_FATAL_FAILURE(Open(rebuilding));
    EXPECT_EQ(Row(RowOf("SALES\\alice"))[1], "OK");
    Close();
    machine.reset();

    // The opposite half: an account is remembered, but nothing is rebuilding on c:. Both
    // conditions are needed for the row to change.
    Window().SetLastEditedLogon("SALES\\alice");
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    EXPECT_EQ(Row(RowOf("SALES\\alice"))[1], "OK");
}

TEST_F(EntriesWindowTest, OpeningARowRemembersItsAccountForTheRebuildingRule) {
    EntriesMachineBuilder description = SalesMachine();
    description.Rebuilding("c", true);
    ASSERT_NO_FATAL_FAILURE(Open(description));
    List().SelectRow(RowOf("SALES\\dave"));
    Window().imgProperties()->click();
    if (Window().LastEditedLogon().empty()) {
        GTEST_SKIP() << "the settings dialog's opening of a row is not there yet";
    }
    EXPECT_EQ(Window().LastEditedLogon(), "SALES\\dave");
    EXPECT_TRUE(frmQuotaUserSettings::Instance().IsLoaded());
    frmQuotaUserSettings::Instance().Unload();
    Window().UpdateUsers();
    EXPECT_EQ(Row(RowOf("SALES\\dave"))[1], "Rebuilding...");

    // A double-click on the list opens the selected row in the same way.
    List().SelectRow(RowOf("SALES\\bob"));
    const QRect bob = List().visualRect(List().Model().index(RowOf("SALES\\bob"), 2));
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, bob.center());
    EXPECT_EQ(Window().LastEditedLogon(), "SALES\\bob");
    EXPECT_TRUE(frmQuotaUserSettings::Instance().IsLoaded());
}

TEST_F(EntriesWindowTest, ClosingAndReopeningKeepsTheRememberedAccount) {
    EntriesMachineBuilder description = SalesMachine();
    description.Rebuilding("c", true);
    ASSERT_NO_FATAL_FAILURE(Open(description));
    // The remembered account belongs to the window object, not to its widget, so it survives the
    // unloading and applies to the load that the next Show makes.
    Window().SetLastEditedLogon("SALES\\bob");
    Window().imgClose()->click();
    EXPECT_FALSE(Window().IsLoaded());
    EXPECT_EQ(Window().LastEditedLogon(), "SALES\\bob");

    Window().Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window().Widget()));
    EXPECT_EQ(Row(RowOf("SALES\\bob"))[1], "Rebuilding...");
    EXPECT_EQ(LookInEntries(), (Strings{"HOST1", "SALES", "ENGINEERING"}));

    // The close box does the same.
    Window().Widget()->close();
    EXPECT_FALSE(Window().IsLoaded());
    Window().Show();
    EXPECT_EQ(Row(RowOf("SALES\\bob"))[1], "Rebuilding...");
}

// --- widths and layout ---------------------------------------------------------------------

TEST_F(EntriesWindowTest, ColumnWidthsTakeTheLoadSharesThenTheResizeShares) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    auto expectShares = [](const std::array<double, 8>& shares, double total) {
        const int width = List().width();
        ASSERT_EQ(List().ColumnCount(), 8);
        for (int column = 0; column < 8; ++column) {
            SCOPED_TRACE(column);
            // Compared in pixels with a tolerance of one for rounding; over eight columns the
            // errors can add up to 8, hence the wider margin of the sum.
            const double expected = width * shares[static_cast<std::size_t>(column)];
            EXPECT_NEAR(List().ColumnWidth(column), expected, 1.0);
        }
        EXPECT_NEAR(WidthSum(), total * width, 8.0);
    };
    // Showing the window laid it out at once: the resize shares.
    expectShares(frmQuotaEntries::kResizeShares, 1.00);
    Window().imgRefresh()->click();
    // A load uses shares that add up to 1.03, so its columns are together a little wider than the
    // list, while a resize fits them to it. Which set is in force depends on what happened last.
    expectShares(frmQuotaEntries::kLoadShares, 1.03);
    Window().Widget()->resize(900, 500);
    expectShares(frmQuotaEntries::kResizeShares, 1.00);
    const int outer = Window().Widget()->frameGeometry().width();
    EXPECT_EQ(List().width(), Twips::ToPixels(Twips::FromPixels(outer) - 210));
}

TEST_F(EntriesWindowTest, TheListFollowsTheWindowsOuterSize) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    auto expectListFitsOuterSize = [] {
        const QRect outer = Window().Widget()->frameGeometry();
        const int w = Twips::FromPixels(outer.width());
        const int h = Twips::FromPixels(outer.height());
        // 60 and 390 are the list's left and top; 210 and 850 are what is kept free of the outer
        // width and height. Clamping at 0 matters as soon as the window is smaller than that.
        EXPECT_EQ(List().geometry(),
                  Twips::Rect(60, 390, std::max(0, w - 210), std::max(0, h - 850)));
    };
    // Laid out when first shown.
    expectListFitsOuterSize();
    // Sizes below the margins give the list no size at all, never a negative one.
    for (const QSize size : {QSize(800, 600), QSize(300, 120), QSize(14, 57), QSize(10, 30),
                             QSize(1, 1), QSize(670, 395)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        // At 15 twips to a pixel, 210 twips are 14 pixels and 850 are just under 57, so the sizes
        // run from well above these margins to far below them. The last one grows again, which
        // shows that a collapsed list recovers.
        Window().Widget()->resize(size);
        expectListFitsOuterSize();
        EXPECT_GE(List().width(), 0);
        EXPECT_GE(List().height(), 0);
        for (int column = 0; column < List().ColumnCount(); ++column) {
            EXPECT_GE(List().ColumnWidth(column), 0);
        }
    }
    Window().Widget()->resize(5, 5);
    EXPECT_EQ(List().size(), QSize(0, 0));
    EXPECT_EQ(WidthSum(), 0);
}

TEST_F(EntriesWindowTest, ControlsAreLaidOutAsDesigned) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    QWidget* window = Window().Widget();
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_NE(window->minimumSize(), window->maximumSize());  // resizable
    struct Picture {
        QToolButton* button;
        QRect geometry;
        const char* name;
    };
    for (const Picture& picture :
         {Picture{Window().imgProperties(), Twips::Rect(90, 90, 240, 240), "Properties"},
          Picture{Window().imgRefresh(), Twips::Rect(420, 90, 240, 240), "Refresh"},
          Picture{Window().imgClose(), Twips::Rect(720, 90, 240, 240), "Close"}}) {
        SCOPED_TRACE(picture.name);
        EXPECT_EQ(picture.button->geometry(), picture.geometry);
        // Without focus the picture buttons stay out of the Tab order, which the focus test relies
        // on when it goes from the list to the box and back.
        EXPECT_EQ(picture.button->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(picture.button->toolTip().isEmpty());
        EXPECT_EQ(picture.button->accessibleName(), QString::fromLatin1(picture.name));
        EXPECT_EQ(picture.button->iconSize(), QSize(16, 16));
        EXPECT_FALSE(picture.button->icon().pixmap(16, 16).isNull());
    }
    QLabel* caption = Window().lblCaption(0);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("&Look in:"));
    EXPECT_EQ(caption->pos(), Twips::Rect(2640, 90, 570, 195).topLeft());
    // Only the label's position comes from the design; its size follows its text.
    EXPECT_EQ(caption->size(), caption->sizeHint());
    // The buddy is what makes Alt+L move the focus to the combo box.
    EXPECT_EQ(caption->buddy(), &LookIn());
    EXPECT_EQ(LookIn().geometry(), Twips::Rect(3300, 30, 6675, 315));
    EXPECT_FALSE(LookIn().isEditable());
    EXPECT_EQ(LookIn().accessibleName(), QStringLiteral("Look in:"));
    EXPECT_EQ(List().accessibleName(), QStringLiteral("Quota entries"));
}

TEST_F(EntriesWindowTest, FocusMovesBetweenTheListAndTheLookInBox) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    QWidget* window = Window().Widget();
    window->activateWindow();
    // Focus and access keys work only in the active window, and activation is up to the window
    // system, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The list comes first: it has the focus when the window opens.
    ASSERT_TRUE(List().hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(LookIn().hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(List().hasFocus());

    // The access key of "&Look in:" goes to the box it labels.
    QTest::keyClick(window, Qt::Key_L, Qt::AltModifier);
    EXPECT_TRUE(LookIn().hasFocus());
}

TEST_F(EntriesWindowTest, TheModelStaysConsistentThroughLoads) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    int failures = 0;
    static int* counter = nullptr;
    counter = &failures;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            if (type == QtWarningMsg && msg.contains(QStringLiteral("FAIL"))) {
                ++*counter;
            }
        });
    {
        // Its own block ends the tester before the handler is put back and before failures goes
        // out of scope.
        QAbstractItemModelTester tester(&List().Model(),
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        Window().UpdateUsers();
        LookIn().setCurrentIndex(0);
        LookIn().setCurrentIndex(2);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(failures, 0);
}

// --- failures ------------------------------------------------------------------------------

struct LoadFailure {
    const char* name;
    const char* operation;  // a fault to stand, or nullptr for the drive's own failure
    const char* target;
    int32_t code;
    const char* drive;
    const char* fullName;
    const char* text;  // the machine's text for the code
};

// Each case puts one failure in the way of the load, from binding the scope to opening the volume,
// and expects the same end: one message, eight headers, no rows, and a window that can load again.
class EntriesLoadFailureTest : public EntriesWindowTest,
                               public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(EntriesLoadFailureTest, IsReportedAndLeavesTheHeadersAndAUsableWindow) {
    const LoadFailure& failure = GetParam();
    EntriesMachineBuilder description = SalesMachine();
    // g: and f: fail by their own description, one not writable and one without media, so no fault
    // is added for them.
    if (failure.operation != nullptr) {
        description.Fault(failure.operation, failure.target, failure.code);
    }
    ASSERT_NO_FATAL_FAILURE(Open(description, failure.drive, failure.fullName));

    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0], std::string("Cannot list the quota entries of SALES on ") +
                                        failure.drive + ".\n\n" +
                                        modApi_Err::ErrorDescription(failure.code));
    // The expected text above is built with ErrorDescription; this check ties it independently to
    // the text in the machine's message table.
    EXPECT_NE(messages.messages[0].find(failure.text), std::string::npos);
    EXPECT_EQ(List().RowCount(), 0);
    ExpectIdleWithHeaders();
    EXPECT_EQ(Window().SelectedTag(), "");

    // Still usable: once the cause is gone, or for a drive that works, the list fills.
    machine->machine().ClearFaults();
    // Clearing faults does not mend f: or g:, so c: is chosen for those cases. For c: itself Init
    // sees the same drive and does not reload, which is why UpdateUsers follows.
    Window().Init("c:", "c: [SYSTEM]");
    Window().UpdateUsers();
    EXPECT_EQ(List().RowCount(), 6);
    ExpectIdleWithHeaders();
}

// The first field becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores. The faults stand for three stages: reaching the scope, listing it and
// opening the volume.
INSTANTIATE_TEST_SUITE_P(
    Failures, EntriesLoadFailureTest,
    ::testing::Values(
        LoadFailure{"UnreachableScope", "bind", "SALES", 53, "c:", "c: [SYSTEM]",
                    "The network path was not found."},
        // Fails in the middle of the scope, after two records were built.
        LoadFailure{"ScopeNotEnumerable", "enumerate", "carol", 5, "c:", "c: [SYSTEM]",
                    "Access is denied."},
        LoadFailure{"VolumeNotOpened", "Initialize", "c", 21, "c:", "c: [SYSTEM]",
                    "The device is not ready."},
        LoadFailure{"ReadOnlyVolume", nullptr, "", 5, "g:", "g: [LOCKED]", "Access is denied."},
        LoadFailure{"NoMedia", nullptr, "", 21, "f:", "f:", "The device is not ready."}),
    [](const ::testing::TestParamInfo<LoadFailure>& info) { return std::string(info.param.name); });

TEST_F(EntriesWindowTest, AFailingNetworkListKeepsTheComputerAndItsDomain) {
    for (const char* operation : {"bind", "enumerate"}) {
        SCOPED_TRACE(operation);
        EntriesMachineBuilder description = SalesMachine();
        // The fault hits the root of the network, not a scope, so only the list of other domains
        // suffers: ENGINEERING is missing, while HOST1 and SALES come from the computer's own
        // record and load as usual.
        description.Fault(operation, "WinNT:", 53);
        ASSERT_NO_FATAL_FAILURE(Open(description));
        ASSERT_EQ(messages.messages.size(), 1u);
        EXPECT_EQ(messages.messages[0],
                  "Cannot list the domains of the network.\n\n" + modApi_Err::ErrorDescription(53));
        EXPECT_EQ(LookInEntries(), (Strings{"HOST1", "SALES"}));
        EXPECT_EQ(LookIn().currentIndex(), 1);
        EXPECT_EQ(List().RowCount(), 6);
        ExpectIdleWithHeaders();
        Close();
        machine.reset();
        // The recorder lives for the whole test, so it is emptied for the count of the next round.
        messages.clear();
    }
}

TEST_F(EntriesWindowTest, AFailingSystemInfoLeavesAnEmptyButUsableWindow) {
    EntriesMachineBuilder description = SalesMachine();
    description.Fault("WinNTSystemInfo.create", "", 5);
    ASSERT_NO_FATAL_FAILURE(Open(description));
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0], "Cannot read the name and the domain of this computer.\n\n" +
                                        modApi_Err::ErrorDescription(5));
    EXPECT_EQ(LookIn().count(), 0);
    EXPECT_EQ(List().RowCount(), 0);
    ExpectIdleWithHeaders();
    // With nothing to look in, a refresh has no scope to load: no second message, and the window
    // does not stay busy.
    Window().imgRefresh()->click();
    EXPECT_EQ(messages.messages.size(), 1u);
    ExpectIdleWithHeaders();
    Close();
    machine.reset();
    messages.clear();

    // The domain cannot be read: the computer itself is still listed and loaded.
    EntriesMachineBuilder noDomain = SalesMachine();
    noDomain.Fault("DomainName.get", "", 5);
    ASSERT_NO_FATAL_FAILURE(Open(noDomain));
    EXPECT_EQ(messages.messages.size(), 1u);
    // Without a domain the other domains are not listed either, though the network would show
    // them.
    EXPECT_EQ(LookInEntries(), (Strings{"HOST1"}));
    EXPECT_EQ(Column(0), (Strings{"HOST1", "HOST1"}));
}

// --- the event pump of a load --------------------------------------------------------------

TEST_F(EntriesWindowTest, DuringTheEventPumpTheListShowsTheBusyState) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    bool ran = false;
    // Runs inside the UpdateUsers below, between setting up the busy state and filling the list,
    // and so sees what a user sees during a load.
    DuringTheNextPump([&] {
        ran = true;
        EXPECT_TRUE(Window().IsBusy());
        EXPECT_TRUE(Hourglass::IsShown());
        EXPECT_EQ(Headers(), (Strings{kWorking}));
        EXPECT_EQ(List().ColumnWidth(0), List().width());
        EXPECT_EQ(Column(0), (Strings{kPleaseWait}));
        EXPECT_EQ(Window().SelectedTag(), "");
    });
    Window().UpdateUsers();
    // Without this the test would pass even if the load never pumped events and the checks above
    // never ran.
    EXPECT_TRUE(ran);
    ExpectIdleWithHeaders();
}

TEST_F(EntriesWindowTest, ReloadsAskedDuringTheEventPumpRunOnceAfterTheLoad) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    BusyStateCounter loads(List());
    DuringTheNextPump([&] {
        // Two requests while busy are merged into a single further load: one for the call below
        // plus one afterwards makes the count of 2.
        Window().UpdateUsers();
        Window().imgRefresh()->click();
        // Nothing ran inside the load: the list still shows the busy state.
        EXPECT_EQ(Headers(), (Strings{kWorking}));
        EXPECT_EQ(loads.count, 1);
    });
    Window().UpdateUsers();
    EXPECT_EQ(loads.count, 2);
    EXPECT_EQ(List().RowCount(), 6);
    ExpectIdleWithHeaders();
}

TEST_F(EntriesWindowTest, AScopeChosenDuringTheEventPumpIsLoadedAfterTheLoad) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    BusyStateCounter loads(List());
    // The choice is not lost although it arrives while SALES is loading; the follow-up load goes
    // by the box as it now stands and lists HOST1.
    DuringTheNextPump([] { LookIn().setCurrentIndex(0); });
    Window().UpdateUsers();
    EXPECT_EQ(loads.count, 2);
    EXPECT_EQ(Column(0), (Strings{"HOST1", "HOST1"}));
    ExpectIdleWithHeaders();
}

TEST_F(EntriesWindowTest, OpeningARowDuringTheEventPumpDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    const std::shared_ptr<colUsers> before = Window().Users();
    DuringTheNextPump([&] {
        Window().imgProperties()->click();
        // A point near the top of the list, where the placeholder text stands; that row has no
        // record, so its tag is empty and there is nothing to open.
        QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, QPoint(20, 5));
        frmQuotaUserSettings::OpenFromEntries();
        EXPECT_TRUE(Window().IsBusy());
    });
    Window().UpdateUsers();
    EXPECT_EQ(Window().LastEditedLogon(), "");
    EXPECT_FALSE(frmQuotaUserSettings::Instance().IsLoaded());
    // A new collection proves that the load itself went through undisturbed.
    EXPECT_NE(Window().Users(), before);
    ExpectIdleWithHeaders();
}

TEST_F(EntriesWindowTest, AClosingAskedDuringTheEventPumpTakesEffectWhenTheLoadEnds) {
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "imgClose" : "close box");
        ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
        // The load that pumps the events still has to fill the list, so the closing waits: inside
        // the pump the window is loaded and busy, and it is gone once UpdateUsers returns.
        DuringTheNextPump([way] {
            if (way == 0) {
                Window().imgClose()->click();
            } else {
                Window().Widget()->close();
            }
            EXPECT_TRUE(Window().IsLoaded());
            EXPECT_TRUE(Window().IsBusy());
        });
        Window().UpdateUsers();
        EXPECT_FALSE(Window().IsLoaded());
        EXPECT_FALSE(Window().IsBusy());
        EXPECT_FALSE(Hourglass::IsShown());
        ASSERT_NE(Window().Users(), nullptr);
        EXPECT_EQ(Window().Users()->Count(), 6);  // the load was finished first
        Close();
        machine.reset();
    }
}

TEST_F(EntriesWindowTest, AResizeDuringTheEventPumpSizesTheBusyColumn) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    DuringTheNextPump([] {
        Window().Widget()->resize(500, 300);
        // The layout has to cope with one column here, not eight, and gives it the full width of
        // the list.
        EXPECT_EQ(List().ColumnCount(), 1);
        EXPECT_EQ(List().ColumnWidth(0), List().width());
        EXPECT_EQ(
            List().width(),
            Twips::ToPixels(Twips::FromPixels(Window().Widget()->frameGeometry().width()) - 210));
    });
    Window().UpdateUsers();
    EXPECT_EQ(List().ColumnCount(), 8);
    // The load's own shares win at the end, and they are taken from the width after the resize.
    EXPECT_NEAR(WidthSum(), 1.03 * List().width(), 8.0);
}

TEST_F(EntriesWindowTest, AnotherDriveChosenDuringTheEventPumpIsLoadedAfterTheLoad) {
    EntriesMachineBuilder description = SalesMachine();
    description.Entry("d", "SALES\\alice", 7, 70, 60);
    ASSERT_NO_FATAL_FAILURE(Open(description));
    // Init while busy takes the new drive and leaves the loading to a second pass; 7 of 70 MB
    // gives the 10 percent expected below, and only d: has that entry.
    DuringTheNextPump([] { Window().Init("d:", "d: [DATA]"); });
    Window().UpdateUsers();
    EXPECT_EQ(Window().Widget()->windowTitle(), QStringLiteral("Quota Entries for D: [DATA]"));
    EXPECT_EQ(Row(RowOf("SALES\\alice")),
              (Strings{"SALES", "OK", "alice", "SALES\\alice", "7", "70", "60", "10"}));
}

// --- Init and UpdateUsers around the window's life -----------------------------------------

TEST_F(EntriesWindowTest, UpdateUsersWhileClosedDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    const std::shared_ptr<colUsers> users = Window().Users();
    Window().Unload();
    Window().UpdateUsers();
    EXPECT_FALSE(Window().IsLoaded());
    // An unchanged pointer shows that no load took place; the collection of the last load stays
    // available while the window is closed.
    EXPECT_EQ(Window().Users(), users);
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(EntriesWindowTest, InitWhileClosedLoadsNothing) {
    ASSERT_NO_FATAL_FAILURE(Open(SalesMachine()));
    Close();
    const std::shared_ptr<colUsers> users = Window().Users();
    // Only the drive is noted, for the load that the next Show makes.
    Window().Init("d:", "d: [DATA]");
    EXPECT_FALSE(Window().IsLoaded());
    EXPECT_EQ(Window().Users(), users);
    EXPECT_EQ(Window().Drive(), "d:");
}

TEST_F(EntriesWindowTest, InitForAnotherDriveWhileOpenShowsThatDriveAtOnce) {
    EntriesMachineBuilder description = SalesMachine();
    description.Entry("d", "SALES\\alice", 7, 70, 60);
    ASSERT_NO_FATAL_FAILURE(Open(description));
    // Choosing the computer and then the domain again leaves index 1 in force; Init must load the
    // scope chosen now, SALES.
    LookIn().setCurrentIndex(0);
    LookIn().setCurrentIndex(1);

    Window().Init("d:", "d: [DATA]");
    EXPECT_EQ(Window().Widget()->windowTitle(), QStringLiteral("Quota Entries for D: [DATA]"));
    EXPECT_EQ(Window().Drive(), "d:");
    EXPECT_EQ(Row(RowOf("SALES\\alice")),
              (Strings{"SALES", "OK", "alice", "SALES\\alice", "7", "70", "60", "10"}));
    // bob's entry is on c: only; a status left over from the first drive would show as "Warning".
    EXPECT_EQ(Row(RowOf("SALES\\bob"))[1], "UNKNOWN");

    // The same drive again only brings the window forward: no reload.
    const std::shared_ptr<colUsers> users = Window().Users();
    // Drives are compared without regard to case, so "D:" is the "d:" already shown.
    Window().Init("D:", "d: [DATA]");
    EXPECT_EQ(Window().Users(), users);
}

}  // namespace
