#pragma once

#include <functional>
#include <string>

// Every message of the program goes through MsgBox: the text (UTF-8, shown as plain text), an
// OK button only, no icon, the caption "Stavrel", modal. Tests replace the handler with a
// recorder so that nothing blocks. Without a QApplication (command-line tools) the text goes
// to standard error instead.
using MsgBoxHandler = std::function<void(const std::string& text)>;

void MsgBox(const std::string& text);
// Installs a handler (an empty one restores the real message box); returns the previous one.
MsgBoxHandler SetMsgBoxHandler(MsgBoxHandler handler);

inline constexpr const char* kAppTitle = "Stavrel";
