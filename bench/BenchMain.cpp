// stavrel_bench: runs the registered figures and prints one line per figure, then a Markdown
// table of them all for the README.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "Bench.h"
#include "platform/machine/Machine.h"

namespace Bench {

namespace {

std::vector<Figure>& Registry() {
    static std::vector<Figure> figures;
    return figures;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder for the machine file");
    }
    mDir = pattern;
    mPath = mDir + "/machine.db";
    const auto start = std::chrono::steady_clock::now();
    Machine::CreateGenerated(mPath, users, withEntries);
    mMachine = Machine::Open(mPath);
    mGenerationSeconds = SecondsSince(start);
    mPrevious = CurrentOrNull();
    Machine::SetCurrent(mMachine);
}

TempGeneratedMachine::~TempGeneratedMachine() {
    Machine::SetCurrent(mPrevious);
    mMachine.reset();
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
}

double MedianSeconds(const Settings& settings, const std::function<void()>& work) {
    work();  // warm-up: the page cache, the prepared statements, the allocator
    std::vector<double> times;
    const int32_t runs = std::max(settings.repetitions, 3);
    for (int32_t run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(SecondsSince(start));
    }
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

bool Register(const char* name, FigureFunction function) {
    Registry().push_back(Figure{name, std::move(function)});
    return true;
}

const std::vector<Figure>& Figures() {
    return Registry();
}

}  // namespace Bench

namespace {

std::string Format(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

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

std::string Ratio(double ratio) {
    return Format(ratio >= 10 ? "%.0f\xC3\x97" : "%.1f\xC3\x97", ratio);
}

struct Row {
    std::string name;
    Bench::Result result;
};

std::string SubjectText(const Bench::Result& result) {
    std::string text = Duration(result.seconds);
    if (result.items > 0) {
        text += " (" + Duration(result.seconds / static_cast<double>(result.items)) + " per " +
                result.itemName + ")";
    }
    return text;
}

std::string TargetText(const Bench::Result& result, double ratio) {
    if (!result.targetRatio) {
        return "\xE2\x80\x94";  // an em dash: no target
    }
    return "\xE2\x89\xA4 " + Format("%g", *result.targetRatio) + "\xC3\x97 " +
           (ratio <= *result.targetRatio ? "(met)" : "(missed)");
}

double RatioOf(const Bench::Result& result) {
    return result.baselineSeconds > 0 ? result.seconds / result.baselineSeconds : 0;
}

void PrintLine(const Row& row) {
    const auto& r = row.result;
    const double ratio = RatioOf(r);
    std::cout << row.name << ": " << SubjectText(r);
    if (!r.subject.empty()) {
        std::cout << " for " << r.subject;
    }
    std::cout << "; baseline " << Duration(r.baselineSeconds);
    if (!r.baseline.empty()) {
        std::cout << " (" << r.baseline << ")";
    }
    std::cout << "; ratio " << Ratio(ratio);
    if (r.targetRatio) {
        std::cout << "; target " << TargetText(r, ratio);
    }
    std::cout << "\n";
    for (const auto& note : r.notes) {
        std::cout << "  note: " << note << "\n";
    }
    std::cout << std::flush;
}

void PrintTable(const std::vector<Row>& rows, const Bench::Settings& settings) {
    std::cout << "\n| Figure (" << settings.users << " users) | Subject | Baseline | Ratio | "
              << "Target |\n|---|---|---|---|---|\n";
    for (const auto& row : rows) {
        const double ratio = RatioOf(row.result);
        std::cout << "| " << row.name << " | " << SubjectText(row.result) << " | "
                  << Duration(row.result.baselineSeconds) << " | " << Ratio(ratio) << " | "
                  << TargetText(row.result, ratio) << " |\n";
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
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }
    if (quick) {
        if (app.count("--users") == 0) {
            settings.users = 1000;
        }
        if (app.count("--repetitions") == 0) {
            settings.repetitions = 3;
        }
    }

    std::vector<const Bench::Figure*> selected;
    for (const auto& figure : Bench::Figures()) {
        if (figure.name.find(filter) != std::string::npos) {
            selected.push_back(&figure);
        }
    }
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
    std::vector<Row> rows;
    int status = 0;
    for (const auto* figure : selected) {
        try {
            rows.push_back(Row{figure->name, figure->function(settings)});
            PrintLine(rows.back());
        } catch (const std::exception& error) {
            std::cerr << "stavrel_bench: " << figure->name << " failed: " << error.what() << "\n";
            status = 1;
        }
    }
    PrintTable(rows, settings);
    return status;
}
