#pragma once

#include <QString>

class FormBase;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

// Drives the program's windows through their controls as a user would, for GUI tests. Every
// step waits on conditions, never on fixed delays.
namespace WindowDriver {

// Shows the window (loading it first when needed) and waits until it is exposed and active.
// False when that did not happen in time.
bool ShowAndWait(FormBase& form);
// Waits until the widget's window is exposed and active (for windows shown by the program).
bool WaitActive(QWidget* widget);

// A left click in the middle of a button.
void Click(QAbstractButton* button);
// Replaces the text of a box as typed: everything selected, then the new text keyed in (an
// empty text deletes the selection).
void Type(QLineEdit* box, const QString& text);
// Clicks a check box when it is not in the wanted state.
void SetChecked(QCheckBox* box, bool checked);
// Picks the entry with exactly this text: opens the list, moves to the entry and presses
// Return, so that only that entry is chosen. False when no entry has that text.
bool Choose(QComboBox* list, const QString& text);
// Closes a window with its close box (a close event), as the user would.
void Close(FormBase& form);

// The widget of the window that has the keyboard focus; null when none.
QWidget* Focused();

}  // namespace WindowDriver
