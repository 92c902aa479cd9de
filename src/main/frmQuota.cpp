/*
 * Shows the quota defaults of the volume picked in the drive selector and writes edited ones back.
 * Picking a drive, like loading the window, clears the panel and refills it through
 * modQuota::GetQuotaSettings, keeping the returned control for later writes. Saving checks the
 * lists and figures first, then makes six writes that are undone if one is refused, and finally
 * reads the volume again. The control pointers are set while the widget is created and nulled on
 * unload, so the handlers and helpers need a loaded window.
 */
#include "main/frmQuota.h"

#include <QPalette>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "entries/frmQuotaEntries.h"
#include "main/modApi_Err.h"
#include "main/modQuota.h"
#include "platform/PlatformError.h"
#include "platform/runtime/Conversions.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/ui/ClassicFont.h"
#include "platform/ui/FrameCaption.h"
#include "platform/ui/MsgBox.h"
#include "platform/ui/Twips.h"
#include "platform/ui/UserLocale.h"
#include "ui_frmQuota.h"

namespace {
// 64-bit so that the product in BytesToWrite is formed in 64 bits: 2048 megabytes are 2147483648
// bytes, one more than a signed 32-bit number holds.
constexpr int64_t kBytesPerMegabyte = 1024 * 1024;
// Serves both as the value of the "Unknown" rows and as the fallback for a list with no selection,
// so one comparison catches both cases.
constexpr int32_t kUnknown = -1;
}  // namespace

frmQuota& frmQuota::Instance() {
    // The object is never deleted: references to it stay valid until the process ends, and its
    // destructor does not run at exit.
    static frmQuota* instance = new frmQuota();
    return *instance;
}

frmQuota::frmQuota() = default;
// Defined here because mUi's unique_ptr needs the complete Ui::frmQuota to delete it, and the
// header only declares that class.
frmQuota::~frmQuota() = default;

QWidget* frmQuota::CreateWidget() {
    auto widget = std::make_unique<QWidget>();
    auto ui = std::make_unique<Ui::frmQuota>();
    // The layout was drawn for the classic 8.25-point font; the controls inherit it.
    widget->setFont(ClassicFont::Regular());
    ui->setupUi(widget.get());
    widget->setGeometry(Twips::Rect(210, 1965, 6810, 3990));
    mUi = std::move(ui);
    // Has to follow the assignment of mUi, which it reads, and precede the loops below, which go
    // through the bound pointers.
    BindControls();

    for (QLabel* label : lblQuotaFileIncomplete) {
        label->hide();
    }
    for (QLabel* label : lblQuotaFileRebuilding) {
        label->hide();
    }
    // The captions beside the boxes take the size of their text, keeping their place.
    for (QLabel* label : lblCaption) {
        label->adjustSize();
    }
    // A check box never cuts its own caption short; only its width may grow.
    for (QCheckBox* box : {chkLogQuotaLimits, chkLogQuotaThreshold}) {
        box->resize(std::max(box->width(), box->sizeHint().width()), box->height());
    }
    // The name resolution list belongs to the window but lies in the frame's area: it must
    // be drawn above the frame.
    cboNameResolution->raise();

    const std::vector<QWidget*> focusOrder = {
        txtQuotaLimit,     txtQuotaThreshold, chkLogQuotaLimits, chkLogQuotaThreshold, Drive1,
        cmdSetNewDefaults, cboNameResolution, cboQuotaState,     cmdQuotEntries};
    new FrameCaption(Frame1, ClassicFont::Bold(), widget->palette().color(QPalette::Highlight),
                     focusOrder);

    connect(Drive1, &DriveListBox::Change, this, &frmQuota::Drive1_Change);
    connect(cmdSetNewDefaults, &QPushButton::clicked, this, &frmQuota::cmdSetNewDefaults_Click);
    connect(cmdQuotEntries, &QPushButton::clicked, this, &frmQuota::cmdQuotEntries_Click);
    return widget.release();
}

