#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/machine/Machine.h"

// A machine file of its own in a fresh temporary folder, set as the process's machine for the
// test's lifetime. Made from the demo machine, or from a JSON description (the README's
// format), usually a small one written in the test.
class TempMachine {
public:
    TempMachine();
    explicit TempMachine(const nlohmann::json& description);
    ~TempMachine();
    TempMachine(const TempMachine&) = delete;
    TempMachine& operator=(const TempMachine&) = delete;

    Machine& machine() { return *mMachine; }
    std::shared_ptr<Machine> shared() { return mMachine; }
    const std::string& path() const { return mPath; }
    const std::string& dir() const { return mDir; }
    // The whole file as JSON, read afresh.
    nlohmann::json Export() { return mMachine->Export(); }

private:
    std::string mDir;
    std::string mPath;
    std::shared_ptr<Machine> mMachine;
    std::shared_ptr<Machine> mPrevious;
};

// A minimal machine description to start tests from: computer HOST1 in SALES, an NTFS c:
// with quotas enforced, no accounts. Tests add what they need.
nlohmann::json MinimalDescription();
