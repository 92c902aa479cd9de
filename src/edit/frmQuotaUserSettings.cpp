#include "edit/frmQuotaUserSettings.h"

// Placeholder until the dialog is built; keeps the program linking.
frmQuotaUserSettings& frmQuotaUserSettings::Instance() {
    static frmQuotaUserSettings* instance = new frmQuotaUserSettings();
    return *instance;
}

void frmQuotaUserSettings::SetUserInfo(std::shared_ptr<clsUsers> UserObj) {
    mUserInfo = std::move(UserObj);
}
void frmQuotaUserSettings::SetDrive(std::string Drive) { mDrive = std::move(Drive); }
void frmQuotaUserSettings::OpenFromEntries() {}
QWidget* frmQuotaUserSettings::CreateWidget() { return new QWidget(); }
void frmQuotaUserSettings::OnLoad() {}
