/*
 * Gives the reliability tests their view from outside the program: stored machine state as JSON,
 * file and folder contents, other programs run to completion, and child processes that can be
 * talked to and killed. RunProgram goes through QProcess and collects the output, while Child
 * forks and executes by hand so that the parent can hold a report pipe and an optional input pipe.
 * A child answers with Report, which the parent picks up with ReadReport, and Wait or Kill
 * collects its exit status once and keeps it. Failures mostly come back as empty values or unset
 * flags, though TempFolder throws when it cannot create its folder.
 */
#include "reliability/ReliabilityHelpers.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace Reliability {

nlohmann::json StoredState(Machine& machine) {
    nlohmann::json state = machine.Export();
    state.erase("faults");
    return state;
}

nlohmann::json StoredStateOf(const std::string& path) {
    const std::shared_ptr<Machine> machine = Machine::Open(path);
    return StoredState(*machine);
}

std::string StateDifference(const nlohmann::json& expected, const nlohmann::json& actual) {
    if (expected == actual) {
        return std::string();
    }
    // The patch lists only what differs: {"a":1} against {"a":2} gives
    // [{"op":"replace","path":"/a","value":2}].
    return nlohmann::json::diff(expected, actual).dump();
}

std::string FileBytes(const std::string& path) {
    std::error_code error;
    // The error_code overload keeps a missing path from throwing. A missing file, a folder and an
    // empty file give the same empty string, so a test that must tell them apart has to check for
    // existence itself.
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::string();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::string();
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so sorting is what makes two listings comparable. A folder
    // that cannot be opened yields an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, int timeoutMs,
                      std::optional<uid_t> asUser) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const std::string& assignment : environment) {
        // The split is at the first equals sign, so "A=b=c" sets A to "b=c". An entry without one
        // sets that name to an empty value.
        const size_t equals = assignment.find('=');
        env.insert(
            QString::fromStdString(assignment.substr(0, equals)),
            QString::fromStdString(equals == std::string::npos ? std::string()
                                                               : assignment.substr(equals + 1)));
    }
    process.setProcessEnvironment(env);
    // A program that reads its input meets the end of file at once instead of hanging until the
    // timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    if (asUser) {
        const uid_t uid = *asUser;
        // The account is looked up in the parent because getpwuid is not async-signal-safe. The
        // group id is copied out as a plain number for the child, and a uid without an account
        // uses the same number as its group.
        const passwd* account = ::getpwuid(uid);
        const gid_t gid = account != nullptr ? account->pw_gid : static_cast<gid_t>(uid);
        // The order is fixed: once setuid has given up root, the groups can no longer be changed.
        // A failing step ends the child with 126, so the program does not run under the caller's
        // rights.
        process.setChildProcessModifier([uid, gid] {
            // Runs in the child between fork and exec: only async-signal-safe calls.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
                ::_exit(126);
            }
        });
    }
    QStringList args;
    for (const std::string& argument : arguments) {
        args << QString::fromStdString(argument);
    }
    process.start(QString::fromStdString(program), args);
    ProgramRun run;
    if (!process.waitForStarted(10000)) {
        return run;
    }
    run.started = true;
    run.finished = process.waitForFinished(timeoutMs);
    // A program that overruns is killed, and the second wait collects it. It then has finished
    // false and crashed true, so look at finished before reading crashed as the program's own
    // fault.
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

