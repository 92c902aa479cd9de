/*
 * Runs the program's main window against a scratch machine, so that tests can work its controls
 * and compare what the volume then holds. A test calls Start, or MakeMachine followed by
 * modMain::Main, then acts through WindowDriver and reads the recorded boxes from `messages` and
 * the stored state through Volume or Export. The window is the shared frmQuota instance and
 * gQuotaControl is a global; both outlive a single test, which is why set-up and tear-down clear
 * them. MakeMachine has to come before machine(), Volume() and Export(), which follow mMachine
 * without checking it.
 */
#pragma once

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "MainTestMachines.h"
#include "main/frmQuota.h"
#include "main/modMain.h"
#include "main/modQuota.h"
#include "platform/ui/FormBase.h"
#include "testing/MsgBoxRecorder.h"
#include "testing/TempMachine.h"
#include "testing/WindowDriver.h"

// A fresh machine file per test, every window unloaded before and after, and every message
// recorded.
class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override { FormBase::UnloadAll(); }
    void TearDown() override {
        FormBase::UnloadAll();
        // Dropped while the machine still exists, since mMachine goes only with the fixture;
        // otherwise the next test would begin with this test's control.
        modQuota::gQuotaControl.reset();
    }

    // Replaces the machine of an earlier call (whose windows the caller has unloaded).
    void MakeMachine(const nlohmann::json& description) {
        modQuota::gQuotaControl.reset();
        // Without this reset the new machine would be built while the old one still existed,
        // because the assignment below releases the old one last.
        mMachine.reset();
        mMachine = std::make_unique<TempMachine>(description);
    }
    // Starts the program as its executable does, and waits for the main window.
    void Start(const nlohmann::json& description = MainTestMachines::Description()) {
        MakeMachine(description);
        modMain::Main();
        // An ASSERT in a helper ends only the helper; the calling test goes on with its next line.
        ASSERT_TRUE(form.IsLoaded());
        ASSERT_TRUE(WindowDriver::WaitActive(form.Widget()));
    }

    Machine& machine() { return mMachine->machine(); }
    VolumeInfo Volume(const std::string& letter) { return machine().Volume(letter); }
    nlohmann::json Export() { return mMachine->Export(); }

    // `entry` is the text as the list shows it, label included: "d: [DATA]", but "f:" for a drive
    // without a label.
    void ChooseDrive(const char* entry) {
        ASSERT_TRUE(WindowDriver::Choose(form.Drive1, QString::fromUtf8(entry))) << entry;
    }
    void ClickSetNewDefaults() { WindowDriver::Click(form.cmdSetNewDefaults); }

    // The controls that follow the panel's state, and those that stay enabled throughout.
    std::vector<QWidget*> PanelControls() {
        return {form.cboNameResolution, form.cboQuotaState,     form.txtQuotaLimit,
                form.txtQuotaThreshold, form.chkLogQuotaLimits, form.chkLogQuotaThreshold,
                form.lblDrive,          form.lblCaption[0],     form.lblCaption[1],
                form.lblCaption[2],     form.lblCaption[3],     form.lblCaption[4]};
    }
    std::vector<QWidget*> AlwaysEnabled() {
        return {form.lblCaption[5],
                form.lblCaption[6],
                form.Frame1,
                form.Drive1,
                form.cmdSetNewDefaults,
                form.cmdQuotEntries,
                form.lblQuotaFileIncomplete[0],
                form.lblQuotaFileIncomplete[1],
                form.lblQuotaFileRebuilding[0],
                form.lblQuotaFileRebuilding[1]};
    }
    // Whether anything of the program is on screen.
    static bool AnyTopLevelVisible() {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(),
                           [](const QWidget* w) { return w->isVisible(); });
    }
    // The status labels not hidden, by caption.
    std::vector<std::string> ShownStatusLabels() {
        std::vector<std::string> shown;
        for (QLabel* label : {form.lblQuotaFileIncomplete[0], form.lblQuotaFileIncomplete[1],
                              form.lblQuotaFileRebuilding[0], form.lblQuotaFileRebuilding[1]}) {
            // isHidden asks about the label itself; isVisible would also be false whenever the
            // window around it is not shown.
            if (!label->isHidden()) {
                shown.push_back(label->text().toStdString());
            }
        }
        // The order is fixed, the incomplete pair before the rebuilding pair, and tests compare
        // the whole vector.
        return shown;
    }

    void ExpectClearedAndDisabled() {
        EXPECT_EQ(form.cboNameResolution->SelectedText(), "Unknown");
        EXPECT_EQ(form.cboQuotaState->SelectedText(), "Unknown");
        EXPECT_TRUE(form.txtQuotaLimit->text().isEmpty());
        EXPECT_TRUE(form.txtQuotaThreshold->text().isEmpty());
        EXPECT_FALSE(form.chkLogQuotaLimits->isChecked());
        EXPECT_FALSE(form.chkLogQuotaThreshold->isChecked());
        EXPECT_TRUE(ShownStatusLabels().empty());
        ExpectPanelEnabled(false);
    }
    void ExpectPanelEnabled(bool enabled) {
        for (QWidget* control : PanelControls()) {
            EXPECT_EQ(control->isEnabled(), enabled) << control->objectName().toStdString();
        }
        for (QWidget* control : AlwaysEnabled()) {
            EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        }
    }

    frmQuota& form = frmQuota::Instance();
    MsgBoxRecorder messages;

private:
    std::unique_ptr<TempMachine> mMachine;
};
