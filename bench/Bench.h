#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Machine;
class frmQuotaEntries;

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

// The unit of a figure's two values.
enum class Unit {
    kSeconds,  // printed as s, ms, µs or ns
    kBytes,    // printed as B, KiB or MiB
};

// The medians of a subject and its baseline, run in turn (subject, baseline, subject, ...)
// `runs` times each after one warm-up of each, so that both meet the same state of the
// machine: a change of the processor's speed or of the other load on it shows in both.
struct Medians {
    double subject = 0;
    double baseline = 0;
};
Medians MedianPair(int32_t runs, const std::function<void()>& subject,
                   const std::function<void()>& baseline);
// The timed runs for work on `items` items: settings.repetitions, and more for small work
// (at least about 200,000 items in all, at most 201 runs), whose times scatter more.
int32_t RunsFor(const Settings& settings, int64_t items);

// What a figure reports. Times in seconds (bytes when `unit` is kBytes); the printer picks the
// unit.
struct Result {
    // When not empty, the name shown for this result instead of the figure's: a figure that
    // gives several results (one per scope size, say) names each.
    std::string name;
    std::string subject;  // a few words on what was timed, such as "100000 look-ups"
    double seconds = 0;   // the subject's median
    double baselineSeconds = 0;
    std::string baseline;               // what the baseline is, such as "one joined query"
    int64_t items = 0;                  // when non-zero, the per-item time is shown too
    std::string itemName;               // "account"
    std::optional<double> targetRatio;  // the subject may take at most this many baselines
    // The subject may be at most this much (in `unit`), besides any target ratio.
    std::optional<double> targetValue;
    Unit unit = Unit::kSeconds;
    // Shown after the subject's and the baseline's values, such as "p99 1.2 ms".
    std::string subjectDetail;
    std::string baselineDetail;
    std::vector<std::string> notes;  // checks that did not hold, shown under the line
};

using FigureFunction = std::function<Result(const Settings&)>;
// A figure that gives several results, each with its own name (Result::name).
using FigureGroupFunction = std::function<std::vector<Result>(const Settings&)>;

// Register a figure at start-up; they give true so that they can initialise a static.
bool Register(const char* name, FigureFunction function);
bool RegisterGroup(const char* name, FigureGroupFunction function);

struct Figure {
    std::string name;
    FigureGroupFunction function;
};
// The registered figures in registration order (file order within a file).
const std::vector<Figure>& Figures();

// --- helpers shared by the figures ---------------------------------------------------------

// The three scope sizes of the figures that show how a cost grows: a hundredth, a tenth and
// all of `settings.users` (1,000, 10,000 and 100,000 by default), each at least 1.
std::vector<int32_t> ScopeSizes(const Settings& settings);

// The median of `values` (not empty); `values` is reordered.
double Median(std::vector<double> values);
// The p-th percentile (0 < p <= 100, nearest rank) of `values` (not empty); reordered.
double Percentile(std::vector<double> values, double p);

// Seconds of the steady clock since `start`.
double SecondsSince(std::chrono::steady_clock::time_point start);

// Resident memory of this process in bytes, from /proc/self/statm (its second field).
int64_t ResidentBytes();

// Replaces the program's message box while it lives: every message is kept (and the box
// "closed" at once), so that a figure driving a window never blocks on a dialog.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<std::string> messages;
    // The messages as notes of a result ("message box: ..."), then forgets them.
    void MoveToNotes(Result& result);

private:
    std::function<void(const std::string&)> mPrevious;
};

// The program's quota entries window for drive c: of the current (generated) machine, shown
// (offscreen) and loaded once with its default scope, GENERATED; every window open before is
// unloaded first. Throws std::runtime_error
// when the window does not come up on that scope.
frmQuotaEntries& ShowEntriesWindow();
// Makes the entries window let go of its records: it loads the computer's own scope, which a
// generated machine does not have, so that the load fails (its message goes to `recorder`,
// and is checked) and the window keeps an empty collection. The window stays open.
void ReleaseEntriesWindowRecords(frmQuotaEntries& window, MessageRecorder& recorder);

// The folder of the running benchmark executable (where the program and the start-up
// baseline are built too).
std::string ExecutableDirectory();

}  // namespace Bench

#define STAVREL_FIGURE_CONCAT_(a, b) a##b
#define STAVREL_FIGURE_CONCAT(a, b) STAVREL_FIGURE_CONCAT_(a, b)
// STAVREL_FIGURE("per-account look-up", LookupFigure): LookupFigure is a
// Bench::Result(const Bench::Settings&) function. STAVREL_FIGURE_GROUP("load", LoadFigures):
// a std::vector<Bench::Result>(const Bench::Settings&) function.
#define STAVREL_FIGURE(name, function)                                                         \
    namespace {                                                                                \
    [[maybe_unused]] const bool STAVREL_FIGURE_CONCAT(gFigure,                                 \
                                                      __LINE__) = ::Bench::Register(name,      \
                                                                                    function); \
    }
#define STAVREL_FIGURE_GROUP(name, function)                                    \
    namespace {                                                                 \
    [[maybe_unused]] const bool STAVREL_FIGURE_CONCAT(gFigureGroup, __LINE__) = \
        ::Bench::RegisterGroup(name, function);                                 \
    }