// Copies the pointers without taking ownership. The order within the arrays matters:
// EnableSettings treats captions 0 to 4 as one group and leaves out 5 and 6.
void frmQuota::BindControls() {
    Ui::frmQuota& ui = *mUi;
    Drive1 = ui.Drive1;
    cmdSetNewDefaults = ui.cmdSetNewDefaults;
    cmdQuotEntries = ui.cmdQuotEntries;
    cboNameResolution = ui.cboNameResolution;
    Frame1 = ui.Frame1;
    lblDrive = ui.lblDrive;
    txtQuotaLimit = ui.txtQuotaLimit;
    txtQuotaThreshold = ui.txtQuotaThreshold;
    chkLogQuotaLimits = ui.chkLogQuotaLimits;
    chkLogQuotaThreshold = ui.chkLogQuotaThreshold;
    cboQuotaState = ui.cboQuotaState;
    lblCaption = {ui.lblCaption_0, ui.lblCaption_1, ui.lblCaption_2, ui.lblCaption_3,
                  ui.lblCaption_4, ui.lblCaption_5, ui.lblCaption_6};
    lblQuotaFileIncomplete = {ui.lblQuotaFileIncomplete_0, ui.lblQuotaFileIncomplete_1};
    lblQuotaFileRebuilding = {ui.lblQuotaFileRebuilding_0, ui.lblQuotaFileRebuilding_1};
}

// The rows must exist before Drive1_Change runs, because ClearSettings selects "Unknown" by its
// text. The second argument is the value that gets written, not the row's position: the second row
// of each list carries 2 and the third carries 1.
void frmQuota::OnLoad() {
    cboNameResolution->AddItem("None", 0);
    cboNameResolution->AddItem("Resolve Asynchronously", 2);
    cboNameResolution->AddItem("Resolve Synchronously", 1);
    cboNameResolution->AddItem("Unknown", kUnknown);
    cboQuotaState->AddItem("Disk Quotas Disabled", 0);
    cboQuotaState->AddItem("Disk Quotas Enforced", 2);
    cboQuotaState->AddItem("Disk Quotas Tracked", 1);
    cboQuotaState->AddItem("Unknown", kUnknown);
    Drive1_Change();
}

// The remembered figures go together with the boxes they describe. The object itself lives on, so
// each pointer is nulled to keep it from dangling until the next CreateWidget.
void frmQuota::OnUnload() {
    mQuotaControl.reset();
    mShownLimit.reset();
    mShownThreshold.reset();
    Drive1 = nullptr;
    cmdSetNewDefaults = nullptr;
    cmdQuotEntries = nullptr;
    cboNameResolution = nullptr;
    Frame1 = nullptr;
    lblDrive = nullptr;
    txtQuotaLimit = nullptr;
    txtQuotaThreshold = nullptr;
    chkLogQuotaLimits = nullptr;
    chkLogQuotaThreshold = nullptr;
    cboQuotaState = nullptr;
    lblCaption.fill(nullptr);
    lblQuotaFileIncomplete.fill(nullptr);
    lblQuotaFileRebuilding.fill(nullptr);
    mUi.reset();
}

void frmQuota::Drive1_Change() {
    const std::string drive = SelectedDriveText();
    lblDrive->setText(QString::fromStdString(drive));
    LoadDrive(drive);
}

void frmQuota::cmdSetNewDefaults_Click() {
    // Also stops a save after a non-NTFS drive was picked: both lists then stand disabled on
    // "Unknown", while mQuotaControl still belongs to the volume loaded before.
    if (cboNameResolution->SelectedValue().value_or(kUnknown) == kUnknown) {
        MsgBox("You cannot set the Name Resolution to 'Unknown'.");
        return;
    }
    if (cboQuotaState->SelectedValue().value_or(kUnknown) == kUnknown) {
        MsgBox("You cannot set the Quota State to 'Unknown'.");
        return;
    }
    // The local copy keeps the control alive to the end of the save, even if mQuotaControl is
    // reset or replaced meanwhile.
    if (const std::shared_ptr<DiskQuotaControl> control = mQuotaControl) {
        // Both figures are checked before anything reaches the volume.
        const std::optional<double> limit = BytesToWrite(txtQuotaLimit, mShownLimit, "Quota Limit");
        if (!limit) {
            return;
        }
        const std::optional<double> threshold =
            BytesToWrite(txtQuotaThreshold, mShownThreshold, "Quota Threshold");
        if (!threshold) {
            return;
        }
        WriteDefaults(*control, *limit, *threshold);
    }
    // Runs after a refused write too, so the panel shows what the volume holds now and the
    // remembered figures are renewed. The early returns above skip it, which leaves the user's
    // typing in place.
    LoadDrive(SelectedDriveText());
}

