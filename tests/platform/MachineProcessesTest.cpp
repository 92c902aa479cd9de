// Two processes on one machine file: writes that wait instead of failing, and what each sees.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/PlatformTestSupport.h"
#include "platform/machine/Machine.h"
#include "platform/quota/DiskQuotaControl.h"

using namespace platform_test;

namespace {

// Opens the file as the process's machine for the scope (the previous one restored after).
class CurrentMachine {
public:
    explicit CurrentMachine(const std::string& path)
        : mPrevious(Machine::CurrentSharedOrNull()), mMachine(Machine::Open(path)) {
        Machine::SetCurrent(mMachine);
    }
    ~CurrentMachine() { Machine::SetCurrent(mPrevious); }
    CurrentMachine(const CurrentMachine&) = delete;
    CurrentMachine& operator=(const CurrentMachine&) = delete;
    Machine& operator*() { return *mMachine; }
    Machine* operator->() { return mMachine.get(); }

private:
    std::shared_ptr<Machine> mPrevious;
    std::shared_ptr<Machine> mMachine;
};

std::string LogonOf(int index) {
    char name[40];
    std::snprintf(name, sizeof name, "GENERATED\\user%06d", index + 1);
    return name;
}

// Puts a limit of (index + 1) MB on each of the entries [first, last) through the facades;
// the number of puts that failed.
int PutLimits(int first, int last) {
    int failed = 0;
    for (int i = first; i < last; ++i) {
        try {
            auto control = DiskQuotaControl::Create();
            control->Initialize("C:\\", true);
            control->FindUser(LogonOf(i))->SetQuotaLimit((i + 1) * kMB);
        } catch (const PlatformError&) {
            ++failed;
        }
    }
    return failed;
}

}  // namespace

TEST(MachineProcesses, ConcurrentWritersLoseNothing) {
    TempDir dir;
    const std::string path = dir / "m.db";
    Machine::CreateGenerated(path, 400, 400);

    ChildProcess child([&] {
        CurrentMachine machine(path);
        return std::min(PutLimits(200, 400), 80);
    });
    int parentFailures = 0;
    {
        CurrentMachine machine(path);
        child.Go();
        parentFailures = PutLimits(0, 200);
    }
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(parentFailures, 0);

    auto machine = Machine::Open(path);
    std::vector<QuotaEntry> entries = machine->Entries("c");
    ASSERT_EQ(entries.size(), 400u);
    int wrong = 0;
    for (int i = 0; i < 400; ++i) {
        wrong += machine->FindEntryByLogon("c", LogonOf(i))->limit != (i + 1) * kMB;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(MachineProcesses, FoundEntryServesItsValuesUntilInvalidate) {
    TempDir dir;
    const std::string path = dir / "m.db";
    Machine::CreateDemo(path);

    ChildProcess child([&] {
        CurrentMachine machine(path);
        auto control = DiskQuotaControl::Create();
        control->Initialize("c:\\", true);
        control->FindUser("SALES\\alice")->SetQuotaLimit(7 * kMB);
        return 0;
    });
    CurrentMachine machine(path);
    auto control = DiskQuotaControl::Create();
    control->Initialize("C:\\", true);
    auto alice = control->FindUser(kAliceSid);
    EXPECT_EQ(alice->QuotaLimit(), 100 * kMB);

    child.Go();
    ASSERT_EQ(child.Wait(), 0);

    EXPECT_EQ(alice->QuotaLimit(), 100 * kMB);                       // served as read
    EXPECT_EQ(control->FindUser(kAliceSid)->QuotaLimit(), 7 * kMB);  // a new read sees it
    alice->Invalidate();
    EXPECT_EQ(alice->QuotaLimit(), 7 * kMB);
}

TEST(MachineProcesses, FaultAddedByAnotherProcessStopsTheNextOperation) {
    TempDir dir;
    const std::string path = dir / "m.db";
    Machine::CreateDemo(path);

    ChildProcess child([&] {
        auto machine = Machine::Open(path);
        machine->AddFault("FindUser", "SALES\\alice", 1117);
        machine->AddFault("QuotaLimit.put", "", 112);
        return 0;
    });
    CurrentMachine machine(path);
    auto control = DiskQuotaControl::Create();
    control->Initialize("C:\\", true);
    auto bob = control->FindUser(kBobSid);
    EXPECT_EQ(FailureCode([&] { control->FindUser(kAliceSid); }), 0);

    child.Go();
    ASSERT_EQ(child.Wait(), 0);

    // The find reads the file, which brings the fault table up to date; the put looks first.
    EXPECT_EQ(FailureCode([&] { control->FindUser(kAliceSid); }), 1117);
    EXPECT_EQ(FailureCode([&] { bob->SetQuotaLimit(1); }), 112);
    EXPECT_EQ(machine->FindEntryBySid("c", kBobSid)->limit, 100 * kMB);
}
