#pragma once

#include <stdexcept>
#include <string>

#include "ExitStatus.h"

// Input that the tool refuses (an unknown account, figures that fail the checks, a bad file),
// with the exit status to end with. The message is complete and meant for standard error.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message, int exitStatus = ExitStatus::kRefused)
        : std::runtime_error(message), mExitStatus(exitStatus) {}
    int exitStatus() const noexcept { return mExitStatus; }

private:
    int mExitStatus;
};
