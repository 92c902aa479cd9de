// The built executable, started headless on a machine file of its own.
#include <QProcess>
#include <QProcessEnvironment>

#include <fstream>

#include <gtest/gtest.h>

#include "MainTestMachines.h"
#include "platform/machine/Machine.h"
#include "testing/TempMachine.h"

namespace {

// The defaults describe a run that failed: a program that did not start or had to be killed keeps
// CrashExit and -1, which cannot pass for a good end. Check `finished` before the other fields.
struct ProgramRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    std::string standardError;
};

// Runs stavrel on `machineFile`; it closes its windows after 200 ms by itself.
ProgramRun RunProgram(const std::string& machineFile) {
    QProcess process;
    // The child inherits the whole environment, so search paths and the like still work; only the
    // three variables below are set on top.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("STAVREL_MACHINE"), QString::fromStdString(machineFile));
    environment.insert(QStringLiteral("STAVREL_QUIT_AFTER_MS"), QStringLiteral("200"));
    process.setProcessEnvironment(environment);
    // With the null device as its input the child reads end of file at once instead of waiting on
    // the test's own input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(STAVREL_BINARY_DIR "/bin/stavrel"), QStringList());
    ProgramRun run;
    if (!process.waitForStarted(10000)) {
        return run;
    }
    run.finished = process.waitForFinished(60000);
    if (!run.finished) {
        process.kill();
        // Waits for the killed child to end before `process` is destroyed.
        process.waitForFinished(5000);
        return run;
    }
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.standardError = process.readAllStandardError().toStdString();
    return run;
}

TEST(StartupSmoke, StartsOnTheDemoMachineAndQuitsCleanly) {
    TempMachine scratch(MinimalDescription());
    // The demo gets a file of its own beside the scratch machine's; `scratch` serves here for its
    // folder, which must last until the run is over.
    const std::string file = scratch.dir() + "/demo.db";
    Machine::CreateDemo(file);
    const ProgramRun run = RunProgram(file);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
}

TEST(StartupSmoke, MessageBeforeTheWindowDoesNotStopTheStart) {
    // The current drive f: fails its query with 21, so the start meets an error before the window
    // is up and must still end with 0.
    TempMachine scratch(MainTestMachines::Description("f"));
    const ProgramRun run = RunProgram(scratch.path());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
}

TEST(StartupSmoke, UnusableMachineFileIsNamedOnStandardErrorWithStatusTwo) {
    TempMachine scratch(MinimalDescription());
    const std::string file = scratch.dir() + "/not-a-machine.db";
    {
        // The inner block closes the stream, so the text is on disk before the program opens the
        // file.
        std::ofstream out(file, std::ios::binary);
        out << "this is not a machine file, nor any SQLite database at all\n";
    }
    const ProgramRun run = RunProgram(file);
    ASSERT_TRUE(run.finished);
    // A normal exit with 2 tells a reported refusal from a crash, and the message has to contain
    // the full path.
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.standardError.find(file), std::string::npos) << run.standardError;
}

}  // namespace
