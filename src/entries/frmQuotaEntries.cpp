#include "entries/frmQuotaEntries.h"

// Placeholder until the window is built; keeps the program linking.
frmQuotaEntries& frmQuotaEntries::Instance() {
    static frmQuotaEntries* instance = new frmQuotaEntries();
    return *instance;
}

void frmQuotaEntries::Init(std::string Drive, std::string FullDriveName) {
    mDrive = std::move(Drive);
    mFullDriveName = std::move(FullDriveName);
}

void frmQuotaEntries::UpdateUsers() {}
std::string frmQuotaEntries::SelectedTag() const { return {}; }
QWidget* frmQuotaEntries::CreateWidget() { return new QWidget(); }
void frmQuotaEntries::OnLoad() {}
void frmQuotaEntries::OnUnload() {}
void frmQuotaEntries::OnResize() {}
