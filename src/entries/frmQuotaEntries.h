#pragma once

#include <memory>
#include <string>

#include "platform/ui/FormBase.h"
#include "users/colUsers.h"

// The quota entries of a look-in scope's accounts on one volume. One window for the whole
// program (Instance()); its fields outlive the closing of the window.
class frmQuotaEntries : public FormBase {
    Q_OBJECT
public:
    static frmQuotaEntries& Instance();

    // Stores the drive texts; neither loads nor shows the window.
    void Init(std::string Drive, std::string FullDriveName);
    // Reloads the list for the scope selected in the look-in list.
    void UpdateUsers();

    // For the settings dialog's opening of a row.
    std::shared_ptr<colUsers> Users() const { return mUsers; }
    const std::string& Drive() const { return mDrive; }
    const std::string& LastEditedLogon() const { return mLastEditedLogon; }
    void SetLastEditedLogon(std::string logon) { mLastEditedLogon = std::move(logon); }
    // The tag of the list's selected row; empty when none is selected (or the please-wait row).
    std::string SelectedTag() const;
    // True while a load of the list is under way.
    bool IsBusy() const { return mBusy; }

protected:
    QWidget* CreateWidget() override;
    void OnLoad() override;
    void OnUnload() override;
    void OnResize() override;

private:
    frmQuotaEntries() = default;

    std::string mDrive;
    std::string mFullDriveName;
    std::string mComputerName;
    std::string mDefaultScope;
    int mDefaultIndex = 0;
    std::shared_ptr<colUsers> mUsers;
    std::string mLastEditedLogon;
    bool mBusy = false;
};
