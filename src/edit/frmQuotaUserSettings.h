#pragma once

#include <memory>
#include <string>

#include "platform/ui/FormBase.h"
#include "users/clsUsers.h"

// The dialog in which one account's limit and warning level are set. One for the whole
// program (Instance()).
class frmQuotaUserSettings : public FormBase {
    Q_OBJECT
public:
    static frmQuotaUserSettings& Instance();

    // Write-only: the record to edit (the collection's own object) and the drive text.
    void SetUserInfo(std::shared_ptr<clsUsers> UserObj);
    void SetDrive(std::string Drive);

    // The opening from the entries window (its properties picture, or a double-click on its
    // list): does nothing without a selected row with a record, or while a load is under way.
    static void OpenFromEntries();

protected:
    QWidget* CreateWidget() override;
    void OnLoad() override;

private:
    frmQuotaUserSettings() = default;

    std::shared_ptr<clsUsers> mUserInfo;
    std::string mDrive;
};
