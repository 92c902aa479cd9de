// A writer killed with SIGKILL at random moments: the machine file stays sound and keeps every
// write that was reported done. The writer is a child process that writes quota limits and
// defaults through the quota component, one put at a time, and reports each put to the test
// through a pipe once the put has returned.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/Machine.h"
#include "platform/quota/DiskQuotaControl.h"
#include "reliability/ReliabilityHelpers.h"
#include "testing/TempMachine.h"

namespace {

using Reliability::Child;

constexpr double kMB = 1048576.0;
// The writer stops by itself after this many puts; it is killed after at most 200 reported
// ones, so this only bounds a writer whose parent fell behind in reading its reports.
constexpr int32_t kMaxWrites = 5000;
constexpr const char* kAliceSid = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr const char* kBobSid = "S-1-5-21-1004336348-1177238915-682003330-1002";
constexpr const char* kJudySid = "S-1-5-21-2127521184-1604012920-1887927527-1101";

// The writes of one writer, in order: write i sets one value of drive c: to a figure that
// depends on i and on the round, so that no two writes of a run give the same figure.
struct PlannedWrite {
    std::string key;  // "default.limit", "default.threshold", "<sid>.limit", "<sid>.threshold"
    double bytes = 0;
};

PlannedWrite Plan(int32_t round, int32_t i) {
    static const char* const kSids[] = {kAliceSid, kBobSid, kJudySid};
    const double bytes = (round * 1000.0 + i + 1) * kMB;
    switch (i % 4) {
        case 0:
            return {"default.limit", bytes};
        case 1:
            return {"default.threshold", bytes};
        case 2:
            return {std::string(kSids[(i / 4) % 3]) + ".limit", bytes};
        default:
            return {std::string(kSids[(i / 4) % 3]) + ".threshold", bytes};
    }
}

// The figures of drive c: that the writes touch, as the file holds them.
std::map<std::string, double> ReadFigures(Machine& machine) {
    std::map<std::string, double> figures;
    const VolumeInfo volume = machine.Volume("c");
    figures["default.limit"] = volume.defaultLimit;
    figures["default.threshold"] = volume.defaultThreshold;
    for (const char* sid : {kAliceSid, kBobSid, kJudySid}) {
        const std::optional<QuotaEntry> entry = machine.FindEntryBySid("c", sid);
        figures[std::string(sid) + ".limit"] = entry ? entry->limit : -2;
        figures[std::string(sid) + ".threshold"] = entry ? entry->threshold : -2;
    }
    return figures;
}

// One put of the plan through the quota component, on a fresh control as the windows use.
void Apply(const PlannedWrite& write) {
    const std::shared_ptr<DiskQuotaControl> control = DiskQuotaControl::Create();
    control->Initialize("C:\\", true);
    if (write.key == "default.limit") {
        control->SetDefaultQuotaLimit(write.bytes);
    } else if (write.key == "default.threshold") {
        control->SetDefaultQuotaThreshold(write.bytes);
    } else {
        const size_t dot = write.key.find('.');
        const std::shared_ptr<DIDiskQuotaUser> user = control->FindUser(write.key.substr(0, dot));
        if (write.key.substr(dot + 1) == "limit") {
            user->SetQuotaLimit(write.bytes);
        } else {
            user->SetQuotaThreshold(write.bytes);
        }
    }
}

// The writer: this executable started again with these variables names the file and the
// round, and runs only the test below, which then writes the plan and reports each put done.
constexpr const char* kWriterFile = "STAVREL_CRASH_WRITER_FILE";
constexpr const char* kWriterRound = "STAVREL_CRASH_WRITER_ROUND";
constexpr const char* kWriterTest = "CrashSafety.WriterReportsEachPutOnceItIsDone";

uint64_t Seed() {
    if (const char* given = std::getenv("STAVREL_CRASH_SEED")) {
        return std::strtoull(given, nullptr, 10);
    }
    return std::random_device{}();
}

// In a run of its own (the variables set) it is the writer of the test below; in the suite it
// checks that the writer's plan reaches the file put by put.
TEST(CrashSafety, WriterReportsEachPutOnceItIsDone) {
    if (const char* file = std::getenv(kWriterFile)) {
        Machine::SetCurrent(Machine::Open(file));
        const int32_t round =
            static_cast<int32_t>(std::strtol(std::getenv(kWriterRound), nullptr, 10));
        for (int32_t i = 0; i < kMaxWrites; ++i) {
            Apply(Plan(round, i));
            ASSERT_TRUE(Reliability::Report(i));
        }
        return;
    }
    TempMachine machine;
    for (int32_t i = 0; i < 12; ++i) {
        const PlannedWrite write = Plan(7, i);
        Apply(write);
        const std::shared_ptr<Machine> other = Machine::Open(machine.path());
        EXPECT_EQ(ReadFigures(*other)[write.key], write.bytes) << write.key;
    }
}

TEST(CrashSafety, KilledWriterLeavesASoundFileWithEveryReportedWrite) {
    TempMachine machine;
    const uint64_t seed = Seed();
    SCOPED_TRACE("STAVREL_CRASH_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);

    constexpr int32_t kRounds = 10;
    int32_t totalReported = 0;
    for (int32_t round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::map<std::string, double> model = ReadFigures(machine.machine());
        const nlohmann::json untouched = Reliability::StoredState(machine.machine());

        // Killed after a random number of reported writes and a random moment after that,
        // which lands anywhere in the next put: before, inside or after its commit.
        const int32_t killAfter = std::uniform_int_distribution<int32_t>(0, 200)(random);
        const int delayMicroseconds = std::uniform_int_distribution<int>(0, 3000)(random);
        const std::string& path = machine.path();
        Child writer(Reliability::SelfPath(), {std::string("--gtest_filter=") + kWriterTest},
                     {std::string(kWriterFile) + "=" + path,
                      std::string(kWriterRound) + "=" + std::to_string(round)});
        ASSERT_TRUE(writer.Started());

        int32_t reported = 0;
        while (reported < killAfter) {
            const std::optional<int32_t> done = writer.ReadReport();
            ASSERT_TRUE(done.has_value()) << "the writer stopped: " << writer.Wait().value_or(-99);
            ASSERT_EQ(*done, reported);
            ++reported;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
        writer.Kill();
        // Reports already in the pipe are writes done too.
        while (const std::optional<int32_t> done = writer.ReadReport(0)) {
            ASSERT_EQ(*done, reported);
            ++reported;
        }
        ASSERT_LT(reported, kMaxWrites) << "the writer ended before it was killed";
        totalReported += reported;

        EXPECT_EQ(Reliability::IntegrityCheck(machine.path()), "ok");

        // Every reported write is in the file; the one under way when the writer died may or
        // may not be, but never half of it.
        for (int32_t i = 0; i < reported; ++i) {
            const PlannedWrite write = Plan(round, i);
            model[write.key] = write.bytes;
        }
        std::map<std::string, double> withNext = model;
        const PlannedWrite next = Plan(round, reported);
        withNext[next.key] = next.bytes;

        const std::shared_ptr<Machine> reopened = Machine::Open(machine.path());
        const std::map<std::string, double> stored = ReadFigures(*reopened);
        EXPECT_TRUE(stored == model || stored == withNext)
            << "after " << reported << " reported writes the file holds "
            << nlohmann::json(stored).dump() << ", expected " << nlohmann::json(model).dump();
        // The connection that was open all along sees the same.
        EXPECT_EQ(ReadFigures(machine.machine()), stored);

        // Nothing else changed: the rest of the machine is as it was.
        nlohmann::json now = Reliability::StoredState(*reopened);
        nlohmann::json before = untouched;
        for (nlohmann::json* state : {&now, &before}) {
            for (nlohmann::json& drive : (*state)["drives"]) {
                if (drive["letter"] == "c") {
                    drive["volume"].erase("defaultLimit");
                    drive["volume"].erase("defaultThreshold");
                    for (nlohmann::json& entry : drive["volume"]["entries"]) {
                        entry.erase("limit");
                        entry.erase("threshold");
                    }
                }
            }
        }
        EXPECT_EQ(Reliability::StateDifference(before, now), "");
    }
    RecordProperty("reported_writes", totalReported);
}

}  // namespace
