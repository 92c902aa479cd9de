/*
 * Turns a drive argument into the form the commands pass around, and that form into a root path.
 * Parse checks the shape only, not whether the drive exists.
 */
#include "DriveText.h"

#include "ToolError.h"

std::string DriveText::Parse(std::string_view argument) {
    const bool letter = !argument.empty() && ((argument[0] >= 'a' && argument[0] <= 'z') ||
                                              (argument[0] >= 'A' && argument[0] <= 'Z'));
    const bool shapeOk = argument.size() == 1 || (argument.size() == 2 && argument[1] == ':') ||
                         (argument.size() == 3 && argument[1] == ':' && argument[2] == '\\');
    if (!letter || !shapeOk) {
        throw ToolError("'" + std::string(argument) + "' is not a drive (such as c or c:)",
                        ExitStatus::kUsage);
    }
    // "C", "C:" and "C:\" all come out as "c:", whatever was typed after the letter.
    const char lower = argument[0] >= 'A' && argument[0] <= 'Z'
                           ? static_cast<char>(argument[0] - 'A' + 'a')
                           : argument[0];
    return std::string{lower, ':'};
}

std::string DriveText::RootPath(std::string_view drive) {
    std::string root(drive);
    // A text already ending in a backslash is left alone, so a second call adds nothing.
    if (root.empty() || root.back() != '\\') {
        root.push_back('\\');
    }
    return root;
}
