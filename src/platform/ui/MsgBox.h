#pragma once

#include <functional>
#include <string>

// Every message of the program goes through MsgBox: the text, an OK button only, no icon, the
// caption "Stavrel", modal. Tests replace the handler with a recorder so that nothing blocks.
using MsgBoxHandler = std::function<void(const std::string& text)>;

void MsgBox(const std::string& text);
// Installs a handler (an empty one restores the real message box); returns the previous one.
MsgBoxHandler SetMsgBoxHandler(MsgBoxHandler handler);

inline constexpr const char* kAppTitle = "Stavrel";
