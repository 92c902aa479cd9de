#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/ui/FormBase.h"
#include "users/colUsers.h"

class QLabel;
class QComboBox;
class QToolButton;
class ListView;
namespace Ui {
class frmQuotaEntries;
}

// The quota entries of a look-in scope's accounts on one volume. One window for the whole
// program (Instance()); its fields outlive the closing of the window.
//
// Every load of the list builds a fresh colUsers. A failure of the directory or of the volume
// while the look-in list fills or a collection builds is reported in a message box with the
// error's text; the list then shows its column headers with no rows and the window stays
// usable. A load never runs inside another: a reload asked during a load's event pump runs
// once after it, a close asked then takes effect when it ends.
class frmQuotaEntries : public FormBase {
    Q_OBJECT
public:
    static frmQuotaEntries& Instance();
    ~frmQuotaEntries() override;

    // Stores the drive texts (`Drive` such as "c:", `FullDriveName` the drive selector's whole
    // entry). While the window is closed it loads nothing; while it is open it sets the new
    // caption and, for another drive, reloads the list at once, so that the rows shown belong
    // to the drive the next edit writes to.
    void Init(std::string Drive, std::string FullDriveName);
    // Reloads the list for the scope selected in the look-in list. Does nothing while the
    // window is closed; during a load, the reload runs once after it.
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

    // The controls, for tests and for the settings dialog; null while the window is closed.
    ListView* lstvwQuotaEntries() const;
    QComboBox* cboLookIn() const;
    QToolButton* imgProperties() const;
    QToolButton* imgRefresh() const;
    QToolButton* imgClose() const;
    QLabel* lblCaption(int index) const;

    // The width shares of the eight columns: right after a load (they add up to 1.03 of the
    // list's width) and after a resize (1.00).
    static const std::array<double, 8> kLoadShares;
    static const std::array<double, 8> kResizeShares;
    // The busy state's column header and its single row's text.
    static constexpr const char* kWorkingHeader = "Working";
    static constexpr const char* kPleaseWaitText = "     Retrieving information -- Please wait...";

protected:
    QWidget* CreateWidget() override;
    void OnLoad() override;
    void OnUnload() override;
    void OnResize() override;
    bool OnQueryUnload() override;

private:
    frmQuotaEntries();

    void FillLookIn();
    void SetupColumns();
    void LoadUsers(std::string scope);
    // One load from the busy state to the sorted rows; false when the window went away during
    // its event pump. A failure is reported after the busy state has ended.
    bool LoadOnce(const std::string& scope);
    void ShowBusyState();
    void SetCaption();
    void OnLookInSelected(int index);
    void OnRefreshClick();
    void OnCloseClick();
    void OnPropertiesClick();

    std::unique_ptr<Ui::frmQuotaEntries> mUi;
    std::array<QLabel*, 1> mLblCaption{};

    std::string mDrive;
    std::string mFullDriveName;
    std::string mComputerName;
    std::string mDefaultScope;
    int mDefaultIndex = 0;
    std::shared_ptr<colUsers> mUsers;
    std::string mLastEditedLogon;
    bool mBusy = false;
    // Asked for during the event pump of a load; acted on when it ends.
    bool mReloadPending = false;
    bool mCloseRequested = false;
    // A failure of the look-in list, held until the first load has run, so that a directory
    // failing for both is reported in one message.
    std::string mLookInFailure;
    void ReportLookInFailure();
};
