// The main window from the keyboard: tab order, access keys, and the names that assistive
// technology reads.
#include <QAccessible>
#include <QAccessibleInterface>

#include <set>

#include "MainWindowFixture.h"
#include "entries/frmQuotaEntries.h"

namespace {

// Drives the main window with simulated key presses and checks where focus lands, what the buttons
// do and which names accessibility reports. A test calls Start first, because the helpers read the
// control pointers of the window that is open. Focus then sets a known starting point, and
// ExpectTabbing or PressAlt sends keys from there. The last test sends no keys and compares a
// table of names with the live widgets in both directions.
class MainWindowKeyboard : public MainWindowFixture {
protected:
    // Copies the pointers as they stand, so call it after Start; a list taken earlier would not
    // hold the controls of the open window.
    std::vector<QWidget*> TabOrder() {
        return {form.txtQuotaLimit,
                form.txtQuotaThreshold,
                form.chkLogQuotaLimits,
                form.chkLogQuotaThreshold,
                form.Drive1,
                form.cmdSetNewDefaults,
                form.cboNameResolution,
                form.cboQuotaState,
                form.cmdQuotEntries};
    }
    void Focus(QWidget* widget) {
        widget->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), widget);
    }
    // Presses Tab (or Shift+Tab) once per entry of `expected` and checks where the focus goes.
    void ExpectTabbing(const std::vector<QWidget*>& expected, bool backwards = false) {
        for (QWidget* next : expected) {
            // The key goes to whichever widget has focus now, so each step starts where the one
            // before it ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            // Polls until focus arrives; the next key must not be sent while focus is still on the
            // old control.
            QTRY_COMPARE(QApplication::focusWidget(), next);
        }
    }
    void PressAlt(Qt::Key key) { QTest::keyClick(form.Widget(), key, Qt::AltModifier); }
};

TEST_F(MainWindowKeyboard, TabMovesThroughTheControlsInTheirOrderAndWrapsAround) {
    Start();
    std::vector<QWidget*> order = TabOrder();
    Focus(order.front());
    std::vector<QWidget*> forward(order.begin() + 1, order.end());
    // Nine presses from the first box: eight reach the remaining controls and the ninth has to
    // wrap to the first.
    forward.push_back(order.front());
    ExpectTabbing(forward);

    // Focus is back on the first box, so the first Shift+Tab wraps to cmdQuotEntries and the ninth
    // ends on txtQuotaLimit.
    std::vector<QWidget*> backward(order.rbegin(), order.rend());
    ExpectTabbing(backward, true);
}

TEST_F(MainWindowKeyboard, TabSkipsThePanelWhileItIsDisabled) {
    Start(MainTestMachines::Description("e"));
    Focus(form.Drive1);
    // cboNameResolution must be skipped too, although its parent is the window and not the frame.
    // Ending on Drive1 shows that the wrap also passes over the disabled boxes.
    ExpectTabbing({form.cmdSetNewDefaults, form.cmdQuotEntries, form.Drive1});
}

TEST_F(MainWindowKeyboard, FrameAccessKeyFocusesTheFirstControlThatCanTakeTheFocus) {
    Start();
    // Starts on a button outside the frame, so that only the access key can explain the move.
    Focus(form.cmdQuotEntries);
    PressAlt(Qt::Key_D);
    QTRY_COMPARE(QApplication::focusWidget(), form.txtQuotaLimit);

    ChooseDrive("e: [USB]");  // the panel is disabled: the drive selector comes first
    Focus(form.cmdQuotEntries);
    PressAlt(Qt::Key_D);
    QTRY_COMPARE(QApplication::focusWidget(), form.Drive1);
}

TEST_F(MainWindowKeyboard, ButtonAccessKeysPressTheirButtons) {
    Start(MainTestMachines::Description("e"));
    // Drops whatever was recorded during start-up, since the comparison below expects exactly one
    // message.
    messages.clear();
    PressAlt(Qt::Key_N);
    QTRY_COMPARE(messages.messages,
                 std::vector<std::string>({"You cannot set the Name Resolution to 'Unknown'."}));

    PressAlt(Qt::Key_Q);
    QTRY_VERIFY(frmQuotaEntries::Instance().IsVisible());
    EXPECT_EQ(frmQuotaEntries::Instance().Drive(), "e:");
}

TEST_F(MainWindowKeyboard, EveryControlHasAnAccessibleName) {
    Start();
    const std::vector<std::pair<QWidget*, const char*>> names = {
        {form.Drive1, "Drive"},
        {form.cmdSetNewDefaults, "Set New Defaults"},
        {form.cmdQuotEntries, "Quota Entries"},
        {form.cboNameResolution, "Name Resolution:"},
        {form.Frame1, "System Defaults"},
        {form.lblCaption[0], "Drive:"},
        {form.lblDrive, "Drive:"},
        {form.lblCaption[1], "Quota Limit:"},
        {form.txtQuotaLimit, "Quota Limit:"},
        {form.lblCaption[5], "Meg"},
        {form.lblCaption[2], "Quota Threshold:"},
        {form.txtQuotaThreshold, "Quota Threshold:"},
        {form.lblCaption[6], "Meg"},
        {form.chkLogQuotaLimits, "Log Quota Limits"},
        {form.chkLogQuotaThreshold, "Log Quota Threshhold"},
        {form.lblQuotaFileIncomplete[0], "Quota file data is out of date"},
        {form.lblQuotaFileIncomplete[1], "Quota file data is current"},
        {form.lblQuotaFileRebuilding[0], "Quota File is rebuilding"},
        {form.lblQuotaFileRebuilding[1], "Quota File is NOT rebuilding"},
        {form.lblCaption[3], "Name Resolution:"},
        {form.lblCaption[4], "Quota State:"},
        {form.cboQuotaState, "Quota State:"},
    };
    // Every named control of the window is in the table.
    std::set<QWidget*> listed;
    for (const auto& entry : names) {
        listed.insert(entry.first);
    }
    // The reverse check: a control added to the window but not to the table fails here. Unnamed
    // widgets and Qt's own "qt_" helpers are passed over.
    for (QWidget* child : form.Widget()->findChildren<QWidget*>()) {
        const QString name = child->objectName();
        if (!name.isEmpty() && !name.startsWith(QStringLiteral("qt_"))) {
            EXPECT_TRUE(listed.count(child) == 1) << name.toStdString();
        }
    }
    for (const auto& [widget, name] : names) {
        SCOPED_TRACE(widget->objectName().toStdString());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        // Stops the test before a null interface is dereferenced.
        ASSERT_NE(accessible, nullptr);
        // Trimmed because the check box captions begin with a space.
        EXPECT_EQ(accessible->text(QAccessible::Name).trimmed().toStdString(), name);
    }
}

}  // namespace
