// The program's start on the demo machine: from the process's start until its main window has
// been shown. Against a minimal Qt program that shows one empty window, run the same way in
// the same run.
//
// Both are run with the program's hook for headless runs, STAVREL_QUIT_AFTER_MS=0: every
// window is closed at the first turn of the event loop, which comes once the window has been
// shown, and the process then ends. The time from the spawn to the end of the process thus
// holds the start, the showing of the window and a short exit, alike for both.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bench.h"
#include "platform/machine/Machine.h"

extern char** environ;

namespace {

// A temporary folder that goes with the object.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "stavrel-bench-start-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        mPath = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// This process's environment with `overrides` ("NAME=value") put in place of their names.
std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& override : overrides) {
            replaced = replaced || override.substr(0, override.find('=')) == name;
        }
        if (!replaced) {
            result.push_back(text);
        }
    }
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

// Runs `program` to its end with `environment`, its output into `log`; the wall-clock seconds
// from the spawn to its end. Throws when it cannot be run or does not end with status 0.
double RunOnce(const std::string& program, const std::vector<std::string>& environment,
               const std::string& log) {
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot run " + program + ": " + std::strerror(spawned));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("cannot wait for " + program + ": " + std::strerror(errno));
        }
    }
    const double seconds = Bench::SecondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream output(log);
        std::stringstream text;
        text << output.rdbuf();
        throw std::runtime_error(program + " did not end with status 0: " + text.str());
    }
    return seconds;
}

Bench::Result StartupFigure(const Bench::Settings& settings) {
    const std::string folder = Bench::ExecutableDirectory();
    const std::string program = folder + "/stavrel";
    const std::string baselineProgram = folder + "/stavrel_startup_baseline";
    for (const std::string& path : {program, baselineProgram}) {
        if (access(path.c_str(), X_OK) != 0) {
            throw std::runtime_error(path +
                                     " is missing: build the target stavrel_bench, which "
                                     "builds it too");
        }
    }

    TempFolder temp;
    const std::string machine = temp.path() + "/demo.db";
    Machine::CreateDemo(machine);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::vector<std::string> environment = Environment({
        "STAVREL_MACHINE=" + machine,
        "STAVREL_QUIT_AFTER_MS=0",
        std::string("QT_QPA_PLATFORM=") + (platform != nullptr ? platform : "offscreen"),
    });
    const std::string log = temp.path() + "/output.txt";

    // One untimed start of each, then the two in turn, so that both meet the same state of
    // the machine (page cache, CPU frequency).
    RunOnce(baselineProgram, environment, log);
    RunOnce(program, environment, log);
    std::vector<double> times;
    std::vector<double> baselineTimes;
    // A start takes some tens of milliseconds and meets whatever else the machine does at that
    // moment: more runs than the default keep the medians steady.
    const int32_t runs = std::max(settings.repetitions, 21);
    for (int32_t run = 0; run < runs; ++run) {
        baselineTimes.push_back(RunOnce(baselineProgram, environment, log));
        times.push_back(RunOnce(program, environment, log));
    }

    Bench::Result result;
    result.name = "start-up";
    result.subject =
        "stavrel on the demo machine, from the spawn until the main window was "
        "shown (and the process ended)";
    result.baseline = "a minimal Qt program showing an empty window, run the same way";
    result.seconds = Bench::Median(times);
    result.baselineSeconds = Bench::Median(baselineTimes);
    result.targetRatio = 1.5;
    return result;
}

}  // namespace

STAVREL_FIGURE("start-up", StartupFigure)
