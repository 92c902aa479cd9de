// stavrel_bench: runs the registered figures and prints one line per figure, then a Markdown
// table of them all for the README.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QComboBox>
#include <QtGlobal>

#include "Bench.h"
#include "entries/frmQuotaEntries.h"
#include "platform/machine/Machine.h"
#include "platform/ui/FormBase.h"
#include "platform/ui/MsgBox.h"

namespace Bench {

namespace {

// Gathers figures before main starts, times them and formats what they report. The STAVREL_FIGURE
// macros fill one list during static initialisation; it is a function-local static, so it exists
// at the first registration whatever order the source files initialise in. main then filters that
// list, creates the Qt application and calls the chosen figures one after another. A figure
// typically puts up a temporary machine as the process's current one, takes medians through the
// timing helpers and returns results, which main prints at once and keeps for the closing table.
std::vector<Figure>& Registry() {
    static std::vector<Figure> figures;
    return figures;
}

// Turns the exception of Machine::CurrentShared into a null pointer, so that a temporary machine
// can be set up when there is no current one to remember.
std::shared_ptr<Machine> CurrentOrNull() {
    try {
        return Machine::CurrentShared();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

TempGeneratedMachine::TempGeneratedMachine(int32_t users, int32_t withEntries) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "stavrel-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so after this call `pattern` holds the real folder
    // name.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder for the machine file");
    }
    mDir = pattern;
    mPath = mDir + "/machine.db";
    // The clock covers both writing the machine file and opening it.
    const auto start = std::chrono::steady_clock::now();
    Machine::CreateGenerated(mPath, users, withEntries);
    mMachine = Machine::Open(mPath);
    mGenerationSeconds = SecondsSince(start);
    // Must come before SetCurrent, or the destructor would put back this machine instead of the
    // one that was current earlier.
    mPrevious = CurrentOrNull();
    Machine::SetCurrent(mMachine);
}

// Undoes the constructor in reverse: the earlier machine becomes current again, this object's
// reference is dropped, and then the folder is deleted. Objects whose lives overlap must go last
// made first, since each one restores the machine it found. The error_code overload keeps a failed
// removal from throwing out of the destructor.
TempGeneratedMachine::~TempGeneratedMachine() {
    Machine::SetCurrent(mPrevious);
    mMachine.reset();
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double MedianSeconds(const Settings& settings, const std::function<void()>& work) {
    work();  // warm-up: the page cache, the prepared statements, the allocator
    std::vector<double> times;
    // Fewer than three repetitions are raised to three, so one stray run cannot set the median.
    const int32_t runs = std::max(settings.repetitions, 3);
    for (int32_t run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(SecondsSince(start));
    }
    return Median(std::move(times));
}

// The warm-ups and timed runs alternate, and each side has its own clock start, so neither time
// includes the other's work. The two medians are taken separately and need not come from the same
// round.
Medians MedianPair(int32_t runs, const std::function<void()>& subject,
                   const std::function<void()>& baseline) {
    subject();
    baseline();
    std::vector<double> subjectTimes;
    std::vector<double> baselineTimes;
    for (int32_t run = 0; run < std::max(runs, 3); ++run) {
        auto start = std::chrono::steady_clock::now();
        subject();
        subjectTimes.push_back(SecondsSince(start));
        start = std::chrono::steady_clock::now();
        baseline();
        baselineTimes.push_back(SecondsSince(start));
    }
    return Medians{Median(std::move(subjectTimes)), Median(std::move(baselineTimes))};
}

int32_t RunsFor(const Settings& settings, int64_t items) {
    // With 5 repetitions, 1,000 items give 200, made odd as 201 runs; 10,000 give 20, so 21;
    // 100,000 give 2, so the 5 repetitions win. The inner max avoids a division by zero when there
    // are no items.
    const int64_t more = 200000 / std::max<int64_t>(items, 1);
    // The cap of 201 applies only to the count derived from the items; a larger repetitions
    // setting still wins.
    int32_t runs = std::max<int32_t>(std::max(settings.repetitions, 3),
                                     static_cast<int32_t>(std::min<int64_t>(more, 201)));
    return runs % 2 == 0 ? runs + 1 : runs;  // an odd count has a middle run
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Of three sorted values, index 1 is the middle; of four, indexes 1 and 2 are averaged, so 1,
    // 2, 3, 4 give 2.5.
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    // Nearest rank: the smallest value with at least p % of the values at or below it.
    const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
    // The clamp keeps the one-based rank within the values, even if a tiny p rounds down to 0. For
    // p = 50 and five values the rank is ceil(2.5) = 3, hence index 2.
    const std::size_t at = static_cast<std::size_t>(std::clamp(rank, 1.0, 1.0 * values.size()));
    return values[at - 1];
}

// The sizes come in ascending order, and the load figures rely on it: they take the last as the
// largest and the one before it for the growth comparison. 1,000 users give 10, 100 and 1,000; 50
// give 1, 5 and 50.
std::vector<int32_t> ScopeSizes(const Settings& settings) {
    return {std::max(settings.users / 100, 1), std::max(settings.users / 10, 1), settings.users};
}

int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0;
    int64_t resident = 0;
    if (!(statm >> size >> resident)) {
        throw std::runtime_error("cannot read /proc/self/statm");
    }
    // statm counts in pages, so the field is scaled by the page size of the running system.
    return resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

MessageRecorder::MessageRecorder() {
    // The handler holds `this`, which is why the recorder cannot be copied and must stay in place
    // until its destructor puts the earlier handler back. Nested recorders have to end in reverse
    // order.
    mPrevious = SetMsgBoxHandler([this](const std::string& text) { messages.push_back(text); });
}

MessageRecorder::~MessageRecorder() {
    SetMsgBoxHandler(std::move(mPrevious));
}

// Line breaks become spaces because a note is printed as a single line.
void MessageRecorder::MoveToNotes(Result& result) {
    for (std::string& text : messages) {
        for (char& c : text) {
            if (c == '\n' || c == '\r') {
                c = ' ';
            }
        }
        result.notes.push_back("message box: " + text);
    }
    messages.clear();
}

frmQuotaEntries& ShowEntriesWindow() {
    // A window left open by an earlier figure would only come to the front, without a load.
    FormBase::UnloadAll();
    frmQuotaEntries& window = frmQuotaEntries::Instance();
    // The drive is set before Show, since showing the window is what starts the first load.
    window.Init("c:", "c: [SYSTEM]");
    window.Show();
    QComboBox* lookIn = window.cboLookIn();
    // A missing combo box is reported as "(closed)"; any other scope is named in the error, so a
    // figure never times the wrong list.
    if (lookIn == nullptr || lookIn->currentText() != QStringLiteral("GENERATED")) {
        throw std::runtime_error(
            "the entries window did not open on the scope GENERATED but on \"" +
            (lookIn ? lookIn->currentText().toStdString() : std::string("(closed)")) + "\"");
    }
    return window;
}

// Expects a window standing on another scope, as ShowEntriesWindow leaves it: a combo box signals
// a change only when its index really changes.
void ReleaseEntriesWindowRecords(frmQuotaEntries& window, MessageRecorder& recorder) {
    QComboBox* lookIn = window.cboLookIn();
    const std::size_t before = recorder.messages.size();
    // The computer is always the look-in list's first entry.
    lookIn->setCurrentIndex(0);
    const std::shared_ptr<colUsers> users = window.Users();
    if (users && users->Count() != 0) {
        throw std::runtime_error("the entries window kept records of the computer's scope");
    }
    // Exactly one new message must have arrived. None would mean that the load succeeded or never
    // ran, and more would point to a further problem.
    if (recorder.messages.size() != before + 1) {
        throw std::runtime_error("loading the computer's own scope did not fail as expected");
    }
    // Drops just the expected message, so that it does not turn up among the notes; those recorded
    // earlier stay.
    recorder.messages.pop_back();
}

std::string ExecutableDirectory() {
    std::error_code error;
    // The link leads to the executable itself, so the result depends neither on the working
    // directory nor on how the program was called.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw std::runtime_error("cannot find the benchmark's own folder: " + error.message());
    }
    return self.parent_path().string();
}

// Wraps the single result in a one-element vector, so that main handles only groups. Such a result
// may leave its name empty, and main then shows the figure's.
bool Register(const char* name, FigureFunction function) {
    return RegisterGroup(name, [function = std::move(function)](const Settings& settings) {
        return std::vector<Result>{function(settings)};
    });
}

bool RegisterGroup(const char* name, FigureGroupFunction function) {
    Registry().push_back(Figure{name, std::move(function)});
    return true;
}

const std::vector<Figure>& Figures() {
    return Registry();
}

}  // namespace Bench

namespace {

std::string Format(const char* format, double value) {
    // `format` must take exactly one double; snprintf cuts longer text to fit the buffer.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The unit is the largest one in which the value is at least 1: 0.0015 gives "1.5 ms" and
// 0.0000025 gives "2.50 µs". Anything below a microsecond is shown in whole nanoseconds.
std::string Duration(double seconds) {
    if (seconds >= 1) {
        return Format("%.2f s", seconds);
    }
    if (seconds >= 1e-3) {
        return Format("%.1f ms", seconds * 1e3);
    }
    if (seconds >= 1e-6) {
        return Format("%.2f \xC2\xB5s", seconds * 1e6);
    }
    return Format("%.0f ns", seconds * 1e9);
}

// The size is compared by magnitude, so a negative difference gets the same unit as a positive
// one. Whole bytes are kept up to 10 KiB: 4096 stays "4096 B", while 20480 becomes "20.0 KiB".
std::string Bytes(double bytes) {
    if (std::fabs(bytes) >= 1024.0 * 1024.0) {
        return Format("%.1f MiB", bytes / (1024.0 * 1024.0));
    }
    if (std::fabs(bytes) >= 10 * 1024.0) {
        return Format("%.1f KiB", bytes / 1024.0);
    }
    return Format("%.0f B", bytes);
}

std::string Value(double value, Bench::Unit unit) {
    return unit == Bench::Unit::kBytes ? Bytes(value) : Duration(value);
}

std::string Ratio(double ratio) {
    // One decimal below ten, none from there on: 3.46 prints as 3.5× and 12.3 as 12×. The escapes
    // are the UTF-8 bytes of the multiplication sign.
    return Format(ratio >= 10 ? "%.0f\xC3\x97" : "%.1f\xC3\x97", ratio);
}

struct Row {
    std::string name;
    Bench::Result result;
};

std::string SubjectText(const Bench::Result& result) {
    std::string text = Value(result.seconds, result.unit);
    // Half a second for 100,000 accounts reads "500.0 ms (5.00 µs per account)"; the total and the
    // share pick their units separately.
    if (result.items > 0) {
        text += " (" + Value(result.seconds / static_cast<double>(result.items), result.unit) +
                " per " + result.itemName + ")";
    }
    if (!result.subjectDetail.empty()) {
        text += ", " + result.subjectDetail;
    }
    return text;
}

std::string BaselineText(const Bench::Result& result) {
    std::string text = Value(result.baselineSeconds, result.unit);
    if (!result.baselineDetail.empty()) {
        text += ", " + result.baselineDetail;
    }
    return text;
}

double RatioOf(const Bench::Result& result) {
    // Gives 0 instead of dividing by a baseline that is not positive.
    return result.baselineSeconds > 0 ? result.seconds / result.baselineSeconds : 0;
}

// A target that is not set counts as met, so only those given decide; when both are given, both
// must hold. Hitting the limit exactly is enough.
bool TargetMet(const Bench::Result& result) {
    const bool ratioMet = !result.targetRatio || RatioOf(result) <= *result.targetRatio;
    const bool valueMet = !result.targetValue || result.seconds <= *result.targetValue;
    return ratioMet && valueMet;
}

std::string TargetText(const Bench::Result& result) {
    if (!result.targetRatio && !result.targetValue) {
        return "\xE2\x80\x94";  // an em dash: no target
    }
    std::string text;
    if (result.targetValue) {
        text += "\xE2\x89\xA4 " + Value(*result.targetValue, result.unit);
    }
    if (result.targetRatio) {
        // The std::string is needed because two character pointers cannot be added. With both
        // targets the text reads like "≤ 50.0 ms and ≤ 4× (met)".
        text += (text.empty() ? "" : " and ") + std::string("\xE2\x89\xA4 ") +
                Format("%g", *result.targetRatio) + "\xC3\x97";
    }
    return text + (TargetMet(result) ? " (met)" : " (missed)");
}

void PrintLine(const Row& row) {
    const auto& r = row.result;
    std::cout << row.name << ": " << SubjectText(r);
    if (!r.subject.empty()) {
        std::cout << " for " << r.subject;
    }
    std::cout << "; baseline " << BaselineText(r);
    if (!r.baseline.empty()) {
        std::cout << " (" << r.baseline << ")";
    }
    std::cout << "; ratio " << Ratio(RatioOf(r));
    if (r.targetRatio || r.targetValue) {
        std::cout << "; target " << TargetText(r);
    }
    std::cout << "\n";
    for (const auto& note : r.notes) {
        std::cout << "  note: " << note << "\n";
    }
    // Flushed per figure, so that finished lines show while a slow one is still running.
    std::cout << std::flush;
}

void PrintTable(const std::vector<Row>& rows, const Bench::Settings& settings) {
    std::cout << "\n| Figure (--users " << settings.users << ") | Subject | Baseline | Ratio | "
              << "Target |\n|---|---|---|---|---|\n";
    for (const auto& row : rows) {
        std::cout << "| " << row.name << " | " << SubjectText(row.result) << " | "
                  << BaselineText(row.result) << " | " << Ratio(RatioOf(row.result)) << " | "
                  << TargetText(row.result) << " |\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    Bench::Settings settings;
    std::string filter;
    bool quick = false;
    bool list = false;
    CLI::App app(
        "Measures Stavrel's figures, each against its baseline in the same run, and "
        "prints one line per figure and a Markdown table.",
        "stavrel_bench");
    app.add_option("--filter", filter, "Run only the figures whose name contains this text");
    app.add_option("--users", settings.users, "Accounts in the generated scope")
        ->check(CLI::Range(1, 10'000'000))
        ->capture_default_str();
    app.add_option("--repetitions", settings.repetitions,
                   "Timed runs per measurement, after one warm-up (the median is shown)")
        ->check(CLI::Range(3, 1000))
        ->capture_default_str();
    app.add_flag("--quick", quick, "1,000 users and 3 runs: a smoke run for CI");
    app.add_flag("--list", list, "List the figures and stop");
    app.footer("Exit status: 0 done, 1 a figure failed, 2 bad command line or nothing matched.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // A request for help also arrives as a ParseError, with status 0; the library's other
        // codes are folded into 2.
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }
    if (quick) {
        // Options given explicitly win over --quick, so `--quick --users 5000` keeps 5,000 users
        // and only lowers the repetitions.
        if (app.count("--users") == 0) {
            settings.users = 1000;
        }
        if (app.count("--repetitions") == 0) {
            settings.repetitions = 3;
        }
    }

    // The pointers lead into the registry's vector, so nothing may register a figure once the
    // selection is made.
    std::vector<const Bench::Figure*> selected;
    for (const auto& figure : Bench::Figures()) {
        if (figure.name.find(filter) != std::string::npos) {
            selected.push_back(&figure);
        }
    }
    // Comes before the check for an empty selection and before Qt starts: listing needs no
    // application, and a filter that matches nothing still ends with 0.
    if (list) {
        for (const auto* figure : selected) {
            std::cout << figure->name << "\n";
        }
        return 0;
    }
    if (selected.empty()) {
        std::cerr << "stavrel_bench: no figure's name contains \"" << filter << "\"\n";
        return 2;
    }

    std::cout << "stavrel_bench: " << settings.users << " users, median of " << settings.repetitions
              << " runs after a warm-up\n";
    // The figures that drive the program's windows need an application; without a display
    // they draw offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Must be set before the QApplication is built, which picks its platform plugin then. A
        // value already in the environment is kept.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt sees only the program name, not the benchmark's options. It keeps references to both
    // variables, so they must outlive `application`.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);

    std::vector<Row> rows;
    int status = 0;
    for (const auto* figure : selected) {
        try {
            for (Bench::Result& result : figure->function(settings)) {
                // Copied before the result is moved into the row on the next statement.
                std::string name = result.name.empty() ? figure->name : result.name;
                rows.push_back(Row{std::move(name), std::move(result)});
                PrintLine(rows.back());
            }
        } catch (const std::exception& error) {
            std::cerr << "stavrel_bench: " << figure->name << " failed: " << error.what() << "\n";
            // A failing figure marks the exit status, but the remaining ones still run and the
            // table still shows the rows collected.
            status = 1;
        }
        // No window of one figure stays for the next.
        FormBase::UnloadAll();
    }
    PrintTable(rows, settings);
    return status;
}
