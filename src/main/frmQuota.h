#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/quota/DiskQuotaControl.h"
#include "platform/ui/DriveListBox.h"
#include "platform/ui/FormBase.h"
#include "platform/ui/ValueComboBox.h"

namespace Ui {
class frmQuota;
}

// The main window: the drive selector and the panel of the chosen volume's quota defaults,
// which it shows (through modQuota::GetQuotaSettings) and writes back. One window for the
// whole program (Instance()).
class frmQuota : public FormBase {
    Q_OBJECT
public:
    static frmQuota& Instance();
    ~frmQuota() override;

    // The controls, valid while the window is loaded and null otherwise. Owned by the
    // window's widget. modQuota::GetQuotaSettings fills the panel's controls directly.
    DriveListBox* Drive1 = nullptr;
    QPushButton* cmdSetNewDefaults = nullptr;
    QPushButton* cmdQuotEntries = nullptr;
    ValueComboBox* cboNameResolution = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* lblDrive = nullptr;
    QLineEdit* txtQuotaLimit = nullptr;
    QLineEdit* txtQuotaThreshold = nullptr;
    QCheckBox* chkLogQuotaLimits = nullptr;
    QCheckBox* chkLogQuotaThreshold = nullptr;
    ValueComboBox* cboQuotaState = nullptr;
    // 0 "Drive:", 1 "Quota Limit:", 2 "Quota Threshold:", 3 "Name Resolution:",
    // 4 "Quota State:", 5 and 6 "Meg".
    std::array<QLabel*, 7> lblCaption{};
    // 0 "Quota file data is out of date", 1 "Quota file data is current".
    std::array<QLabel*, 2> lblQuotaFileIncomplete{};
    // 0 "Quota File is rebuilding", 1 "Quota File is NOT rebuilding".
    std::array<QLabel*, 2> lblQuotaFileRebuilding{};

    // The control of the last NTFS volume loaded; empty before the first and after unloading.
    std::shared_ptr<DiskQuotaControl> QuotaControl() const { return mQuotaControl; }

    // Called by GetQuotaSettings after it has shown the volume's defaults: the byte values
    // read, so that a box left as shown writes back exactly what was read (-1, no limit,
    // included) instead of its rounded text.
    void RememberShownDefaults(double limitBytes, double thresholdBytes);

protected:
    QWidget* CreateWidget() override;
    void OnLoad() override;
    void OnUnload() override;

private:
    frmQuota();

    // A default as the panel shows it: the text put in its box and the bytes it came from.
    struct ShownDefault {
        std::string text;
        double bytes = 0;
    };

    void Drive1_Change();
    void cmdSetNewDefaults_Click();
    void cmdQuotEntries_Click();

    void LoadDrive(std::string drive);
    void ClearSettings();
    void EnableSettings(bool enabled);

    // The drive text of the selector's entry: its first three characters, blanks trimmed.
    std::string SelectedDriveText() const;
    // The bytes to write for a box. When its text is no number of megabytes that fits a
    // signed 32-bit whole number: a message naming the box, the focus on it, and empty.
    std::optional<double> BytesToWrite(QLineEdit* box, const std::optional<ShownDefault>& shown,
                                       const char* boxName);
    // The six puts in order; a refused put ends them with a message. False when refused.
    bool WriteDefaults(DiskQuotaControl& control, double limitBytes, double thresholdBytes);
    void BindControls();

    std::unique_ptr<Ui::frmQuota> mUi;
    std::shared_ptr<DiskQuotaControl> mQuotaControl;
    std::optional<ShownDefault> mShownLimit;
    std::optional<ShownDefault> mShownThreshold;
};