void frmQuota::cmdQuotEntries_Click() {
    frmQuotaEntries& entries = frmQuotaEntries::Instance();
    // Init comes before Show so that a closed window finds the drive texts already stored when it
    // loads.
    entries.Init(lblDrive->text().toStdString(), Drive1->Drive());
    entries.Show();
}

void frmQuota::LoadDrive(std::string drive) {
    // Cleared before any check, so that no way out of this method leaves the previous drive's
    // figures on the panel.
    ClearSettings();
    if (!modQuota::IsNTFSVolume(drive)) {
        MsgBox("Cannot set quotas on non-NTFS volumes");
        EnableSettings(false);
        return;
    }
    try {
        mQuotaControl = modQuota::GetQuotaSettings(drive);
    } catch (const PlatformError& error) {
        // A half-filled panel would offer figures that were never read; and no control is
        // kept through which a save could reach a volume other than the one shown.
        mQuotaControl.reset();
        MsgBox("Cannot read the quota settings of " + drive + "\n" +
               modApi_Err::FailureText(error));
        ClearSettings();
        EnableSettings(false);
        return;
    }
    EnableSettings(true);
}

void frmQuota::ClearSettings() {
    cboNameResolution->SelectByText("Unknown");
    cboQuotaState->SelectByText("Unknown");
    txtQuotaLimit->setText(QString());
    txtQuotaThreshold->setText(QString());
    chkLogQuotaLimits->setChecked(false);
    chkLogQuotaThreshold->setChecked(false);
    for (QLabel* label : lblQuotaFileIncomplete) {
        label->hide();
    }
    for (QLabel* label : lblQuotaFileRebuilding) {
        label->hide();
    }
    // Forgotten along with the boxes: otherwise a "50" typed for this volume could match the "50"
    // shown for another one and be saved as that volume's exact bytes.
    mShownLimit.reset();
    mShownThreshold.reset();
}

void frmQuota::EnableSettings(bool enabled) {
    cboNameResolution->setEnabled(enabled);
    cboQuotaState->setEnabled(enabled);
    txtQuotaLimit->setEnabled(enabled);
    txtQuotaThreshold->setEnabled(enabled);
    chkLogQuotaLimits->setEnabled(enabled);
    chkLogQuotaThreshold->setEnabled(enabled);
    lblDrive->setEnabled(enabled);
    // Stops before captions 5 and 6, the "Meg" units. The drive selector and the buttons are not
    // touched either, so another drive can still be chosen.
    for (int i = 0; i <= 4; ++i) {
        lblCaption[static_cast<size_t>(i)]->setEnabled(enabled);
    }
}

// Reads the texts back from the boxes, so both must be filled before the call; BytesToWrite later
// compares against exactly these strings.
void frmQuota::RememberShownDefaults(double limitBytes, double thresholdBytes) {
    mShownLimit = ShownDefault{txtQuotaLimit->text().toStdString(), limitBytes};
    mShownThreshold = ShownDefault{txtQuotaThreshold->text().toStdString(), thresholdBytes};
}

std::string frmQuota::SelectedDriveText() const {
    // An entry such as "c: [DATA]" is cut to "c: " and trimmed to "c:". An empty entry gives an
    // empty text.
    return std::string(Conversions::Trim(Drive1->Drive().substr(0, 3)));
}

std::optional<double> frmQuota::BytesToWrite(QLineEdit* box,
                                             const std::optional<ShownDefault>& shown,
                                             const char* boxName) {
    const std::string text = box->text().toStdString();
    // A figure left as shown is written back as read: the shown text is rounded, and -1
    // (no limit) would otherwise come back as 0 megabytes.
    if (shown && text == shown->text) {
        // If 1572864 bytes were shown as "2", an untouched box returns 1572864, whereas an edit to
        // "3" is converted to 3145728. Retyping the shown text counts as untouched.
        return shown->bytes;
    }
    try {
        const int32_t megabytes = Conversions::TextToLong(text, UserLocale::DecimalSeparator());
        // In 64 bits, so that 2048 megabytes and more are written exactly.
        return static_cast<double>(static_cast<int64_t>(megabytes) * kBytesPerMegabyte);
    } catch (const RuntimeError&) {
        MsgBox(std::string("The ") + boxName +
               " must be a number of megabytes from -2147483648 to 2147483647.");
        // With the whole text selected, the next keystroke replaces the rejected figure.
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
        return std::nullopt;
    }
}

