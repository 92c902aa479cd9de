#include "edit/frmQuotaUserSettings.h"

#include <QButtonGroup>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

#include "edit/clsModifyUser.h"
#include "entries/frmQuotaEntries.h"
#include "main/modApi_Err.h"
#include "platform/PlatformError.h"
#include "platform/runtime/Conversions.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/ui/ClassicFont.h"
#include "platform/ui/MsgBox.h"
#include "platform/ui/Twips.h"
#include "platform/ui/UserLocale.h"
#include "ui_frmQuotaUserSettings.h"

namespace {
constexpr int64_t kBytesPerMegabyte = 1048576;

constexpr const char* kLimitBox = "Limit disk space to";
constexpr const char* kWarningBox = "Set warning level to";

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The figure labels carry their caption in their accessible name, so that a screen reader
// says what a figure is and not only the figure.
void SetFigure(QLabel* label, const QString& caption, const QString& text) {
    label->setText(text);
    label->setAccessibleName(caption + QLatin1Char(' ') + text);
}

}  // namespace

frmQuotaUserSettings& frmQuotaUserSettings::Instance() {
    static frmQuotaUserSettings* instance = new frmQuotaUserSettings();
    return *instance;
}

frmQuotaUserSettings::~frmQuotaUserSettings() = default;

void frmQuotaUserSettings::SetUserInfo(std::shared_ptr<clsUsers> UserObj) {
    mUserInfo = std::move(UserObj);
    // A loaded dialog would otherwise keep showing the previous account's figures, and its
    // OK would write them to this one.
    if (IsLoaded()) {
        FillFromRecord();
    }
}

void frmQuotaUserSettings::SetDrive(std::string Drive) {
    mDrive = std::move(Drive);
}

void frmQuotaUserSettings::OpenFromEntries() {
    frmQuotaEntries& entries = frmQuotaEntries::Instance();
    // During a load the list holds only the please-wait row and the collection is being
    // replaced: there is no record to open.
    if (entries.IsBusy()) {
        return;
    }
    const std::string tag(Conversions::Trim(entries.SelectedTag()));
    if (tag.empty()) {
        return;
    }
    const std::shared_ptr<colUsers> users = entries.Users();
    if (!users) {
        return;
    }
    std::shared_ptr<clsUsers> record;
    try {
        record = users->Item(tag);
    } catch (const RuntimeError&) {
        return;  // a row whose record is gone: nothing to open
    }
    if (!record) {
        return;
    }
    entries.SetLastEditedLogon(record->LogonName());

    frmQuotaUserSettings& dialog = Instance();
    dialog.SetUserInfo(record);
    dialog.SetDrive(entries.Drive());
    dialog.Show();
}

QWidget* frmQuotaUserSettings::CreateWidget() {
    auto* dialog = new QDialog(nullptr);
    mUi = std::make_unique<Ui::frmQuotaUserSettings>();
    mUi->setupUi(dialog);

    lblCaption = {mUi->lblCaption_0, mUi->lblCaption_1, mUi->lblCaption_2,
                  mUi->lblCaption_3, mUi->lblCaption_4, mUi->lblCaption_5};
    optDiskUsage = {mUi->optDiskUsage_0, mUi->optDiskUsage_1};

    // A fixed dialog with a close box only; without an owner it is a window of its own.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    const QRect client = Twips::Rect(510, 2040, 5640, 3510);
    dialog->setGeometry(client);
    dialog->setFixedSize(client.size());

    // The positions of the layout were drawn for this font; the two "MB" are its bold form.
    dialog->setFont(ClassicFont::Regular());
    lblCaption[4]->setFont(ClassicFont::Bold());
    lblCaption[5]->setFont(ClassicFont::Bold());
    for (QLabel* caption : lblCaption) {
        caption->adjustSize();
    }
    // The option buttons' widths were measured for a smaller indicator; where the style's is
    // larger they grow to the right (there is room before the limit box), so that no caption
    // is cut.
    for (QRadioButton* option : optDiskUsage) {
        option->resize(std::max(option->width(), option->sizeHint().width()), option->height());
    }

    mUi->optDiskUsage->setId(optDiskUsage[0], 0);
    mUi->optDiskUsage->setId(optDiskUsage[1], 1);
    QObject::connect(mUi->optDiskUsage, &QButtonGroup::idClicked, dialog,
                     [this](int index) { optDiskUsage_Click(index); });
    QObject::connect(mUi->cmdOK, &QPushButton::clicked, dialog, [this] { cmdOK_Click(); });
    QObject::connect(mUi->cmdCancel, &QPushButton::clicked, dialog, [this] { cmdCancel_Click(); });
    // Esc rejects the dialog: the same as Cancel.
    QObject::connect(dialog, &QDialog::rejected, dialog, [this] { cmdCancel_Click(); });
    return dialog;
}