std::string IntegrityCheck(const std::string& path) {
    const ProgramRun run = RunProgram("sqlite3", {"-batch", path, "PRAGMA integrity_check;"});
    if (!run.started) {
        return "the sqlite3 shell cannot be run";
    }
    // Error output is appended, so a complaint from the shell also keeps the result from equalling
    // "ok". The loop below strips the line end, turning "ok\n" into "ok".
    std::string text = run.out + run.err;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string ProgramPath(const char* name) {
    return std::string(STAVREL_BINARY_DIR) + "/bin/" + name;
}

Child::Child(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment, bool withInput) {
    // Everything the child needs is made before fork(): between fork and exec only
    // async-signal-safe calls are allowed.
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envText;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        envText.emplace_back(*variable);
    }
    envText.insert(envText.end(), environment.begin(), environment.end());
    // The pointers refer to the strings' own storage, so both text vectors must be complete before
    // this point: growing one afterwards could move the strings. execve needs the null pointer
    // that closes each array.
    std::vector<char*> argv;
    for (std::string& text : argvText) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& text : envText) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps the pipe ends out of other programs started from this process. A stray
    // copy of the write end would hide the end of the pipe from ReadReport. When a step here
    // fails, mPid stays -1 and Started gives false.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    // The value -1 stands for "no input pipe" and is tested below in the cleanup, in the child and
    // in the parent.
    int input[2] = {-1, -1};
    if (withInput) {
        // A child that has died must give a failed Send, not end this process.
        ::signal(SIGPIPE, SIG_IGN);
    }
    if (withInput && ::pipe2(input, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {fds[0], fds[1], input[0], input[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return;
    }
    if (pid == 0) {
        // dup2 clears close-on-exec for the new descriptor only.
        if (::dup2(fds[1], kReportFd) < 0) {
            ::_exit(127);
        }
        // Standard input is the pipe if there is one, else the null device, and standard output is
        // discarded. Standard error stays shared with the parent, so the child's diagnostics
        // appear in the test's output.
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(input[0] >= 0 ? input[0] : devNull, 0);
            ::dup2(devNull, 1);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent gives up the ends that belong to the child. Without that, a write to a dead child
    // would not fail, and the report pipe would not reach its end when the child exits.
    if (input[0] >= 0) {
        ::close(input[0]);
        mWriteFd = input[1];
    }
    mPid = pid;
    mReadFd = fds[0];
}

bool Child::Send(const std::string& line) {
    if (mWriteFd < 0) {
        return false;
    }
    const std::string text = line + "\n";
    size_t sent = 0;
    // A write may take just part of the text or be interrupted by a signal, so the loop goes on
    // from the first unsent byte.
    while (sent < text.size()) {
        const ssize_t n = ::write(mWriteFd, text.data() + sent, text.size() - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

Child::~Child() {
    // A child not yet collected is killed and waited for, so that it neither outlives the test nor
    // stays behind as a zombie.
    if (mPid > 0 && !mReaped) {
        Kill();
    }
    if (mReadFd >= 0) {
        ::close(mReadFd);
    }
    if (mWriteFd >= 0) {
        ::close(mWriteFd);
    }
}

std::optional<int32_t> Child::ReadReport(int timeoutMs) {
    if (mReadFd < 0) {
        return std::nullopt;
    }
    int32_t value = 0;
    size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&value);
    // Four bytes may arrive in pieces, for example 1 and then 3, which takes got from 0 to 1 to 4.
    // The timeout applies to each poll, not to the whole report, and a report cut short by the end
    // of the pipe is dropped.
    while (got < sizeof value) {
        pollfd ready{mReadFd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, timeoutMs);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return std::nullopt;
        }
        const ssize_t n = ::read(mReadFd, bytes + got, sizeof value - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        got += static_cast<size_t>(n);
    }
    return value;
}

void Child::Kill() {
    // After the child has been collected the system may give its number to another process, so no
    // signal may be sent to it any more.
    if (mPid <= 0 || mReaped) {
        return;
    }
    ::kill(mPid, SIGKILL);
    Wait();
}

std::optional<int> Child::Wait(int timeoutMs) {
    if (mPid <= 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Once collected, the status is kept in mStatus and the loop is skipped, so a repeated call
    // gives the same answer. A second waitpid for the same child would fail.
    while (!mReaped) {
        const pid_t done = ::waitpid(mPid, &mStatus, WNOHANG);
        if (done == mPid) {
            mReaped = true;
            break;
        }
        if (done < 0 && errno != EINTR) {
            return std::nullopt;
        }
        // The clock is checked after waitpid, so even a timeout of 0 looks once. A child that
        // overruns is left running, and Wait can be called again.
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A child ended by SIGKILL (9) gives -9, and one that exits with 3 gives 3, so the sign tells
    // the two apart.
    if (WIFSIGNALED(mStatus)) {
        return -WTERMSIG(mStatus);
    }
    return WEXITSTATUS(mStatus);
}

bool Report(int32_t value) {
    // A write this small goes into a pipe whole, so a short count is simply a failure. The bytes
    // are in host order, which suits two processes on one machine.
    return ::write(Child::kReportFd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

std::string SelfPath() {
    std::error_code error;
    // This relies on Linux's /proc. If the link cannot be read, the path is empty.
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

std::optional<uid_t> UnprivilegedUid() {
    const passwd* account = ::getpwnam("nobody");
    if (account == nullptr) {
        return std::nullopt;
    }
    return account->pw_uid;
}

TempFolder::TempFolder(unsigned mode) {
    // mkdtemp replaces the six X characters in place, so the string has to be writable and is
    // copied to mPath only after success. The folder starts with mode 0700, and the requested mode
    // is set afterwards.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "stavrel-reliability-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    mPath = pattern;
    ::chmod(mPath.c_str(), static_cast<mode_t>(mode));
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Write permission back first, so that a folder made read-only by a test can be emptied.
    std::filesystem::permissions(mPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    // An entry gets its permissions back before the iterator moves on and enters it, so a locked
    // subfolder can be listed too. Errors go into the ignored code, as cleanup is best effort.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mPath, ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(mPath, ignored);
}

}  // namespace Reliability