bool frmQuota::WriteDefaults(DiskQuotaControl& control, double limitBytes, double thresholdBytes) {
    // The six puts are separate writes of the component. So that a refused one does not leave
    // the volume with half of the new defaults, the figures it holds now are read first and
    // the puts already made are put back when a later one is refused. A figure that cannot be
    // read first cannot be put back, but does not stop the save: the reload that follows
    // reports the failing read.
    const auto readOld = [](auto get) -> std::optional<decltype(get())> {
        try {
            return get();
        } catch (const PlatformError&) {
            return std::nullopt;
        }
    };
    // All six reads come before the first put; a later read could return a new default as the old
    // one.
    const auto resolution = readOld([&] { return control.UserNameResolution(); });
    const auto state = readOld([&] { return control.QuotaState(); });
    const auto limit = readOld([&] { return control.DefaultQuotaLimit(); });
    const auto threshold = readOld([&] { return control.DefaultQuotaThreshold(); });
    const auto logLimit = readOld([&] { return control.LogQuotaLimit(); });
    const auto logThreshold = readOld([&] { return control.LogQuotaThreshold(); });
    const int32_t newResolution = cboNameResolution->SelectedValue().value_or(kUnknown);
    const int32_t newState = cboQuotaState->SelectedValue().value_or(kUnknown);
    const bool newLogLimit = chkLogQuotaLimits->isChecked();
    const bool newLogThreshold = chkLogQuotaThreshold->isChecked();

    // Pairs each write with its reversal, so the loops below need no knowledge of the individual
    // settings.
    struct Put {
        std::function<void()> write;
        std::function<bool()> undo;  // false when the old figure is not known
    };
    // Copies the old figure and the setter into the returned function. An old figure that could
    // not be read makes the undo return false without writing.
    const auto undoWith = [](const auto& old, auto set) {
        return [old, set]() {
            if (!old) {
                return false;
            }
            set(*old);
            return true;
        };
    };
    // The order here is the order of writing, and undoing runs through it backwards. The functions
    // refer to locals and parameters of this call, so the list must not outlive it.
    const std::vector<Put> puts = {
        {[&] { control.SetUserNameResolution(newResolution); },
         undoWith(resolution, [&](int32_t v) { control.SetUserNameResolution(v); })},
        {[&] { control.SetQuotaState(newState); },
         undoWith(state, [&](int32_t v) { control.SetQuotaState(v); })},
        {[&] { control.SetDefaultQuotaLimit(limitBytes); },
         undoWith(limit, [&](double v) { control.SetDefaultQuotaLimit(v); })},
        {[&] { control.SetDefaultQuotaThreshold(thresholdBytes); },
         undoWith(threshold, [&](double v) { control.SetDefaultQuotaThreshold(v); })},
        {[&] { control.SetLogQuotaLimit(newLogLimit); },
         undoWith(logLimit, [&](bool v) { control.SetLogQuotaLimit(v); })},
        {[&] { control.SetLogQuotaThreshold(newLogThreshold); },
         undoWith(logThreshold, [&](bool v) { control.SetLogQuotaThreshold(v); })},
    };

    // Counts the puts that succeeded, and is declared outside the try so that the handler can read
    // it. If the third put is refused, done is 2: entries 1 and 0 are undone, and the refused
    // entry 2 is not.
    std::size_t done = 0;
    try {
        for (; done < puts.size(); ++done) {
            puts[done].write();
        }
    } catch (const PlatformError& error) {
        bool undone = true;
        while (done > 0) {
            --done;
            try {
                // undo() stands on the left of && so that it runs even after an earlier undo
                // failed; the other way round, the remaining puts would stay on the volume.
                undone = puts[done].undo() && undone;
            } catch (const PlatformError&) {
                undone = false;
            }
        }
        // Shown only after the undoing, since its last sentence depends on whether every completed
        // put was reversed.
        MsgBox("Cannot set the new defaults of " + control.DriveText() + "\n" +
               modApi_Err::FailureText(error) +
               (undone ? std::string()
                       : std::string("\n\nSome of the new defaults were saved before the "
                                     "failure.")));
        return false;
    }
    return true;
}