void frmQuotaUserSettings::OnLoad() {
    FillFromRecord();
}

void frmQuotaUserSettings::OnUnload() {
    lblCaption = {};
    optDiskUsage = {};
    mUi.reset();
}

void frmQuotaUserSettings::FillFromRecord() {
    if (!mUi || !mUserInfo) {
        return;
    }
    const clsUsers& user = *mUserInfo;
    const std::string name = user.Name().Text();
    Widget()->setWindowTitle(Text("Quota Settings for " + name));
    SetFigure(mUi->lblUser, lblCaption[0]->text(),
              Text(name + " (" + user.DomainName().Text() + "\\" + name + ")"));

    if (user.QuotaLimit() <= 0) {
        SetFigure(mUi->lblQuotaUsed, lblCaption[1]->text(), QStringLiteral("0 bytes (0%)"));
        SetFigure(mUi->lblQuotaRemaining, lblCaption[2]->text(), QStringLiteral("0 MB"));
        mUi->txtLimitDiskSpace->setText(QStringLiteral("0"));
        mUi->txtWarningLevel->setText(QStringLiteral("0"));
        optDiskUsage[0]->setChecked(true);
        EnableLimitControls(false);
    } else {
        optDiskUsage[1]->setChecked(true);
        // 64-bit: from 2048 MB on the byte count no longer fits 32 bits.
        const int64_t usedBytes = int64_t{user.AmountUsed()} * kBytesPerMegabyte;
        const int32_t percent = Conversions::RoundToLong(static_cast<double>(user.PercentUsed()));
        const int64_t difference = int64_t{user.QuotaLimit()} - int64_t{user.AmountUsed()};
        const int64_t remaining = difference > 0 ? difference : 0;
        SetFigure(mUi->lblQuotaUsed, lblCaption[1]->text(),
                  Text(Conversions::LongToText(usedBytes) + " bytes (" +
                       Conversions::LongToText(percent) + "%)"));
        SetFigure(mUi->lblQuotaRemaining, lblCaption[2]->text(),
                  Text(Conversions::LongToText(remaining) + "MB"));
        mUi->txtLimitDiskSpace->setText(Text(Conversions::LongToText(user.QuotaLimit())));
        mUi->txtWarningLevel->setText(Text(Conversions::LongToText(user.WarningLevel())));
        EnableLimitControls(true);
    }
    // The option group is the first stop of the keyboard, on its selected button.
    (optDiskUsage[0]->isChecked() ? optDiskUsage[0] : optDiskUsage[1])->setFocus();
}

void frmQuotaUserSettings::EnableLimitControls(bool enabled) {
    lblCaption[1]->setEnabled(enabled);
    lblCaption[2]->setEnabled(enabled);
    lblCaption[3]->setEnabled(enabled);
    lblCaption[4]->setEnabled(enabled);
    lblCaption[5]->setEnabled(enabled);
    mUi->lblQuotaRemaining->setEnabled(enabled);
    mUi->lblQuotaUsed->setEnabled(enabled);
    mUi->txtLimitDiskSpace->setEnabled(enabled);
    mUi->txtWarningLevel->setEnabled(enabled);
}

void frmQuotaUserSettings::optDiskUsage_Click(int index) {
    EnableLimitControls(index != 0);
}

