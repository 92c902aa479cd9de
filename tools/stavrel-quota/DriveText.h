#pragma once

#include <string>
#include <string_view>

// The drive argument of the commands. Accepted as a letter alone, a letter and a colon, or a
// root (c, C:, c:\); kept as the windows keep it: the lower-case letter and a colon ("c:").
class DriveText {
public:
    // Throws ToolError with ExitStatus::kUsage for anything else.
    static std::string Parse(std::string_view argument);
    // "c:" -> "c:\": the drive text with a backslash appended when it has none.
    static std::string RootPath(std::string_view drive);
};
