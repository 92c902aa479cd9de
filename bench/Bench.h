#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Machine;

// A tiny registry of figures. Each bench/*.cpp registers its figures with STAVREL_FIGURE; the
// main runs the ones the command line selects. A figure measures its subject and its baseline
// in the same run, each as the median of several timed runs after one untimed warm-up, on a
// machine file of its own whose generation is not timed.
namespace Bench {

// What the command line asked for.
struct Settings {
    int32_t users = 100000;   // accounts in the generated scope
    int32_t repetitions = 5;  // timed runs per measurement (at least 3), after one warm-up
};

// A generated machine in a temporary folder, the process's machine while it lives; the
// folder goes with it.
class TempGeneratedMachine {
public:
    TempGeneratedMachine(int32_t users, int32_t withEntries);
    ~TempGeneratedMachine();
    TempGeneratedMachine(const TempGeneratedMachine&) = delete;
    TempGeneratedMachine& operator=(const TempGeneratedMachine&) = delete;

    Machine& machine() { return *mMachine; }
    const std::string& path() const { return mPath; }
    double generationSeconds() const { return mGenerationSeconds; }

private:
    std::string mDir;
    std::string mPath;
    std::shared_ptr<Machine> mMachine;
    std::shared_ptr<Machine> mPrevious;
    double mGenerationSeconds = 0;
};

// The median wall-clock seconds of `settings.repetitions` runs of `work`, after one warm-up
// run that is not counted. Every run must do the same work.
double MedianSeconds(const Settings& settings, const std::function<void()>& work);

// What a figure reports. Times in seconds; the printer picks the unit.
struct Result {
    std::string subject;  // a few words on what was timed, such as "100000 look-ups"
    double seconds = 0;   // the subject's median
    double baselineSeconds = 0;
    std::string baseline;               // what the baseline is, such as "one joined query"
    int64_t items = 0;                  // when non-zero, the per-item time is shown too
    std::string itemName;               // "account"
    std::optional<double> targetRatio;  // the subject may take at most this many baselines
    std::vector<std::string> notes;     // checks that did not hold, shown under the line
};

using FigureFunction = std::function<Result(const Settings&)>;

// Registers a figure at start-up; gives true so that it can initialise a static.
bool Register(const char* name, FigureFunction function);

struct Figure {
    std::string name;
    FigureFunction function;
};
// The registered figures in registration order (file order within a file).
const std::vector<Figure>& Figures();

}  // namespace Bench

#define STAVREL_FIGURE_CONCAT_(a, b) a##b
#define STAVREL_FIGURE_CONCAT(a, b) STAVREL_FIGURE_CONCAT_(a, b)
// STAVREL_FIGURE("per-account look-up", LookupFigure): LookupFigure is a
// Bench::Result(const Bench::Settings&) function.
#define STAVREL_FIGURE(name, function)                                                         \
    namespace {                                                                                \
    [[maybe_unused]] const bool STAVREL_FIGURE_CONCAT(gFigure,                                 \
                                                      __LINE__) = ::Bench::Register(name,      \
                                                                                    function); \
    }
