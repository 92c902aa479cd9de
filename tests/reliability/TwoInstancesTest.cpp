// Two instances of the program on one machine file. This process is one instance, driven
// through its windows; the other is this executable started again, driving its own windows on
// the same file at the commands this process sends it. Each sees the other's writes at its
// next load, and neither ever shows a failure: a write that finds the file locked by the
// other waits for it (the busy timeout) instead of failing.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTest>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "entries/frmQuotaEntries.h"
#include "main/frmQuota.h"
#include "platform/machine/Machine.h"
#include "platform/ui/ListView.h"
#include "reliability/ProgramDriver.h"
#include "reliability/ReliabilityHelpers.h"
#include "testing/MsgBoxRecorder.h"
#include "testing/TempMachine.h"

namespace {

using Reliability::Child;

constexpr const char* kSecondFile = "STAVREL_SECOND_INSTANCE_FILE";
constexpr const char* kSecondTest = "TwoInstances.SecondInstanceFollowsItsCommands";

// alice's "Quota Limit" cell in the entries window; -1 when she has no row.
int32_t AliceLimitShown() {
    const ListView* list = frmQuotaEntries::Instance().lstvwQuotaEntries();
    if (list == nullptr) {
        return -1;
    }
    for (int row = 0; row < list->RowCount(); ++row) {
        if (list->Text(row, 3) == QStringLiteral("SALES\\alice")) {
            return list->Text(row, 5).toInt();
        }
    }
    return -1;
}

// The default limit the main window's panel shows, in whole megabytes; -1 when it shows none.
int32_t DefaultLimitShown() {
    frmQuota& form = frmQuota::Instance();
    bool ok = false;
    const int32_t shown = form.IsLoaded() ? form.txtQuotaLimit->text().toInt(&ok) : -1;
    return ok ? shown : -1;
}

bool ReloadPanel() {
    return ProgramDriver::ChooseDrive("d: [DATA]") && ProgramDriver::ChooseDrive("c: [SYSTEM]");
}

bool SaveLimit(int32_t megabytes) {
    return ProgramDriver::SaveDefaults("Resolve Synchronously", "Disk Quotas Enforced",
                                       QString::number(megabytes), QStringLiteral("1"), true,
                                       false);
}

bool EditAlice(int32_t megabytes) {
    return ProgramDriver::OpenRow("SALES\\alice") &&
           ProgramDriver::LimitAndOk(QString::number(megabytes), QStringLiteral("1"));
}

// One command of the other instance, as a line: "start", "load" (reload the list: alice's
// limit), "panel" (reload the panel: the default limit), "edit N" (alice's limit to N MB in the
// settings dialog), "defaults N" (the default limit to N MB), "burst N" (N rounds of a save
// of the defaults and a reload of the list). The answer is the figure asked for, or for the
// writes and "start" the number of messages shown (-1 when a step could not be taken).
int32_t RunCommand(const std::string& line, MsgBoxRecorder& recorder) {
    std::istringstream words(line);
    std::string command;
    int32_t value = 0;
    words >> command >> value;
    recorder.clear();
    const auto messages = [&recorder](bool done) {
        if (!done) {
            return -1;
        }
        for (const std::string& message : recorder.messages) {
            std::cerr << "message: " << message << "\n";
        }
        return static_cast<int32_t>(recorder.messages.size());
    };
    if (command == "start") {
        return messages(ProgramDriver::Start() && ProgramDriver::OpenEntries());
    }
    if (command == "load") {
        return ProgramDriver::Refresh() ? AliceLimitShown() : -1;
    }
    if (command == "panel") {
        return ReloadPanel() ? DefaultLimitShown() : -1;
    }
    if (command == "edit") {
        return messages(EditAlice(value));
    }
    if (command == "defaults") {
        return messages(SaveLimit(value));
    }
    if (command == "burst") {
        bool done = true;
        for (int32_t round = 0; round < value && done; ++round) {
            done = SaveLimit(400 + round) && ProgramDriver::Refresh();
        }
        return messages(done);
    }
    return -1;
}

// The other instance: reads commands from its standard input and answers each on the report
// pipe. In the suite (without the variable) it runs a few commands in this process, on a
// machine of its own, as a check of the commands themselves.
TEST(TwoInstances, SecondInstanceFollowsItsCommands) {
    MsgBoxRecorder recorder;
    if (const char* file = std::getenv(kSecondFile)) {
        Machine::SetCurrent(Machine::Open(file));
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
            ASSERT_TRUE(Reliability::Report(RunCommand(line, recorder)));
        }
        ProgramDriver::Reset();
        Machine::SetCurrent(nullptr);
        return;
    }
    ProgramDriver::Reset();
    TempMachine machine;
    EXPECT_EQ(RunCommand("start", recorder), 0);
    EXPECT_EQ(RunCommand("load", recorder), 100);
    EXPECT_EQ(RunCommand("edit 150", recorder), 0);
    EXPECT_EQ(RunCommand("load", recorder), 150);
    EXPECT_EQ(RunCommand("defaults 321", recorder), 0);
    EXPECT_EQ(RunCommand("panel", recorder), 321);
    EXPECT_EQ(RunCommand("burst 2", recorder), 0);
    ProgramDriver::Reset();
}

