#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machine/Machine.h"

// Helpers shared by the reliability tests: what a machine file holds, outside programs run on
// it, and child processes that report back through a pipe.
namespace Reliability {

// What the file holds for the program: the whole export without the fault table (the tests'
// own faults are no part of the simulated computer's state). Read through `machine`'s
// connection, afresh.
nlohmann::json StoredState(Machine& machine);
// The same through a connection of its own, opened and closed for the call.
nlohmann::json StoredStateOf(const std::string& path);

// Empty when equal, else the JSON patch that turns `expected` into `actual` (for messages:
// the whole states are too long to read).
std::string StateDifference(const nlohmann::json& expected, const nlohmann::json& actual);

// The file's bytes; empty when it cannot be read.
std::string FileBytes(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder);

// A program's exit and output. `started` false when it could not be run at all.
struct ProgramRun {
    bool started = false;
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs a program with extra environment variables (NAME=value) and waits up to `timeoutMs`.
// `asUser` (a uid) runs it under that user and its group instead of the caller's.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {}, int timeoutMs = 60000,
                      std::optional<uid_t> asUser = std::nullopt);

// `PRAGMA integrity_check` of the sqlite3 command-line shell (which opens the file as any
// other program would, recovering a journal left behind): "ok" for a sound file.
std::string IntegrityCheck(const std::string& path);

// The built programs.
std::string ProgramPath(const char* name);

// A child process running a program (usually this test executable again, see SelfPath),
// with a pipe on its file descriptor 3 through which it reports to the parent (Child::Read*),
// and, with `withInput`, a pipe on its standard input through which the parent sends it lines
// (Child::Send); otherwise its standard input is empty.
// Runs the program directly after fork(), so that nothing of the parent's state (an open
// SQLite connection above all) is used in the child.
class Child {
public:
    static constexpr int kReportFd = 3;

    Child(const std::string& program, const std::vector<std::string>& arguments,
          const std::vector<std::string>& environment, bool withInput = false);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return mPid > 0; }
    // Reads one 32-bit report; empty at the end of the pipe (the child has ended) or after
    // `timeoutMs` without one.
    std::optional<int32_t> ReadReport(int timeoutMs = 30000);
    // Sends one line (a newline is added); false when the child no longer reads.
    bool Send(const std::string& line);
    // SIGKILL, then waits for the end.
    void Kill();
    // Waits for the end; the exit status, or -signal when a signal ended it, or empty after
    // `timeoutMs`.
    std::optional<int> Wait(int timeoutMs = 60000);

private:
    pid_t mPid = -1;
    int mReadFd = -1;
    int mWriteFd = -1;
    bool mReaped = false;
    int mStatus = 0;
};

// Writes one 32-bit report to the parent (from a process started as a Child); false when the
// pipe is gone.
bool Report(int32_t value);

// This test executable.
std::string SelfPath();

// The uid of an unprivileged account for running something where root would ignore file
// permissions: "nobody"; empty when there is none.
std::optional<uid_t> UnprivilegedUid();

// A folder of its own under the system's temporary folder, removed (with its content) when
// the object goes. `mode` is applied to it after creation.
class TempFolder {
public:
    explicit TempFolder(unsigned mode = 0700);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

}  // namespace Reliability
