#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/MsgBox.h"

// Replaces the message box for its lifetime: every message is recorded and "closed" at once,
// so no test blocks on a dialog. An optional callback runs inside the box, as code that runs
// while a real modal box is open would.
class MsgBoxRecorder {
public:
    MsgBoxRecorder();
    ~MsgBoxRecorder();
    MsgBoxRecorder(const MsgBoxRecorder&) = delete;
    MsgBoxRecorder& operator=(const MsgBoxRecorder&) = delete;

    std::vector<std::string> messages;
    std::function<void(const std::string&)> onMessage;
    void clear() { messages.clear(); }

private:
    MsgBoxHandler mPrevious;
};
