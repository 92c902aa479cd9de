#pragma once

namespace modMain {
// Shows the main window modeless and returns.
void Main();
// The executable's entry: makes the QApplication, opens the machine (STAVREL_MACHINE, else the
// per-user file made from the demo machine) and sets it current, runs Main and the event
// loop. Returns 0 when the last window has closed. A machine file that cannot be used gets a
// message naming it (in a message box and on standard error) and exit status 2.
//
// Test hook: with STAVREL_QUIT_AFTER_MS set to a number of milliseconds, every window (a
// message box included) is closed after that time, and again at that interval, so that a
// headless run ends by itself.
int Run(int argc, char** argv);
}  // namespace modMain
