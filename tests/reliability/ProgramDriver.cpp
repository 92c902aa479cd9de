/*
 * Plays an administrator's session against the program's own windows and turns what they show into
 * JSON. The steps check that the window they need is loaded, then click, type or choose through
 * WindowDriver, and the steps that make the entries list load also wait until that window is no
 * longer busy. Order matters: Start brings up the main window, OpenEntries needs it, OpenRow needs
 * the entries window, and LimitAndOk and Cancel need the dialog that OpenRow opens. The forms are
 * shared instances, so Reset has to run between cases to keep one from leaking into the next.
 * Snapshot reads the windows, and PanelFor builds the expected panel from a volume's values.
 */
#include "reliability/ProgramDriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "edit/frmQuotaUserSettings.h"
#include "entries/frmQuotaEntries.h"
#include "main/frmQuota.h"
#include "main/modMain.h"
#include "main/modQuota.h"
#include "platform/ui/FormBase.h"
#include "platform/ui/Hourglass.h"
#include "platform/ui/ListView.h"
#include "testing/WindowDriver.h"

namespace ProgramDriver {

namespace {

frmQuota& Main() {
    return frmQuota::Instance();
}
frmQuotaEntries& Entries() {
    return frmQuotaEntries::Instance();
}
frmQuotaUserSettings& Dialog() {
    return frmQuotaUserSettings::Instance();
}

// Looks a control up by its Qt object name below the dialog's top widget. The result is null when
// the dialog has no widget, and also when no child has both this name and the type T, so a renamed
// control looks the same as a closed dialog.
template <typename T>
T* DialogControl(const char* name) {
    QWidget* widget = Dialog().Widget();
    return widget == nullptr ? nullptr : widget->findChild<T*>(QString::fromLatin1(name));
}

std::string Text(const QString& text) {
    return text.toStdString();
}

// Keeps the event loop turning while it waits, so a load that depends on events can go on. False
// means the window was still busy when qWaitFor's default timeout of five seconds ran out.
bool EntriesIdle() {
    return QTest::qWaitFor([] { return !Entries().IsBusy(); });
}

// Whether every control of a list is enabled (true), none is (false), or some are ("mixed").
nlohmann::json EnabledState(std::initializer_list<const QWidget*> controls) {
    int enabled = 0;
    for (const QWidget* control : controls) {
        enabled += control->isEnabled() ? 1 : 0;
    }
    // Zero is tested first, so an empty list gives false. With twelve controls, 0 enabled gives
    // false, 12 give true and 7 give "mixed", which equals neither boolean in a comparison.
    if (enabled == 0) {
        return false;
    }
    if (enabled == static_cast<int>(controls.size())) {
        return true;
    }
    return "mixed";
}

nlohmann::json MainSnapshot() {
    frmQuota& form = Main();
    nlohmann::json main = {{"loaded", form.IsLoaded()}, {"visible", form.IsVisible()}};
    // An unloaded form contributes just the two flags, because its controls must not be read. A
    // test that looks up another key has to make sure first that the window is loaded.
    if (!form.IsLoaded()) {
        return main;
    }
    main["drive"] = Text(form.lblDrive->text());
    main["limit"] = Text(form.txtQuotaLimit->text());
    main["threshold"] = Text(form.txtQuotaThreshold->text());
    main["logLimit"] = form.chkLogQuotaLimits->isChecked();
    main["logThreshold"] = form.chkLogQuotaThreshold->isChecked();
    main["state"] = form.cboQuotaState->SelectedText();
    main["resolution"] = form.cboNameResolution->SelectedText();
    nlohmann::json labels = nlohmann::json::array();
    // The two "incomplete" labels come before the two "rebuilding" ones, the order PanelFor uses
    // too. isHidden asks whether the label itself was hidden, so a label still counts while its
    // window is not on screen.
    for (QLabel* label : {form.lblQuotaFileIncomplete[0], form.lblQuotaFileIncomplete[1],
                          form.lblQuotaFileRebuilding[0], form.lblQuotaFileRebuilding[1]}) {
        if (!label->isHidden()) {
            labels.push_back(Text(label->text()));
        }
    }
    main["statusLabels"] = labels;
    main["enabled"] = EnabledState(
        {form.cboNameResolution, form.cboQuotaState, form.txtQuotaLimit, form.txtQuotaThreshold,
         form.chkLogQuotaLimits, form.chkLogQuotaThreshold, form.lblDrive, form.lblCaption[0],
         form.lblCaption[1], form.lblCaption[2], form.lblCaption[3], form.lblCaption[4]});
    main["selector"] = form.Drive1->Drive();
    return main;
}

nlohmann::json EntriesSnapshot() {
    frmQuotaEntries& window = Entries();
    nlohmann::json entries = {
        {"loaded", window.IsLoaded()}, {"visible", window.IsVisible()}, {"busy", window.IsBusy()}};
    if (!window.IsLoaded()) {
        return entries;
    }
    entries["caption"] = Text(window.Widget()->windowTitle());
    nlohmann::json lookIn = nlohmann::json::array();
    for (int i = 0; i < window.cboLookIn()->count(); ++i) {
        lookIn.push_back(Text(window.cboLookIn()->itemText(i)));
    }
    entries["lookIn"] = lookIn;
    entries["scope"] = Text(window.cboLookIn()->currentText());
    const ListView* list = window.lstvwQuotaEntries();
    nlohmann::json headers = nlohmann::json::array();
    for (int column = 0; column < list->ColumnCount(); ++column) {
        headers.push_back(Text(list->ColumnHeader(column)));
    }
    entries["headers"] = headers;
    nlohmann::json rows = nlohmann::json::array();
    for (int row = 0; row < list->RowCount(); ++row) {
        nlohmann::json cells = nlohmann::json::array();
        for (int column = 0; column < list->ColumnCount(); ++column) {
            cells.push_back(Text(list->Text(row, column)));
        }
        // The row's tag follows the column texts, so a row has one cell more than there are
        // headers: with n columns the tag is at index n.
        cells.push_back(list->Tag(row));
        rows.push_back(cells);
    }
    entries["rows"] = rows;
    return entries;
}

nlohmann::json DialogSnapshot() {
    frmQuotaUserSettings& dialog = Dialog();
    nlohmann::json snapshot = {{"loaded", dialog.IsLoaded()}, {"visible", dialog.IsVisible()}};
    if (!dialog.IsLoaded()) {
        return snapshot;
    }
    snapshot["caption"] = Text(dialog.Widget()->windowTitle());
    // These lookups are used without a null check. They rely on the loaded dialog having controls
    // with exactly these object names and types.
    snapshot["user"] = Text(DialogControl<QLabel>("lblUser")->text());
    snapshot["used"] = Text(DialogControl<QLabel>("lblQuotaUsed")->text());
    snapshot["remaining"] = Text(DialogControl<QLabel>("lblQuotaRemaining")->text());
    snapshot["limit"] = Text(LimitBox()->text());
    snapshot["warning"] = Text(WarningBox()->text());
    snapshot["limited"] = LimitOption()->isChecked();
    return snapshot;
}

}  // namespace

void Reset() {
    FormBase::UnloadAll();
    modQuota::gQuotaControl.reset();
    Dialog().SetUserInfo(nullptr);
    Dialog().SetDrive({});
    Entries().SetLastEditedLogon({});
    // deleteLater only posts an event, which would otherwise wait for an event loop to pick it up.
    // Sending it here for all receivers (the null pointer) destroys the old controls before the
    // next case begins.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool Start() {
    modMain::Main();
    return Main().IsLoaded() && WindowDriver::WaitActive(Main().Widget());
}

bool ChooseDrive(const char* entry) {
    return Main().IsLoaded() && WindowDriver::Choose(Main().Drive1, QString::fromUtf8(entry));
}

bool SaveDefaults(const char* resolution, const char* state, const QString& limit,
                  const QString& threshold, bool logLimit, bool logThreshold) {
    frmQuota& form = Main();
    // The two choices are made in this order and stop at the first failure. If the state entry is
    // missing, the resolution box has already changed, although nothing was typed or pressed.
    if (!form.IsLoaded() ||
        !WindowDriver::Choose(form.cboNameResolution, QString::fromUtf8(resolution)) ||
        !WindowDriver::Choose(form.cboQuotaState, QString::fromUtf8(state))) {
        return false;
    }
    WindowDriver::Type(form.txtQuotaLimit, limit);
    WindowDriver::Type(form.txtQuotaThreshold, threshold);
    WindowDriver::SetChecked(form.chkLogQuotaLimits, logLimit);
    WindowDriver::SetChecked(form.chkLogQuotaThreshold, logThreshold);
    // True says that the button was clicked, not that the defaults were stored. Callers learn that
    // from the messages shown or from a reloaded panel.
    WindowDriver::Click(form.cmdSetNewDefaults);
    return true;
}

bool OpenEntries() {
    if (!Main().IsLoaded()) {
        return false;
    }
    WindowDriver::Click(Main().cmdQuotEntries);
    // The checks run from left to right: the window must exist before its widget can be waited
    // for, and the list is settled only once the load has ended.
    return Entries().IsLoaded() && WindowDriver::WaitActive(Entries().Widget()) && EntriesIdle();
}

bool CloseEntries() {
    if (!Entries().IsLoaded()) {
        return false;
    }
    WindowDriver::Click(Entries().imgClose());
    return QTest::qWaitFor([] { return !Entries().IsLoaded(); });
}

bool Refresh() {
    if (!Entries().IsLoaded()) {
        return false;
    }
    WindowDriver::Click(Entries().imgRefresh());
    return EntriesIdle();
}

bool ChooseScope(const char* scope) {
    return Entries().IsLoaded() &&
           WindowDriver::Choose(Entries().cboLookIn(), QString::fromUtf8(scope)) && EntriesIdle();
}

bool OpenRow(const char* logon) {
    if (!Entries().IsLoaded()) {
        return false;
    }
    ListView* list = Entries().lstvwQuotaEntries();
    for (int row = 0; row < list->RowCount(); ++row) {
        // Column 3 holds the logon name. The comparison is exact, including case and the domain
        // part, and the first matching row is taken.
        if (list->Text(row, 3) == QString::fromUtf8(logon)) {
            // The properties picture works on the selected row, so the selection has to come
            // before the click.
            list->SelectRow(row);
            WindowDriver::Click(Entries().imgProperties());
            return Dialog().IsLoaded() && WindowDriver::WaitActive(Dialog().Widget());
        }
    }
    return false;
}

bool LimitAndOk(const QString& limit, const QString& warning) {
    if (!Dialog().IsLoaded()) {
        return false;
    }
    // The option is clicked only when it is not yet chosen, and before typing, so that the two
    // boxes belong to the chosen option when they are filled.
    if (!LimitOption()->isChecked()) {
        WindowDriver::Click(LimitOption());
    }
    WindowDriver::Type(LimitBox(), limit);
    WindowDriver::Type(WarningBox(), warning);
    WindowDriver::Click(OkButton());
    // This reports that the entries window is idle again, not that the dialog has closed. A caller
    // that cares about a refused value checks DialogShown or the messages.
    return EntriesIdle();
}

bool Cancel() {
    QPushButton* cancel = DialogControl<QPushButton>("cmdCancel");
    if (cancel == nullptr) {
        return false;
    }
    WindowDriver::Click(cancel);
    // There is no waiting here: the dialog has to be unloaded by the time the click returns.
    return !Dialog().IsLoaded();
}

bool EntriesShown() {
    return Entries().IsLoaded();
}
bool DialogShown() {
    return Dialog().IsLoaded();
}

// The four lookups below search afresh at each call. Fetch the pointer again after the dialog has
// been closed and reopened, since the control belongs to that showing.
QLineEdit* LimitBox() {
    return DialogControl<QLineEdit>("txtLimitDiskSpace");
}
QLineEdit* WarningBox() {
    return DialogControl<QLineEdit>("txtWarningLevel");
}
QPushButton* OkButton() {
    return DialogControl<QPushButton>("cmdOK");
}
QRadioButton* LimitOption() {
    return DialogControl<QRadioButton>("optDiskUsage_1");
}

nlohmann::json Snapshot() {
    return {{"main", MainSnapshot()},
            {"entries", EntriesSnapshot()},
            {"dialog", DialogSnapshot()},
            {"hourglass", Hourglass::IsShown() || QApplication::overrideCursor() != nullptr}};
}

nlohmann::json PanelFor(const nlohmann::json& volume, const std::string& drive) {
    // A key that is absent falls back to -1.0 here, and to false or 0 further down, so a test can
    // pass a volume with just the values it cares about.
    const double limit = volume.value("defaultLimit", -1.0);
    const double threshold = volume.value("defaultThreshold", -1.0);
    nlohmann::json labels = nlohmann::json::array();
    // One text from each pair is pushed, in MainSnapshot's order. With fileIncomplete true and
    // fileRebuilding absent the list is "Quota file data is out of date", "Quota File is NOT
    // rebuilding".
    labels.push_back(volume.value("fileIncomplete", false) ? "Quota file data is out of date"
                                                           : "Quota file data is current");
    labels.push_back(volume.value("fileRebuilding", false) ? "Quota File is rebuilding"
                                                           : "Quota File is NOT rebuilding");
    // The texts come from the modQuota functions, so the expectation follows the program's own
    // formatting. "loaded", "visible" and "selector" are not built here and have to be left out of
    // a comparison with the main snapshot.
    return {{"drive", drive},
            {"limit", modQuota::MegabyteText(limit)},
            {"threshold", modQuota::MegabyteText(threshold)},
            {"logLimit", volume.value("logLimit", false)},
            {"logThreshold", volume.value("logThreshold", false)},
            {"state", modQuota::QuotaStateText(volume.value("quotaState", 0))},
            {"resolution", modQuota::NameResolutionText(volume.value("nameResolution", 0))},
            {"statusLabels", labels},
            {"enabled", true}};
}

}  // namespace ProgramDriver
