#pragma once

#include <cstdint>
#include <exception>
#include <ostream>
#include <string>

// How the tool reports failures on standard error: "stavrel-quota: " and the text.
class ErrorReport {
public:
    // The machine's text for a Windows error code (no trailing line end), or "Error <code>"
    // when it has none; never throws.
    static std::string Describe(int32_t code);
    // Writes one line "stavrel-quota: <text>" to `err`.
    static void Line(std::ostream& err, const std::string& text);
    // Reports the exception in flight (call inside a catch block) and gives the exit status it
    // ends the command with: a ToolError its own; a machine-file error its message (it names
    // the file); any other PlatformError `context`, ": " and the system's text of its code,
    // ExitStatus::kPlatformError; a runtime failure (number out of range ...) likewise.
    static int CurrentException(std::ostream& err, const std::string& context);
};
