#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/PlatformError.h"

namespace platform_test {

inline constexpr double kMB = 1048576.0;
inline constexpr double kGB = 1073741824.0;

// SIDs of the demo machine.
inline const std::string kSales = "S-1-5-21-1004336348-1177238915-682003330";
inline const std::string kAliceSid = kSales + "-1001";
inline const std::string kBobSid = kSales + "-1002";
inline const std::string kCarolSid = kSales + "-1003";
inline const std::string kDaveSid = kSales + "-1004";    // no entry on c:
inline const std::string kGraceSid = kSales + "-1007";   // entry without a logon name
inline const std::string kOrphanSid = kSales + "-1999";  // entry of no account

// The code of the PlatformError that `action` throws; 0 when it throws none.
inline int32_t FailureCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const PlatformError& error) {
        return error.code();
    }
    return 0;
}

// The message of the PlatformError that `action` throws; empty when it throws none.
inline std::string FailureText(const std::function<void()>& action) {
    try {
        action();
    } catch (const PlatformError& error) {
        return error.what();
    }
    return {};
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A fresh folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "stavrel-platform-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        mPath = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }
    // The names in the folder, sorted and joined with blanks.
    std::string Listing() const {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(mPath)) {
            names.push_back(item.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const auto& name : names) {
            joined += (joined.empty() ? "" : " ") + name;
        }
        return joined;
    }

private:
    std::string mPath;
};

// A process forked now that waits until Go(), then runs `work` and exits with its result.
// Fork it before this process opens the machine file the child will use: SQLite's locking
// state must not cross a fork.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<int()>& work) {
        if (pipe(mGo) != 0) {
            throw std::runtime_error("pipe");
        }
        mPid = fork();
        if (mPid < 0) {
            throw std::runtime_error("fork");
        }
        if (mPid == 0) {
            close(mGo[1]);
            char byte = 0;
            int rc = read(mGo[0], &byte, 1) == 1 ? 0 : 90;
            if (rc == 0) {
                try {
                    rc = work();
                } catch (...) {
                    rc = 91;
                }
            }
            _exit(rc);
        }
        close(mGo[0]);
    }
    ~ChildProcess() {
        if (mGo[1] >= 0) {
            close(mGo[1]);
        }
        if (mPid > 0 && !mWaited) {
            int status = 0;
            waitpid(mPid, &status, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void Go() {
        char byte = 1;
        if (write(mGo[1], &byte, 1) != 1) {
            throw std::runtime_error("write");
        }
        close(mGo[1]);
        mGo[1] = -1;
    }
    // The child's exit code (after Go()).
    int Wait() {
        int status = 0;
        waitpid(mPid, &status, 0);
        mWaited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    int mGo[2] = {-1, -1};
    pid_t mPid = -1;
    bool mWaited = false;
};

// Sets or removes an environment variable for the scope, restoring it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : mName(name) {
        if (const char* old = std::getenv(name)) {
            mOld = old;
        }
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { mOld ? setenv(mName.c_str(), mOld->c_str(), 1) : unsetenv(mName.c_str()); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mName;
    std::optional<std::string> mOld;
};

}  // namespace platform_test
