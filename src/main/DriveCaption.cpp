#include "main/DriveCaption.h"

#include "main/frmQuota.h"

void SetMainDriveCaption(const std::string& caption) {
    frmQuota& form = frmQuota::Instance();
    // The records collection also runs for tools and after the main window has closed; a
    // closed window is not loaded again just to show a caption nobody sees.
    if (form.IsLoaded()) {
        form.lblDrive->setText(QString::fromStdString(caption));
    }
}
