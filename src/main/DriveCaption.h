#pragma once

#include <string>

// Sets the caption of the main window's lblDrive. Does nothing while the main window is not
// loaded, so the records collection can be built by the command-line tools and the tests.
void SetMainDriveCaption(const std::string& caption);
