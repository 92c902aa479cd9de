// The machine file: where it is, how it is made, and which files are refused untouched.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/PlatformTestSupport.h"
#include "platform/machine/Machine.h"
#include "platform/quota/DiskQuotaControl.h"
#include "testing/TempMachine.h"

using namespace platform_test;

namespace {

// Reads the four bytes at offset, most significant first, the order SQLite uses in its file
// header: 53 54 56 52 gives 0x53545652. The string must reach at least to offset + 3.
uint32_t BigEndianAt(const std::string& bytes, size_t offset) {
    // Goes through unsigned char because a plain char may be signed. A byte such as 0xA5 would
    // then widen to 0xFFFFFFA5 and spoil the higher bytes in the OR.
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    return (b(offset) << 24) | (b(offset + 1) << 16) | (b(offset + 2) << 8) | b(offset + 3);
}

// The inverse of BigEndianAt, overwriting bytes that must already exist. The shift runs 24, 16, 8,
// 0, so 0x12345678 is stored as 12 34 56 78.
void PutBigEndian(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    }
}

}  // namespace

// --- where the file is ------------------------------------------------------------------------

TEST(MachineLocation, DefaultPathFollowsTheEnvironment) {
    struct Case {
        const char* machine;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // The rows show the precedence: STAVREL_MACHINE names the file itself, XDG_DATA_HOME and HOME
    // only give a folder to build the path on. An empty variable counts the same as one given as
    // nullptr.
    const Case cases[] = {
        {"/srv/m.db", "/xdg", "/home/u", "/srv/m.db"},
        {nullptr, "/xdg", "/home/u", "/xdg/stavrel/machine.db"},
        {"", "/xdg", "/home/u", "/xdg/stavrel/machine.db"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/stavrel/machine.db"},
        {nullptr, "", "/home/u", "/home/u/.local/share/stavrel/machine.db"},
        // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
        {nullptr, "relative/data", "/home/u", "/home/u/.local/share/stavrel/machine.db"},
    };
    for (const Case& c : cases) {
        // All three variables are set for each row, so the environment of the test run cannot
        // influence the path.
        ScopedEnv machine("STAVREL_MACHINE", c.machine);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(Machine::DefaultPath(), c.expected)
            << (c.machine ? c.machine : "-") << " " << (c.xdg ? c.xdg : "-");
    }
}

TEST(MachineLocation, FirstStartCreatesTheDemoMachineAndItsFolder) {
    TempDir dir;
    // Must not name a file here, since STAVREL_MACHINE would win over the XDG folder set next.
    ScopedEnv machine("STAVREL_MACHINE", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", (dir.path() + "/data").c_str());
    const std::string expected = dir.path() + "/data/stavrel/machine.db";

    // Neither "data" nor "data/stavrel" is created by the test. OpenDefault has to make them,
    // unlike CreateDemo, which fails with 3 when the folder is missing.
    auto first = Machine::OpenDefault();
    EXPECT_EQ(first->Path(), expected);
    EXPECT_EQ(first->ComputerName(), "HOST1");
    EXPECT_EQ(first->Export(), Machine::Open(expected)->Export());
    // Leaves a mark in the file by which the second start can be told from a fresh demo.
    first->SetDefaultLimit("c", 7 * kMB);
    first.reset();

    // The second start opens what the first left, it does not make a new demo.
    auto second = Machine::OpenDefault();
    EXPECT_EQ(second->Volume("c").defaultLimit, 7 * kMB);
}

TEST(MachineLocation, StavrelMachineNamesTheFile) {
    TempDir dir;
    // The generated machine is called GENHOST and the demo HOST1, so the computer name tells
    // whether OpenDefault opened this file or made a new one.
    Machine::CreateGenerated(dir / "big.db", 10, 5);
    {
        ScopedEnv machine("STAVREL_MACHINE", (dir / "big.db").c_str());
        EXPECT_EQ(Machine::OpenDefault()->ComputerName(), "GENHOST");
    }
    {
        ScopedEnv machine("STAVREL_MACHINE", (dir / "new/folder/m.db").c_str());
        EXPECT_EQ(Machine::OpenDefault()->ComputerName(), "HOST1");
        EXPECT_TRUE(std::filesystem::exists(dir / "new/folder/m.db"));
    }
}

// --- making a file ----------------------------------------------------------------------------

TEST(MachineFile, NewFileCarriesOurIdAndVersionInWalMode) {
    TempDir dir;
    Machine::CreateDemo(dir / "m.db");
    std::string bytes = ReadBytes(dir / "m.db");
    // Stops the test if the 100-byte SQLite header is not all there, because the checks below
    // index into it.
    ASSERT_GE(bytes.size(), 100u);
    // The explicit length keeps the zero byte that ends the signature. Built from the literal
    // alone, the string would stop before it.
    EXPECT_EQ(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
    EXPECT_EQ(BigEndianAt(bytes, 60), 1u);           // user_version
    EXPECT_EQ(BigEndianAt(bytes, 68), 0x53545652u);  // application_id "STVR"
    EXPECT_EQ(bytes[18], 2);                         // WAL
    EXPECT_EQ(bytes[19], 2);
    // Nothing but the file is left behind.
    EXPECT_EQ(dir.Listing(), "m.db");
}

TEST(MachineFile, CreateRefusesAnExistingFile) {
    TempDir dir;
    // The content is no database at all: that the file exists is enough for the refusal with 183.
    WriteBytes(dir / "m.db", "precious");
    auto create = [&] { Machine::CreateDemo(dir / "m.db"); };
    EXPECT_EQ(FailureCode(create), 183);
    EXPECT_NE(FailureText(create).find(dir / "m.db"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "m.db"), "precious");
}

TEST(MachineFile, CreateInAMissingFolderFailsWithNoFileLeft) {
    TempDir dir;
    EXPECT_EQ(FailureCode([&] { Machine::CreateDemo(dir / "absent/m.db"); }), 3);
    EXPECT_EQ(dir.Listing(), "");
}

// --- refused files ----------------------------------------------------------------------------

struct RefusedCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // Gets the bytes of a good demo file and returns those of the bad one. Rows that need no real
    // database ignore the argument.
    std::function<std::string(const std::string& machineBytes)> make;
    const char* reason;  // part of the message
};

class MachineFileRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(MachineFileRefused, WithAMessageNamingTheFileAndTheFileUntouched) {
    TempDir dir;
    Machine::CreateDemo(dir / "good.db");
    const std::string bytes = GetParam().make(ReadBytes(dir / "good.db"));
    const std::string path = dir / "bad.db";
    WriteBytes(path, bytes);

    std::string message;
    try {
        Machine::Open(path);
        // Reached only when Open did not throw.
        ADD_FAILURE() << "opened";
    } catch (const MachineFileError& error) {
        message = error.what();
        EXPECT_EQ(error.path(), path);
    }
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
    // Comparing every byte shows that the refused file was not repaired, upgraded or switched to
    // another mode, and the listing that no side file stayed behind.
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(dir.Listing(), "bad.db good.db");
}

// Most rows spoil one property of a good file and leave the rest whole, so the reason given must
// be the one for that property. Both cuts keep the 100-byte header, so the id and version still
// read as right. Half the size plus 100 bytes ends inside a page, since half of a whole number of
// 4096-byte pages is a multiple of 2048. The other cut keeps exactly three pages.
INSTANTIATE_TEST_SUITE_P(
    Machine, MachineFileRefused,
    ::testing::Values(
        RefusedCase{"Empty", [](const std::string&) { return std::string(); }, "is empty"},
        RefusedCase{"Text", [](const std::string&) { return std::string(4096, 'x'); },
                    "not an SQLite database"},
        RefusedCase{"OtherApplication",
                    [](const std::string& b) {
                        std::string c = b;
                        PutBigEndian(c, 68, 0x12345678u);
                        return c;
                    },
                    "another application"},
        RefusedCase{"PlainSqlite",
                    [](const std::string& b) {
                        std::string c = b;
                        // Zero in both fields is what SQLite writes when a program sets neither.
                        // The id has to be judged before the version, or this file would be called
                        // older, like the OlderVersion row.
                        PutBigEndian(c, 68, 0);
                        PutBigEndian(c, 60, 0);
                        return c;
                    },
                    "another application"},
        RefusedCase{"NewerVersion",
                    [](const std::string& b) {
                        std::string c = b;
                        PutBigEndian(c, 60, 2);
                        return c;
                    },
                    "version 2, newer"},
        RefusedCase{"OlderVersion",
                    [](const std::string& b) {
                        std::string c = b;
                        // The application id stays ours, so only the version can be the reason.
                        PutBigEndian(c, 60, 0);
                        return c;
                    },
                    "version 0, older"},
        RefusedCase{"TruncatedMidPage",
                    [](const std::string& b) { return b.substr(0, b.size() / 2 + 100); },
                    "truncated"},
        RefusedCase{"TruncatedAtAPage", [](const std::string& b) { return b.substr(0, 4096 * 3); },
                    "truncated"},
        RefusedCase{"DamagedSchema",
                    [](const std::string& b) {
                        std::string c = b;
                        // Starts after the header, so the file still passes as ours by id and
                        // version. The rest of the first page, bytes 100 to 4095, holds the root
                        // of SQLite's schema table.
                        for (size_t i = 100; i < 4096; ++i) {
                            c[i] = static_cast<char>(0xA5);
                        }
                        return c;
                    },
                    "damaged"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MachineFile, MissingFileIsRefusedWithCode2) {
    TempDir dir;
    auto open = [&] { Machine::Open(dir / "none.db"); };
    EXPECT_EQ(FailureCode(open), 2);
    EXPECT_NE(FailureText(open).find("does not exist"), std::string::npos);
    // SQLite creates a missing database by default, so the empty listing shows that Open does not
    // let it.
    EXPECT_EQ(dir.Listing(), "");
}

TEST(MachineFile, AFolderIsRefused) {
    TempDir dir;
    EXPECT_NE(FailureText([&] { Machine::Open(dir.path()); }).find("is not a file"),
              std::string::npos);
}

// --- read-only files --------------------------------------------------------------------------

// Root ignores permission bits, so the tests make files immutable instead (chattr +i), which
// holds for root too; without that right they are skipped.
class ImmutableFile {
public:
    explicit ImmutableFile(std::string path) : mPath(std::move(path)) {
        // The shell gets the path in single quotes, so it may hold spaces but no single quote. A
        // result other than 0 leaves mSet false, and the tests then skip.
        mSet = std::system(("chattr +i '" + mPath + "' 2>/dev/null").c_str()) == 0;
    }
    ~ImmutableFile() {
        // Lifts the attribute only where the constructor set it. An immutable file cannot be
        // deleted, so this must happen before the temporary folder is cleaned up: declare the
        // TempDir first, as locals are destroyed in reverse order.
        if (mSet) {
            std::system(("chattr -i '" + mPath + "' 2>/dev/null").c_str());
        }
    }
    // A copy would lift the attribute as soon as it was destroyed, while the original still
    // counted on it.
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool set() const { return mSet; }

private:
    std::string mPath;
    bool mSet = false;
};

TEST(MachineFile, ReadOnlyFileIsReadAndRefusesWritesClearly) {
    TempDir dir;
    Machine::CreateDemo(dir / "m.db");
    const std::string before = ReadBytes(dir / "m.db");
    ImmutableFile immutable(dir / "m.db");
    if (!immutable.set()) {
        GTEST_SKIP() << "chattr +i is not available here";
    }
    auto machine = Machine::Open(dir / "m.db");
    EXPECT_TRUE(machine->ReadOnly());
    EXPECT_EQ(machine->ComputerName(), "HOST1");
    EXPECT_EQ(machine->Export()["computer"]["domain"], "SALES");

    // Runs twice below, once for the code and once for the text, and must be refused both times.
    auto write = [&] { machine->SetDefaultLimit("c", 1); };
    EXPECT_EQ(FailureCode(write), 5);
    EXPECT_NE(FailureText(write).find("read-only"), std::string::npos);

    // Through the facades too: the put fails with 5 and nothing is cached as written.
    Machine::SetCurrent(machine);
    auto control = DiskQuotaControl::Create();
    control->Initialize("C:\\", true);
    auto user = control->FindUser(kAliceSid);
    EXPECT_EQ(FailureCode([&] { user->SetQuotaLimit(1); }), 5);
    // The old limit of 100 MB must still be read after the refused put of 1.
    EXPECT_EQ(user->QuotaLimit(), 100 * kMB);
    // Both the current machine and the local pointer are let go before the file's bytes are
    // compared.
    Machine::SetCurrent(nullptr);
    machine.reset();
    EXPECT_EQ(ReadBytes(dir / "m.db"), before);
}

TEST(MachineFile, FileInAReadOnlyFolderIsRead) {
    TempDir dir;
    const std::string folder = dir / "disk";
    std::filesystem::create_directory(folder);
    Machine::CreateDemo(folder + "/m.db");
    ImmutableFile immutableFile(folder + "/m.db");
    // An immutable folder accepts no new files, so SQLite cannot make the "-wal" and "-shm" files
    // it normally wants beside a WAL database. Opening has to work without them.
    ImmutableFile immutableFolder(folder);
    if (!immutableFile.set() || !immutableFolder.set()) {
        GTEST_SKIP() << "chattr +i is not available here";
    }
    auto machine = Machine::Open(folder + "/m.db");
    EXPECT_TRUE(machine->ReadOnly());
    EXPECT_EQ(machine->Entries("c").size(), 17u);
    // Clearing faults is a write to the file like any other, so it is refused with 5 as well.
    EXPECT_EQ(FailureCode([&] { machine->ClearFaults(); }), 5);
}
