/*
 * Swaps a recording handler in on construction and puts the displaced one back on destruction, so
 * nested recorders must end innermost first.
 */
#include "testing/MsgBoxRecorder.h"

MsgBoxRecorder::MsgBoxRecorder() {
    mPrevious = SetMsgBoxHandler([this](const std::string& text) {
        messages.push_back(text);
        if (onMessage) {
            onMessage(text);
        }
    });
}

MsgBoxRecorder::~MsgBoxRecorder() {
    SetMsgBoxHandler(std::move(mPrevious));
}
