// The writes of the program, each of a value the volume does not hold yet: an account's
// limit and warning level through clsModifyUser::ModUser, and the volume's defaults through
// the main window's "Set New Defaults". Each write is timed on its own; the median and the
// 99th percentile are shown. Against the floor of a durable write on the same file system: 4
// KiB written over the start of a file and made durable with fdatasync, timed between the
// program's writes so that both meet the disk in the same state.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include "Bench.h"
#include "edit/clsModifyUser.h"
#include "main/frmQuota.h"
#include "platform/machine/Machine.h"
#include "platform/runtime/Variant.h"
#include "users/clsUsers.h"

namespace {

constexpr int kWrites = 300;
constexpr double kMB = 1024.0 * 1024.0;

// A 4 KiB block written in place and made durable, in a file beside the machine file.
class DurableBlock {
public:
    explicit DurableBlock(const std::string& path) : mPath(path) {
        mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (mFd < 0) {
            throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
        }
        Write();  // the file's block exists before the first timed write
    }
    ~DurableBlock() {
        ::close(mFd);
        ::unlink(mPath.c_str());
    }
    DurableBlock(const DurableBlock&) = delete;
    DurableBlock& operator=(const DurableBlock&) = delete;

    void Write() {
        ++mBlock[0];
        if (::pwrite(mFd, mBlock, sizeof mBlock, 0) != static_cast<ssize_t>(sizeof mBlock) ||
            ::fdatasync(mFd) != 0) {
            throw std::runtime_error("cannot write " + mPath + ": " + std::strerror(errno));
        }
    }

private:
    std::string mPath;
    int mFd = -1;
    unsigned char mBlock[4096] = {};
};

struct Timings {
    std::vector<double> subject;
    std::vector<double> baseline;
};

double TimeOnce(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return Bench::SecondsSince(start);
}

// `write(i)` writes the i-th distinct value; one write of each kind first, untimed.
Timings TimeWrites(DurableBlock& block, const std::function<void(int)>& write) {
    write(-1);
    block.Write();
    Timings timings;
    for (int i = 0; i < kWrites; ++i) {
        timings.baseline.push_back(TimeOnce([&block] { block.Write(); }));
        timings.subject.push_back(TimeOnce([&write, i] { write(i); }));
    }
    return timings;
}

std::string P99(const std::vector<double>& times) {
    const double p99 = Bench::Percentile(times, 99);
    char text[32];
    std::snprintf(text, sizeof text, "p99 %.2f ms", p99 * 1e3);
    return text;
}

Bench::Result ResultOf(const Timings& timings) {
    Bench::Result result;
    result.baseline = "4 KiB pwrite and fdatasync on the machine file's file system";
    result.seconds = Bench::Median(timings.subject);
    result.baselineSeconds = Bench::Median(timings.baseline);
    result.subjectDetail = P99(timings.subject);
    result.baselineDetail = P99(timings.baseline);
    result.targetRatio = 3.0;
    return result;
}

Bench::Result ModUserFigure(Machine& machine, DurableBlock& block) {
    // An account with an entry: each write finds it and puts its limit, then its warning
    // level, each put its own durable transaction.
    const std::vector<QuotaEntry> entries = machine.Entries("c");
    if (entries.empty()) {
        throw std::runtime_error("the generated machine has no quota entry");
    }
    const std::string logonName = entries.front().logonName;
    clsUsers record;
    record.Init(Variant(), logonName.substr(logonName.find('\\') + 1), std::string(), "GENERATED",
                logonName, "OK", 0, 0, 0, 0, 0, "USR_1", 0);

    int failures = 0;
    const Timings timings = TimeWrites(block, [&record, &failures](int i) {
        record.SetQuotaLimit(1000 + i);
        record.SetWarningLevel(900 + i);
        clsModifyUser modify;
        if (!modify.ModUser("c:", record).Written) {
            ++failures;
        }
    });

    Bench::Result result = ResultOf(timings);
    result.name = "write, clsModifyUser::ModUser";
    result.subject =
        std::to_string(kWrites) + " writes of one account's limit and level (" + logonName + ")";
    if (failures != 0) {
        result.notes.push_back(std::to_string(failures) + " writes were not written");
    }
    const std::optional<QuotaEntry> written = machine.FindEntryByLogon("c", logonName);
    if (!written || written->limit != (1000 + kWrites - 1) * kMB ||
        written->threshold != (900 + kWrites - 1) * kMB) {
        result.notes.push_back("the volume does not hold the last figures written");
    }
    return result;
}

Bench::Result SetNewDefaultsFigure(Machine& machine, DurableBlock& block) {
    Bench::MessageRecorder recorder;
    frmQuota& window = frmQuota::Instance();
    window.Show();
    if (window.cmdSetNewDefaults == nullptr || !window.txtQuotaLimit->isEnabled()) {
        throw std::runtime_error("the main window did not open on the NTFS volume c:");
    }

    // Every press writes the six defaults (a new limit and threshold among them) and loads the
    // drive again, as the button does.
    const Timings timings = TimeWrites(block, [&window](int i) {
        window.txtQuotaLimit->setText(QString::number(500 + i));
        window.txtQuotaThreshold->setText(QString::number(400 + i));
        window.cmdSetNewDefaults->click();
    });

    Bench::Result result = ResultOf(timings);
    result.name = "write, Set New Defaults";
    result.subject = std::to_string(kWrites) +
                     " presses of cmdSetNewDefaults with a new limit and threshold on c:";
    const VolumeInfo volume = machine.Volume("c");
    if (volume.defaultLimit != (500 + kWrites - 1) * kMB ||
        volume.defaultThreshold != (400 + kWrites - 1) * kMB) {
        result.notes.push_back("the volume does not hold the last defaults written");
    }
    recorder.MoveToNotes(result);
    window.Unload();
    return result;
}

std::vector<Bench::Result> WriteFigures(const Bench::Settings& settings) {
    Bench::TempGeneratedMachine generated(settings.users, settings.users / 2);
    const std::string blockPath = generated.path() + ".fdatasync-baseline";
    DurableBlock block(blockPath);
    std::vector<Bench::Result> results;
    results.push_back(ModUserFigure(generated.machine(), block));
    results.push_back(SetNewDefaultsFigure(generated.machine(), block));
    return results;
}

}  // namespace

STAVREL_FIGURE_GROUP("write", WriteFigures)
