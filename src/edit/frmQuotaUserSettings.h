#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/FormBase.h"
#include "users/clsUsers.h"

class QLabel;
class QLineEdit;
class QRadioButton;
namespace Ui {
class frmQuotaUserSettings;
}

// The dialog in which one account's limit and warning level are set. One for the whole
// program (Instance()); modeless, with no owner.
//
// Showing it while it is not loaded fills it from the record handed through SetUserInfo. OK
// checks the two figures, writes them into the record, lets a clsModifyUser write them to
// the volume and has the entries window reload its list; a write the volume did not take
// gets a message naming the account and the system's text of the error, and the record gets
// back the figures it had. Cancel, Esc and the close box write nothing.
class frmQuotaUserSettings : public FormBase {
    Q_OBJECT
public:
    static frmQuotaUserSettings& Instance();
    ~frmQuotaUserSettings() override;

    // Write-only: the record to edit (the collection's own object, not a copy) and the drive
    // text (c:). A record handed to a loaded dialog fills it again, so that what OK writes is
    // always what the dialog shows for that record.
    void SetUserInfo(std::shared_ptr<clsUsers> UserObj);
    void SetDrive(std::string Drive);

    // The opening from the entries window (its properties picture, or a double-click on its
    // list): does nothing without a selected row with a record, or while a load is under way.
    static void OpenFromEntries();

protected:
    QWidget* CreateWidget() override;
    void OnLoad() override;
    void OnUnload() override;

private:
    frmQuotaUserSettings() = default;

    // Fills every control from mUserInfo (the Load handling).
    void FillFromRecord();
    void EnableLimitControls(bool enabled);
    void optDiskUsage_Click(int index);
    void cmdOK_Click();
    void cmdCancel_Click();
    // Has the volume take the record's figures; on a failure restores the record to
    // previousLimit / previousWarning (MB) and says so.
    // Writes the record's figures; false when the volume could not be reached at all (nothing
    // changed, so there is nothing to reload).
    bool SaveToVolume(clsUsers& record, int32_t previousLimit, int32_t previousWarning);
    // The box's text as whole megabytes; nullopt after a message naming the box (boxName,
    // the caption beside it) when it is not a number or beyond the signed 32-bit range.
    std::optional<int32_t> ReadMegabytes(QLineEdit* box, const char* boxName);

    std::shared_ptr<clsUsers> mUserInfo;
    std::string mDrive;

    // The controls; valid while loaded.
    std::unique_ptr<Ui::frmQuotaUserSettings> mUi;
    std::array<QLabel*, 6> lblCaption{};
    std::array<QRadioButton*, 2> optDiskUsage{};
};
