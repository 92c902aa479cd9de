#pragma once

#include <QString>

#include <string>

#include <nlohmann/json.hpp>

class QLineEdit;
class QPushButton;
class QRadioButton;
class ListView;

// Drives the whole program in this process, through its windows, as the administrator would:
// start-up, drive change, saving defaults, the entries window, opening a row and the
// settings dialog. Every step waits on conditions. A step that cannot be taken (a window that
// is not there, an entry that is missing) returns false.
namespace ProgramDriver {

// Unloads every window, forgets the records and controls the windows hold across showings,
// and deletes the destroyed controls, so that each case starts as a fresh program would.
void Reset();

// modMain::Main, and waits for the main window.
bool Start();
// Picks the drive selector's entry with this text ("d: [DATA]").
bool ChooseDrive(const char* entry);
// Types the four settings into the panel and presses "Set New Defaults".
bool SaveDefaults(const char* resolution, const char* state, const QString& limit,
                  const QString& threshold, bool logLimit, bool logThreshold);
// Presses "Quota Entries" and waits until the entries window is shown and not busy.
bool OpenEntries();
// Closes the entries window with its close picture.
bool CloseEntries();
// Clicks the refresh picture and waits for the load to end.
bool Refresh();
// Picks a look-in scope and waits for the load to end.
bool ChooseScope(const char* scope);
// Selects the row whose logon name is `logon` and clicks the properties picture; waits for
// the settings dialog.
bool OpenRow(const char* logon);
// In the open settings dialog: "Limit disk space to" with these texts, then OK.
bool LimitAndOk(const QString& limit, const QString& warning);
// Cancel in the open settings dialog.
bool Cancel();
// Whether the entries window / the settings dialog is loaded.
bool EntriesShown();
bool DialogShown();

// The settings dialog's controls, null while it is not loaded.
QLineEdit* LimitBox();
QLineEdit* WarningBox();
QPushButton* OkButton();
QRadioButton* LimitOption();

// Everything the windows show: the main window's panel, the entries window's caption,
// look-in list and rows, the settings dialog's texts; with whether each is loaded, visible,
// busy, and whether the hourglass is up.
nlohmann::json Snapshot();

// The main window's panel, as `Snapshot()["main"]` gives it, that a volume with these values
// shows after a load.
nlohmann::json PanelFor(const nlohmann::json& volume, const std::string& drive);

}  // namespace ProgramDriver
