// The toolkit's drop-down lists: the drive selector and the lists of valued entries.
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/ui/DriveListBox.h"
#include "platform/ui/ValueComboBox.h"
#include "testing/TempMachine.h"
#include "testing/WindowDriver.h"

namespace {

// Three cases in one machine: a capital letter with a label, a drive without a label, and a
// removable drive whose query fails with 21. `current` names the drive a new list should start on.
nlohmann::json ThreeDrives(const char* current) {
    nlohmann::json d = MinimalDescription();
    d["computer"]["currentDrive"] = current;
    d["drives"] = nlohmann::json::array({
        {{"letter", "C"}, {"label", "SYSTEM"}, {"fileSystem", "NTFS"}},
        {{"letter", "d"}, {"fileSystem", "FAT32"}},
        {{"letter", "f"}, {"kind", "removable"}, {"error", 21}},
    });
    return d;
}

std::vector<std::string> Entries(const QComboBox& list) {
    std::vector<std::string> entries;
    for (int i = 0; i < list.count(); ++i) {
        entries.push_back(list.itemText(i).toStdString());
    }
    return entries;
}

TEST(DriveListBox, ListsTheMachinesDrivesLowerCaseWithTheirLabels) {
    // DriveListBox is given no machine, so the TempMachine has to exist before the list is built.
    TempMachine machine(ThreeDrives("c"));
    DriveListBox drives;
    // "C" comes out as "c:", and f: is listed although its query fails.
    EXPECT_EQ(Entries(drives), std::vector<std::string>({"c: [SYSTEM]", "d:", "f:"}));
    EXPECT_EQ(drives.Drive(), "c: [SYSTEM]");
}

TEST(DriveListBox, StartsOnTheCurrentDriveWithoutFiringChange) {
    TempMachine machine(ThreeDrives("d"));
    DriveListBox drives;
    // The spy can only be attached to a finished list, so the count covers Refresh, which finds
    // the same drive selected and stays silent.
    QSignalSpy changes(&drives, &DriveListBox::Change);
    EXPECT_EQ(drives.Drive(), "d:");
    drives.Refresh();
    EXPECT_EQ(drives.Drive(), "d:");
    EXPECT_EQ(changes.count(), 0);
}

TEST(DriveListBox, ChangeFiresWhenCodeSelectsAnotherDrive) {
    TempMachine machine(ThreeDrives("c"));
    DriveListBox drives;
    QSignalSpy changes(&drives, &DriveListBox::Change);
    // A root path in capitals is enough to find f:, so neither case nor the trailing backslash
    // matters.
    EXPECT_TRUE(drives.SetDrive("F:\\"));
    EXPECT_EQ(drives.Drive(), "f:");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(drives.SetDrive("f"));  // already selected
    EXPECT_EQ(changes.count(), 1);
    // An unknown drive and an empty text both return false, keep f: selected and fire nothing;
    // true means that the drive is selected, not that it changed.
    EXPECT_FALSE(drives.SetDrive("x:"));
    EXPECT_FALSE(drives.SetDrive(""));
    EXPECT_EQ(drives.Drive(), "f:");
    EXPECT_EQ(changes.count(), 1);
}

TEST(DriveListBox, ChangeFiresOnceWhenTheUserPicksADrive) {
    TempMachine machine(ThreeDrives("c"));
    QWidget window;
    // The window owns the list and deletes it, hence `new` without a delete.
    auto* drives = new DriveListBox(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy changes(drives, &DriveListBox::Change);
    ASSERT_TRUE(WindowDriver::Choose(drives, QStringLiteral("f:")));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(drives->Drive(), "f:");
}

TEST(DriveListBox, ReadsTheDrivesAgainOnRefresh) {
    TempMachine machine(ThreeDrives("c"));
    DriveListBox drives;
    nlohmann::json d = machine.Export();
    // Removes c:, the selected drive, and makes f: the current one, so the refreshed list cannot
    // keep its selection and has to move.
    d["drives"].erase(0);
    d["computer"]["currentDrive"] = "f";
    machine.machine().Import(d);
    // Attached after the import, so the one Change counted belongs to Refresh moving from c: to
    // f:.
    QSignalSpy changes(&drives, &DriveListBox::Change);
    drives.Refresh();
    EXPECT_EQ(Entries(drives), std::vector<std::string>({"d:", "f:"}));
    EXPECT_EQ(drives.Drive(), "f:");
    EXPECT_EQ(changes.count(), 1);
}

TEST(DriveListBox, EntryTextHasBracketsOnlyForALabel) {
    EXPECT_EQ(DriveListBox::EntryText("C", "SYSTEM"), "c: [SYSTEM]");
    EXPECT_EQ(DriveListBox::EntryText("e", ""), "e:");
}

class ValueLists : public ::testing::Test {
protected:
    void SetUp() override {
        // Values differ from positions on purpose: position 1 holds 2 and position 2 holds -1, so
        // a mix-up of index and value shows.
        list.AddItem("None", 0);
        list.AddItem("Resolve Asynchronously", 2);
        list.AddItem("Unknown", -1);
    }
    ValueComboBox list;
};

TEST_F(ValueLists, AddingEntriesSelectsNoneAndFiresNothing) {
    ValueComboBox fresh;
    QSignalSpy selections(&fresh, &ValueComboBox::Selected);
    fresh.AddItem("One", 1);
    fresh.AddItem("Two", 2);
    // A plain QComboBox selects the first entry added to an empty list; this one must stay at -1
    // until something is chosen.
    EXPECT_EQ(fresh.SelectedIndex(), -1);
    EXPECT_EQ(fresh.SelectedValue(), std::nullopt);
    EXPECT_EQ(fresh.SelectedText(), "");
    EXPECT_EQ(selections.count(), 0);

    // The single signal counted below comes from this selection; adding "Three" afterwards neither
    // moves it nor fires.
    ASSERT_TRUE(fresh.SelectByIndex(1));
    fresh.AddItem("Three", 3);
    EXPECT_EQ(fresh.SelectedIndex(), 1);
    EXPECT_EQ(selections.count(), 1);
}

TEST_F(ValueLists, SelectByTextIgnoresLetterCaseAndFires) {
    QSignalSpy selections(&list, &ValueComboBox::Selected);
    ASSERT_TRUE(list.SelectByText("unknown"));
    EXPECT_EQ(list.SelectedText(), "Unknown");
    EXPECT_EQ(list.SelectedValue(), -1);
    ASSERT_EQ(selections.count(), 1);
    // The signal carries the position, 2, and not the entry's value, -1.
    EXPECT_EQ(selections.at(0).at(0).toInt(), 2);
}

TEST_F(ValueLists, SelectByTextOfNoEntryLeavesTheSelection) {
    ASSERT_TRUE(list.SelectByText("None"));
    QSignalSpy selections(&list, &ValueComboBox::Selected);
    // "Resolve" only begins an entry's text, and a partial match does not count.
    EXPECT_FALSE(list.SelectByText("Resolve"));
    EXPECT_FALSE(list.SelectByText(""));
    EXPECT_EQ(list.SelectedText(), "None");
    EXPECT_EQ(selections.count(), 0);
}

TEST_F(ValueLists, SelectByIndexSelectsByPositionAndFiresForEachNewSelection) {
    QSignalSpy selections(&list, &ValueComboBox::Selected);
    ASSERT_TRUE(list.SelectByIndex(1));
    EXPECT_EQ(list.SelectedValue(), 2);
    ASSERT_TRUE(list.SelectByIndex(0));
    EXPECT_EQ(list.SelectedValue(), 0);
    EXPECT_EQ(selections.count(), 2);
    // With three entries the positions run from 0 to 2, so 3 and -2 are refused and leave the
    // selection alone.
    EXPECT_FALSE(list.SelectByIndex(3));
    EXPECT_FALSE(list.SelectByIndex(-2));
    EXPECT_EQ(list.SelectedIndex(), 0);
    // -1 is accepted and clears the selection. It fires nothing, so the count stays at the 2 of
    // the earlier selections.
    ASSERT_TRUE(list.SelectByIndex(-1));
    EXPECT_EQ(list.SelectedValue(), std::nullopt);
    EXPECT_EQ(selections.count(), 2);
}

TEST(ValueComboBox, UserPickFiresOnce) {
    QWidget window;
    auto* list = new ValueComboBox(&window);
    list->AddItem("None", 0);
    list->AddItem("Resolve Asynchronously", 2);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy selections(list, &ValueComboBox::Selected);
    ASSERT_TRUE(WindowDriver::Choose(list, QStringLiteral("Resolve Asynchronously")));
    ASSERT_EQ(selections.count(), 1);
    // Position 1 in the signal, value 2 from the list: the two are not interchangeable.
    EXPECT_EQ(selections.at(0).at(0).toInt(), 1);
    EXPECT_EQ(list->SelectedValue(), 2);
}

TEST_F(ValueLists, ClearRemovesEveryEntry) {
    // Something is selected first, so that the test shows Clear dropping the selection along with
    // the entries.
    ASSERT_TRUE(list.SelectByIndex(1));
    list.Clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.SelectedValue(), std::nullopt);
}

}  // namespace