class TwoInstancesOnOneFile : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramDriver::Reset();
        ASSERT_TRUE(ProgramDriver::Start() && ProgramDriver::OpenEntries());
        other.emplace(Reliability::SelfPath(),
                      std::vector<std::string>{std::string("--gtest_filter=") + kSecondTest},
                      std::vector<std::string>{std::string(kSecondFile) + "=" + machine.path(),
                                               "QT_QPA_PLATFORM=offscreen"},
                      true);
        ASSERT_TRUE(other->Started());
        ASSERT_EQ(Ask("start"), 0);
    }
    void TearDown() override {
        if (other) {
            other->Send("quit");
            EXPECT_EQ(other->Wait(), 0) << "the other instance did not end cleanly";
        }
        ProgramDriver::Reset();
    }

    // A command to the other instance and its answer (-2 when none came).
    int32_t Ask(const std::string& command) {
        if (!other->Send(command)) {
            return -2;
        }
        return other->ReadReport(60000).value_or(-2);
    }

    TempMachine machine;
    MsgBoxRecorder recorder;
    std::optional<Child> other;
};

TEST_F(TwoInstancesOnOneFile, EachSeesTheOthersWritesAtItsNextLoad) {
    ASSERT_TRUE(EditAlice(150));
    EXPECT_EQ(Ask("load"), 150) << "the other instance's list does not show this one's edit";
    ASSERT_TRUE(SaveLimit(321));
    EXPECT_EQ(Ask("panel"), 321) << "the other instance's panel does not show these defaults";

    EXPECT_EQ(Ask("edit 170"), 0);
    ASSERT_TRUE(ProgramDriver::Refresh());
    EXPECT_EQ(AliceLimitShown(), 170) << "this list does not show the other instance's edit";
    EXPECT_EQ(Ask("defaults 222"), 0);
    ASSERT_TRUE(ReloadPanel());
    EXPECT_EQ(DefaultLimitShown(), 222) << "this panel does not show the other's defaults";
    EXPECT_TRUE(recorder.messages.empty()) << recorder.messages.front();
}

TEST_F(TwoInstancesOnOneFile, WritesAtTheSameTimeWaitForEachOtherAndNeitherFails) {
    // The other saves and reloads in a loop while this one edits and reloads.
    ASSERT_TRUE(other->Send("burst 40"));
    for (int32_t round = 0; round < 15; ++round) {
        ASSERT_TRUE(EditAlice(200 + round));
        ASSERT_TRUE(ProgramDriver::Refresh());
        EXPECT_EQ(AliceLimitShown(), 200 + round);
    }
    EXPECT_EQ(other->ReadReport(120000).value_or(-2), 0) << "the other instance showed messages";
    EXPECT_TRUE(recorder.messages.empty()) << recorder.messages.front();
    EXPECT_EQ(Ask("load"), 214);
}

TEST_F(TwoInstancesOnOneFile, WriteWaitsWhileAnotherProgramHoldsTheFileLocked) {
    // A third program holds the write lock for a second, as a long write of another instance
    // would; reads go on meanwhile, and writes wait for it instead of failing.
    QProcess holder;
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("{ echo 'BEGIN IMMEDIATE;'; echo \"SELECT 'held';\"; sleep 1; "
                                 "echo 'COMMIT;'; } | sqlite3 -batch \"$0\""),
                  QString::fromStdString(machine.path())});
    ASSERT_TRUE(holder.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&holder] { return holder.canReadLine(); }, 10000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArrayLiteral("held"));

    ASSERT_TRUE(ProgramDriver::Refresh());
    EXPECT_EQ(AliceLimitShown(), 100);
    ASSERT_TRUE(other->Send("edit 180"));
    ASSERT_TRUE(SaveLimit(333));
    EXPECT_EQ(other->ReadReport(60000).value_or(-2), 0) << "the other instance showed messages";
    EXPECT_TRUE(recorder.messages.empty()) << recorder.messages.front();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();

    ASSERT_TRUE(ProgramDriver::Refresh());
    EXPECT_EQ(AliceLimitShown(), 180);
    EXPECT_EQ(Ask("panel"), 333);
    EXPECT_EQ(DefaultLimitShown(), 333);
}

}  // namespace
