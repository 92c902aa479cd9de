#pragma once

namespace modMain {
// Shows the main window modeless and returns.
void Main();
// The executable's entry: opens the machine (STAVREL_MACHINE, else the per-user file made
// from the demo machine), runs Main and the event loop. A machine file that cannot be used
// gets a message naming it and a non-zero exit status.
int Run(int argc, char** argv);
}  // namespace modMain
