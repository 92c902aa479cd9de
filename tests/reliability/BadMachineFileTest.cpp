// Machine files that cannot be used as they are: damaged, truncated, of another schema
// version or another program, unreadable, or on a read-only disk. Each gets a clear message
// that names the file, from the platform and from the program, and the file is left exactly
// as it was (no byte changed, no journal or lock file made beside it).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "main/frmQuota.h"
#include "main/modMain.h"
#include "main/modQuota.h"
#include "platform/machine/Machine.h"
#include "platform/machine/MachineErrors.h"
#include "platform/quota/DiskQuotaControl.h"
#include "platform/ui/FormBase.h"
#include "reliability/ProgramDriver.h"
#include "reliability/ReliabilityHelpers.h"
#include "testing/MsgBoxRecorder.h"
#include "testing/WindowDriver.h"

namespace {

using Reliability::ProgramRun;
using Reliability::TempFolder;

std::string Sqlite(const std::string& path, const std::string& sql) {
    const ProgramRun run = Reliability::RunProgram("sqlite3", {"-batch", path, sql});
    return run.started && run.exitCode == 0 ? std::string() : run.err + " (sqlite3 failed)";
}

size_t PageSize(const std::string& path) {
    const std::string bytes = Reliability::FileBytes(path);
    const size_t size =
        (static_cast<unsigned char>(bytes.at(16)) << 8) | static_cast<unsigned char>(bytes.at(17));
    return size == 1 ? 65536 : size;
}

void Overwrite(const std::string& path, size_t from, size_t to, uint32_t seed) {
    std::string bytes = Reliability::FileBytes(path);
    std::mt19937 random(seed);
    for (size_t i = from; i < to && i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(random());
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One way of spoiling a demo machine file made at `path`.
struct Damage {
    const char* name;
    std::function<void(const std::string& path)> apply;
};

const std::vector<Damage>& Damages() {
    static const std::vector<Damage> kDamages = {
        {"NotAnSqliteFile",
         [](const std::string& path) {
             std::ofstream(path, std::ios::trunc) << "HOST1 SALES c: SYSTEM NTFS\n";
         }},
        {"EmptyFile", [](const std::string& path) { std::ofstream(path, std::ios::trunc); }},
        {"FolderInItsPlace",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         }},
        {"AnotherProgramsDatabase",
         [](const std::string& path) {
             std::filesystem::remove(path);
             ASSERT_EQ(Sqlite(path, "CREATE TABLE notes(text); INSERT INTO notes VALUES('x');"),
                       "");
         }},
        {"OtherSchemaVersion",
         [](const std::string& path) { ASSERT_EQ(Sqlite(path, "PRAGMA user_version = 2;"), ""); }},
        {"OlderSchemaVersion",
         [](const std::string& path) { ASSERT_EQ(Sqlite(path, "PRAGMA user_version = 0;"), ""); }},
        {"OtherApplicationId",
         [](const std::string& path) {
             ASSERT_EQ(Sqlite(path, "PRAGMA application_id = 12345;"), "");
         }},
        {"TableMissing",
         [](const std::string& path) { ASSERT_EQ(Sqlite(path, "DROP TABLE entry;"), ""); }},
        {"TruncatedToHalf",
         [](const std::string& path) {
             const size_t page = PageSize(path);
             const auto size = std::filesystem::file_size(path);
             std::filesystem::resize_file(path, (size / page / 2) * page);
         }},
        {"TruncatedMidPage",
         [](const std::string& path) {
             std::filesystem::resize_file(path, std::filesystem::file_size(path) - 100);
         }},
        {"TruncatedInsideTheHeader",
         [](const std::string& path) { std::filesystem::resize_file(path, 60); }},
        {"SchemaPageOverwritten",
         [](const std::string& path) { Overwrite(path, 100, PageSize(path), 1); }},
        {"DataPagesOverwritten",
         [](const std::string& path) {
             Overwrite(path, PageSize(path), std::filesystem::file_size(path), 2);
         }},
        {"HeaderOverwritten", [](const std::string& path) { Overwrite(path, 0, 100, 3); }},
    };
    return kDamages;
}

// A folder holding one damaged machine file, with its bytes and the folder's names as they
// were right after the damage.
class DamagedFile {
public:
    explicit DamagedFile(const Damage& damage)
        : mFolder(0755), mPath(mFolder.path() + "/machine.db") {
        Machine::CreateDemo(mPath);
        damage.apply(mPath);
        mBytes = Reliability::FileBytes(mPath);
        mNames = Reliability::FolderNames(mFolder.path());
    }
    const std::string& path() const { return mPath; }
    const std::string& folder() const { return mFolder.path(); }
    void ExpectUnchanged() const {
        EXPECT_TRUE(Reliability::FileBytes(mPath) == mBytes) << "the file was changed";
        EXPECT_EQ(Reliability::FolderNames(mFolder.path()), mNames) << "files appeared beside it";
    }

private:
    TempFolder mFolder;
    std::string mPath;
    std::string mBytes;
    std::vector<std::string> mNames;
};

void PrintTo(const Damage& damage, std::ostream* out) {
    *out << damage.name;
}

class BadMachineFile : public ::testing::TestWithParam<Damage> {};

// The platform refuses the file when it is opened, or at the latest when it is read, always
// with a MachineFileError whose message names the file.
TEST_P(BadMachineFile, PlatformRefusesItNamingTheFile) {
    const DamagedFile file(GetParam());
    if (HasFatalFailure()) {
        return;
    }
    std::string message;
    try {
        const std::shared_ptr<Machine> machine = Machine::Open(file.path());
        // Damage past the first page is found when the pages are read.
        machine->Export();
        machine->Volume("c");
        ADD_FAILURE() << "the damaged file was read without complaint";
    } catch (const MachineFileError& error) {
        message = error.what();
        EXPECT_EQ(error.path(), file.path());
    } catch (const std::exception& error) {
        ADD_FAILURE() << "not a MachineFileError: " << error.what();
    }
    EXPECT_NE(message.find(file.path()), std::string::npos) << message;
    file.ExpectUnchanged();
}

// The program started on it: the message names the file (on standard error too), the program
// ends with status 2 and the file is left as it was.
TEST_P(BadMachineFile, ProgramSaysWhichFileAndEnds) {
    const DamagedFile file(GetParam());
    if (HasFatalFailure()) {
        return;
    }
    const ProgramRun run =
        Reliability::RunProgram(Reliability::ProgramPath("stavrel"), {},
                                {"STAVREL_MACHINE=" + file.path(), "STAVREL_QUIT_AFTER_MS=300",
                                 "QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(run.crashed) << run.err;
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(file.path()), std::string::npos) << run.err;
    file.ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Damages, BadMachineFile, ::testing::ValuesIn(Damages()),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// A file the user may not read: refused naming the file, and not changed. Root reads every
// file, so as root the program runs as an unprivileged account.

TEST(UnreadableMachineFile, ProgramSaysWhichFileAndEnds) {
    TempFolder folder(0755);
    const std::string path = folder.path() + "/machine.db";
    Machine::CreateDemo(path);
    ::chmod(path.c_str(), 0);
    const std::string bytes = Reliability::FileBytes(path);
    std::optional<uid_t> user;
    if (::geteuid() == 0) {
        user = Reliability::UnprivilegedUid();
        if (!user) {
            GTEST_SKIP() << "running as root, and there is no unprivileged account to run as";
        }
    }
    const ProgramRun run =
        Reliability::RunProgram(Reliability::ProgramPath("stavrel"), {},
                                {"STAVREL_MACHINE=" + path, "STAVREL_QUIT_AFTER_MS=300",
                                 "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + folder.path()},
                                60000, user);
    if (user && (!run.started || run.exitCode == 126 || run.exitCode == 127)) {
        GTEST_SKIP() << "the unprivileged account cannot run the program here";
    }
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(run.crashed) << run.err;
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    EXPECT_TRUE(Reliability::FileBytes(path) == bytes);
    EXPECT_EQ(Reliability::FolderNames(folder.path()), std::vector<std::string>{"machine.db"});
}

// ---------------------------------------------------------------------------------------------
// A machine file on a read-only disk. The checks run in a child process of this executable
// that sees the file's folder read-only: through a read-only bind mount in a mount namespace
// of its own where that is allowed (the disk then really is read-only, EROFS), else as an
// unprivileged account with the folder and the file read-only (EACCES).

constexpr const char* kReadOnlyFile = "STAVREL_READONLY_MACHINE";
constexpr const char* kReadOnlyTest = "ReadOnlyMachineFile.*";

bool InReadOnlyChild() {
    return std::getenv(kReadOnlyFile) != nullptr;
}

// Runs this executable's read-only tests on `path`, whose folder the child sees read-only.
ProgramRun RunReadOnlyChild(const std::string& folder, const std::string& path,
                            const std::string& filter, std::string* how) {
    const std::vector<std::string> environment = {
        std::string(kReadOnlyFile) + "=" + path,
        "QT_QPA_PLATFORM=offscreen",
    };
    const std::string self = Reliability::SelfPath();
    if (::geteuid() == 0) {
        // The mount is private to the new namespace and goes with it.
        const std::string mountReadOnly =
            "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && ";
        const ProgramRun probe = Reliability::RunProgram(
            "unshare", {"--mount", "--propagation", "private", "sh", "-c",
                        mountReadOnly + "! touch \"$0/.probe\" 2>/dev/null", folder});
        if (probe.started && probe.exitCode == 0) {
            *how = "read-only bind mount";
            return Reliability::RunProgram(
                "unshare",
                {"--mount", "--propagation", "private", "sh", "-c",
                 mountReadOnly +
                     "exec \"$1\" --gtest_also_run_disabled_tests --gtest_filter=\"$2\"",
                 folder, self, filter},
                environment);
        }
        const std::optional<uid_t> user = Reliability::UnprivilegedUid();
        if (!user) {
            return ProgramRun{};
        }
        ::chmod(path.c_str(), 0444);
        ::chmod(folder.c_str(), 0555);
        *how = "unprivileged account, read-only folder and file";
        ProgramRun run = Reliability::RunProgram(
            self, {"--gtest_also_run_disabled_tests", "--gtest_filter=" + filter}, environment,
            60000, user);
        ::chmod(folder.c_str(), 0755);
        ::chmod(path.c_str(), 0644);
        return run;
    }
    ::chmod(path.c_str(), 0444);
    ::chmod(folder.c_str(), 0555);
    *how = "read-only folder and file";
    ProgramRun run = Reliability::RunProgram(
        self, {"--gtest_also_run_disabled_tests", "--gtest_filter=" + filter}, environment);
    ::chmod(folder.c_str(), 0755);
    ::chmod(path.c_str(), 0644);
    return run;
}

// Where a read-only test runs: in the child (the caller does the test's own checks), or in the
// parent, which has run the child and checked the file, or skipped because no read-only folder
// can be had here.
enum class ReadOnlyRole { Child, ParentDone, Skipped };

// In the parent: makes the file, runs the same test in the child, and checks that the file
// was not changed.
ReadOnlyRole ReadOnlyChildOrParent(const char* test, std::string* skipReason) {
    if (InReadOnlyChild()) {
        return ReadOnlyRole::Child;
    }
    TempFolder folder(0755);
    const std::string path = folder.path() + "/machine.db";
    Machine::CreateDemo(path);
    const std::string bytes = Reliability::FileBytes(path);
    std::string how;
    const ProgramRun run =
        RunReadOnlyChild(folder.path(), path, std::string("ReadOnlyMachineFile.") + test, &how);
    // 126 and 127: the account could not run this executable (a folder on its way it may not
    // enter).
    if (!run.started || run.exitCode == 126 || run.exitCode == 127) {
        *skipReason = "no way to give this test a read-only folder here (" + how + ": " +
                      run.err.substr(0, 200) + ")";
        return ReadOnlyRole::Skipped;
    }
    SCOPED_TRACE(how);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
    EXPECT_TRUE(Reliability::FileBytes(path) == bytes) << "the file was changed";
    EXPECT_EQ(Reliability::FolderNames(folder.path()), std::vector<std::string>{"machine.db"});
    return ReadOnlyRole::ParentDone;
}

// Runs the test body in the read-only child only.
#define STAVREL_READ_ONLY_CHILD(test)                                       \
    do {                                                                    \
        std::string skipReason;                                             \
        const ReadOnlyRole role = ReadOnlyChildOrParent(test, &skipReason); \
        if (role == ReadOnlyRole::Skipped) {                                \
            GTEST_SKIP() << skipReason;                                     \
        }                                                                   \
        if (role == ReadOnlyRole::ParentDone) {                             \
            return;                                                         \
        }                                                                   \
    } while (false)

std::string ReadOnlyPath() {
    return std::getenv(kReadOnlyFile);
}

// The platform opens it for reading; every write fails with access denied and a message that
// names the file.
TEST(ReadOnlyMachineFile, PlatformReadsItAndRefusesWritesNamingTheFile) {
    STAVREL_READ_ONLY_CHILD("PlatformReadsItAndRefusesWritesNamingTheFile");
    const std::string path = ReadOnlyPath();
    const std::shared_ptr<Machine> machine = Machine::Open(path);
    EXPECT_TRUE(machine->ReadOnly());
    EXPECT_EQ(machine->ComputerName(), "HOST1");
    Machine::SetCurrent(machine);
    const std::vector<std::pair<const char*, std::function<void(DiskQuotaControl&)>>> writes = {
        {"DefaultQuotaLimit", [](DiskQuotaControl& c) { c.SetDefaultQuotaLimit(5 * 1048576.0); }},
        {"QuotaState", [](DiskQuotaControl& c) { c.SetQuotaState(1); }},
        {"QuotaLimit",
         [](DiskQuotaControl& c) { c.FindUser("SALES\\alice")->SetQuotaLimit(7 * 1048576.0); }},
        {"AddUser",
         [](DiskQuotaControl& c) { c.AddUser(c.TranslateLogonNameToSID("SALES\\dave")); }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        const std::shared_ptr<DiskQuotaControl> control = DiskQuotaControl::Create();
        control->Initialize("C:\\", true);
        try {
            write(*control);
            ADD_FAILURE() << "the write was taken";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.code(), 5);
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
    }
    Machine::SetCurrent(nullptr);
}

// The program on it: it starts and shows the volume; saving new defaults gets a message that
// names the file, and nothing is written.
TEST(ReadOnlyMachineFile, SavingDefaultsSaysTheFileIsReadOnly) {
    STAVREL_READ_ONLY_CHILD("SavingDefaultsSaysTheFileIsReadOnly");
    const std::string path = ReadOnlyPath();
    MsgBoxRecorder messages;
    Machine::SetCurrent(Machine::Open(path));
    frmQuota& form = frmQuota::Instance();
    modMain::Main();
    ASSERT_TRUE(WindowDriver::WaitActive(form.Widget()));
    EXPECT_EQ(form.txtQuotaLimit->text().toStdString(), "100");
    messages.clear();
    WindowDriver::Type(form.txtQuotaLimit, QStringLiteral("123"));
    WindowDriver::Click(form.cmdSetNewDefaults);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].find(path), std::string::npos) << messages.messages[0];
    EXPECT_EQ(form.txtQuotaLimit->text().toStdString(), "100");
    FormBase::UnloadAll();
    modQuota::gQuotaControl.reset();
    Machine::SetCurrent(nullptr);
}

// OK in the settings dialog on it: a message that names the file, and nothing written. Not so
// yet: clsModifyUser::ModUser reports only the error's code (Outcome::ErrorCode), so the
// dialog's message says "Access is denied." without the file. Enable once the outcome carries
// the platform's message too.
TEST(ReadOnlyMachineFile, DialogOkSaysTheFileIsReadOnly) {
    STAVREL_READ_ONLY_CHILD("DialogOkSaysTheFileIsReadOnly");
    const std::string path = ReadOnlyPath();
    MsgBoxRecorder messages;
    Machine::SetCurrent(Machine::Open(path));
    ASSERT_TRUE(ProgramDriver::Start() && ProgramDriver::OpenEntries() &&
                ProgramDriver::OpenRow("SALES\\alice"));
    messages.clear();
    ASSERT_TRUE(ProgramDriver::LimitAndOk(QStringLiteral("200"), QStringLiteral("150")));
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].find(path), std::string::npos) << messages.messages[0];
    ProgramDriver::Reset();
    Machine::SetCurrent(nullptr);
}

// The executable on it: starts, runs and ends normally, and says once that the file is
// read-only (on standard error as well), so that nobody is surprised when a save fails.
TEST(ReadOnlyMachineFile, ProgramStartsAndSaysTheFileIsReadOnly) {
    STAVREL_READ_ONLY_CHILD("ProgramStartsAndSaysTheFileIsReadOnly");
    const std::string path = ReadOnlyPath();
    const ProgramRun run = Reliability::RunProgram(
        Reliability::ProgramPath("stavrel"), {},
        {"STAVREL_MACHINE=" + path, "STAVREL_QUIT_AFTER_MS=300", "QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(run.crashed) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
}

}  // namespace