std::optional<int32_t> frmQuotaUserSettings::ReadMegabytes(QLineEdit* box, const char* boxName) {
    try {
        return Conversions::TextToLong(box->text().toStdString(), UserLocale::DecimalSeparator());
    } catch (const RuntimeError& error) {
        const std::string name = boxName;
        if (error.code() == RuntimeError::kOverflow) {
            const char* lowest = box == mUi->txtLimitDiskSpace ? "1" : "-2147483648";
            MsgBox("'" + name + "' must be between " + lowest + " and 2147483647 megabytes.");
        } else {
            MsgBox("'" + name + "' must be a whole number of megabytes.");
        }
        box->setFocus();
        box->selectAll();
        return std::nullopt;
    }
}

void frmQuotaUserSettings::cmdOK_Click() {
    // Held for the whole handler: a message box runs events, and an opening from the entries
    // window may hand the dialog another record meanwhile.
    const std::shared_ptr<clsUsers> record = mUserInfo;
    if (!record || !mUi) {
        return;
    }
    int32_t limit = 0;
    int32_t warning = 0;
    if (!optDiskUsage[0]->isChecked()) {
        const std::optional<int32_t> checkedLimit =
            ReadMegabytes(mUi->txtLimitDiskSpace, kLimitBox);
        if (!checkedLimit) {
            return;
        }
        if (*checkedLimit <= 0) {
            MsgBox(
                "Must have a positive value for 'Limit disk space to' if you want to limit disk "
                "space!");
            return;
        }
        const std::optional<int32_t> newWarning = ReadMegabytes(mUi->txtWarningLevel, kWarningBox);
        if (!newWarning) {
            return;
        }
        const std::optional<int32_t> newLimit = ReadMegabytes(mUi->txtLimitDiskSpace, kLimitBox);
        if (!newLimit) {
            return;
        }
        if (*newLimit < *newWarning) {
            MsgBox("Warning level cannot be greater than your disk space limit!");
            if (mUi) {
                mUi->txtWarningLevel->setText(mUi->txtLimitDiskSpace->text());
            }
            return;
        }
        limit = *newLimit;
        warning = *newWarning;
    }

    const int32_t previousLimit = record->QuotaLimit();
    const int32_t previousWarning = record->WarningLevel();
    record->SetWarningLevel(warning);
    record->SetQuotaLimit(limit);
    Hide();
    if (SaveToVolume(*record, previousLimit, previousWarning)) {
        frmQuotaEntries::Instance().UpdateUsers();
    }
    // Shown again meanwhile (a row opened while the message was up): that opening stays.
    if (!IsVisible()) {
        Unload();
    }
}

bool frmQuotaUserSettings::SaveToVolume(clsUsers& record, int32_t previousLimit,
                                        int32_t previousWarning) {
    std::string failure;
    bool reached = true;  // whether the write got as far as the account's entry
    try {
        clsModifyUser modify;
        const clsModifyUser::Outcome outcome = modify.ModUser(mDrive, record);
        if (!outcome.Written) {
            const std::string text = outcome.ErrorText.empty()
                                         ? modApi_Err::ErrorDescription(outcome.ErrorCode)
                                         : outcome.ErrorText;
            if (outcome.FailedStep == "Invalidate") {
                // Both figures are on the volume; only its cached copy could not be dropped.
                MsgBox("The quota settings of " + record.LogonName() +
                       " were saved, but the volume could not refresh its copy of them.\n\n" +
                       text);
                return true;
            }
            failure = text;
            // One put refused, the other taken: the administrator is told which figure the
            // volume now holds.
            if (outcome.LimitWritten != outcome.ThresholdWritten) {
                failure += outcome.ThresholdWritten
                               ? "\n\nThe warning level was saved; the limit was not."
                               : "\n\nThe limit was saved; the warning level was not.";
            }
        }
    } catch (const PlatformError& error) {
        failure = modApi_Err::FailureText(error);
        reached = false;
    }
    if (!failure.empty()) {
        MsgBox("The quota settings of " + record.LogonName() + " could not be saved.\n\n" +
               failure);
        // The record must not claim figures the volume refused.
        record.SetWarningLevel(previousWarning);
        record.SetQuotaLimit(previousLimit);
    }
    // When the volume could not even be opened nothing changed on it, and a reload would
    // only meet the same failure and say so a second time.
    return reached;
}

void frmQuotaUserSettings::cmdCancel_Click() {
    Unload();
}
