/*
 * Tests the stavrel-machine command line from outside: each test runs the built program through
 * the shell and checks its exit status, its two output streams and the files it leaves. Run does
 * the work, Ok adds the demand for status 0, and ExportOf turns a machine file into JSON that can
 * be compared. Where the tool's own words are not enough, a test opens the file with Machine and
 * asks it directly. Across the cases, status 1 goes with files that cannot be used, 2 with
 * unusable arguments and 3 with a description that is rejected.
 */
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/machine/Machine.h"

namespace {

// The macro must expand to a string literal, as it is joined to the rest of the path at compile
// time.
const std::string kTool = STAVREL_BINARY_DIR "/bin/stavrel-machine";

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Wraps text in single quotes so the shell passes it on unchanged, backslashes and spaces
// included. A single quote cannot stand inside such quotes, so it closes them, adds an escaped
// quote and opens them again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Reads in binary, so comparing two results compares the files' exact bytes. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The stream closes on return, which flushes the text before a child process gets to read the
// file.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// Runs the built tool as a child process, in a temporary folder of its own.
class StavrelMachine : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "stavrel-tool-XXXXXX").string();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no command runs without
        // a folder to work in.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
        // Without this check a tool that was not built would show up only as the shell's status
        // 127 in each command.
        ASSERT_TRUE(std::filesystem::exists(kTool)) << kTool << " is not built";
    }
    void TearDown() override {
        // The error code keeps a failed clean-up from throwing and so failing a test that had
        // passed.
        std::error_code ignored;
        std::filesystem::remove_all(mDir, ignored);
    }

    std::string Path(const std::string& name) const { return mDir + "/" + name; }

    // Runs the tool once and waits for it to end. The three stream files are reused by each call
    // in a test, so the outputs are copied into the Result before the next call overwrites them.
    Result Run(const std::vector<std::string>& arguments, const std::string& input = "") {
        const std::string in = Path("stdin.txt");
        const std::string out = Path("stdout.txt");
        const std::string err = Path("stderr.txt");
        // Written even when there is no input: the child then meets end of file at once instead of
        // waiting on the terminal the tests were started from.
        WriteFile(in, input);
        std::string command = Quoted(kTool);
        for (const auto& argument : arguments) {
            // Each argument is quoted by itself, so an empty one still reaches the tool as an
            // argument; the case with an empty OPERATION depends on that.
            command += " " + Quoted(argument);
        }
        command += " <" + Quoted(in) + " >" + Quoted(out) + " 2>" + Quoted(err);
        const int raw = std::system(command.c_str());
        Result result;
        // std::system returns an encoded wait status, not the exit status: on Linux an exit with 2
        // comes back as 512. The macros unpack it, and -1 marks a shell that could not be started
        // or did not exit normally.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = ReadFile(out);
        result.err = ReadFile(err);
        return result;
    }

    // Runs a command that must succeed.
    Result Ok(const std::vector<std::string>& arguments, const std::string& input = "") {
        Result result = Run(arguments, input);
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // with the tool's error text and the test goes on.
        EXPECT_EQ(result.status, 0) << result.err;
        return result;
    }

    nlohmann::json ExportOf(const std::string& file) {
        // Output that is not JSON makes parse throw, which GoogleTest reports as a failure of the
        // running test.
        return nlohmann::json::parse(Ok({"export", file}).out);
    }

    std::string mDir;
};

// A command that fails: a non-zero status, a message naming `mentions`, and FILE's bytes
// (and the absence of the files that should not appear) as they were.
struct FailureCase {
    // "NEW" likewise stands for a path where no file exists, and none may appear.
    std::vector<std::string> arguments;  // "FILE" stands for the demo machine file
    int status;
    std::string mentions;
};

TEST_F(StavrelMachine, HelpListsEveryCommandAndTheExitStatuses) {
    const Result help = Ok({"--help"});
    for (const char* command :
         {"demo", "generate", "import", "export", "fault", "volume", "summary"}) {
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    }
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    const Result faultHelp = Ok({"fault", "--help"});
    for (const char* command : {"add", "clear", "list"}) {
        EXPECT_NE(faultHelp.out.find(command), std::string::npos) << command;
    }
    EXPECT_NE(Ok({"generate", "--help"}).out.find("--with-entries"), std::string::npos);
}

// Takes the demo machine through export and import by file and by stream. Parsed JSON is compared,
// not text, so spacing and the order of object keys do not count.
TEST_F(StavrelMachine, DemoExportImportGivesTheSameExport) {
    const std::string first = Path("first.db");
    const std::string json = Path("first.json");
    const std::string second = Path("second.db");
    Ok({"demo", first});
    Ok({"export", first, json});
    Ok({"import", second, json});
    const nlohmann::json original = ExportOf(first);
    EXPECT_EQ(original, nlohmann::json::parse(ReadFile(json)));
    EXPECT_EQ(ExportOf(second), original);

    // The standard output and the standard input work the same way.
    const std::string third = Path("third.db");
    // The inner export has finished and its output is held in memory before the import starts, so
    // both can use the same stream files.
    Ok({"import", third, "-"}, Ok({"export", first, "-"}).out);
    EXPECT_EQ(ExportOf(third), original);

    // The export is pretty-printed: one field a line, not one long line.
    const std::string pretty = Ok({"export", first}).out;
    // JSON escapes line breaks inside strings, so a compact export would have at most a closing
    // newline and could not pass 20.
    EXPECT_GT(std::count(pretty.begin(), pretty.end(), '\n'), 20);
}

TEST_F(StavrelMachine, GeneratedMachineExportsAndImportsBackEqual) {
    const std::string generated = Path("generated.db");
    const std::string json = Path("generated.json");
    const std::string copy = Path("copy.db");
    Ok({"generate", generated, "--users", "1000"});
    Ok({"export", generated, json});
    Ok({"import", copy, json});
    const nlohmann::json original = ExportOf(generated);
    EXPECT_EQ(ExportOf(copy), original);

    // Counting through Machine checks the generated content itself; equal exports alone would also
    // pass if both files lacked the same users.
    auto machine = Machine::Open(generated);
    int users = 0;
    machine->ForEachChild("GENERATED", [&](const DirectoryObject& child) {
        // Children of other classes count as 0, so only users make up the total.
        users += child.className == "User" ? 1 : 0;
        return true;
    });
    EXPECT_EQ(users, 1000);
    EXPECT_EQ(machine->Entries("c").size(), 500u);  // half of them by default
}

// 7 of 40 differs from the default half, which would be 20, so the option must have taken effect.
// 0 has to mean no entries, not a return to the default.
TEST_F(StavrelMachine, GenerateTakesTheNumberOfEntries) {
    const std::string generated = Path("generated.db");
    Ok({"generate", generated, "--users", "40", "--with-entries", "7"});
    EXPECT_EQ(Machine::Open(generated)->Entries("c").size(), 7u);
    const std::string none = Path("none.db");
    Ok({"generate", none, "--users", "3", "--with-entries", "0"});
    EXPECT_TRUE(Machine::Open(none)->Entries("c").empty());
}

TEST_F(StavrelMachine, ExistingFileIsReplacedOnlyWithForce) {
    const std::string file = Path("machine.db");
    Ok({"demo", file});
    // The fault makes this file differ from a fresh demo machine, so an unwanted rewrite shows in
    // the bytes and a wanted one shows by the fault being gone.
    Ok({"fault", "add", file, "FindUser", "--code", "5"});
    const std::string before = ReadFile(file);

    const Result refused = Run({"demo", file});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(file), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(Run({"generate", file, "--users", "5"}).status, 1);
    EXPECT_EQ(ReadFile(file), before);

    // --force puts the demo machine back, without the fault.
    Ok({"demo", file, "--force"});
    EXPECT_EQ(Ok({"fault", "list", file}).out, "no faults\n");

    Ok({"generate", file, "--users", "12", "--force"});
    // Half of the 12 users get an entry by default, hence 6.
    EXPECT_EQ(Machine::Open(file)->Entries("c").size(), 6u);
}

// --force permits replacing a machine file, not just any file. The commands that merely read or
// edit must refuse the text file too, and its contents must survive each of them.
TEST_F(StavrelMachine, ForceRefusesAFileThatIsNotAMachine) {
    const std::string file = Path("notes.txt");
    const std::string text = "These are my notes, not a machine.\n";
    WriteFile(file, text);
    const std::string json = Path("demo.json");
    // The description is valid, so the import can only be refused because of its target.
    WriteFile(json, Machine::DemoDescription().dump());
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"demo", file, "--force"},
                                               {"generate", file, "--users", "3", "--force"},
                                               {"import", file, json, "--force"},
                                               {"export", file},
                                               {"summary", file},
                                               {"fault", "list", file},
                                               {"fault", "add", file, "FindUser", "--code", "5"},
                                               {"volume", file, "c", "--rebuilding", "on"}}) {
        const Result result = Run(arguments);
        EXPECT_EQ(result.status, 1) << arguments[0] << ": " << result.err;
        EXPECT_NE(result.err.find(file), std::string::npos) << result.err;
        EXPECT_EQ(ReadFile(file), text) << arguments[0];
    }
}

// Opening must not create the file as a side effect, whether the command reads it or, like fault
// clear, would change it.
TEST_F(StavrelMachine, MissingFileIsNamedAndNotCreated) {
    const std::string file = Path("missing.db");
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"export", file},
                                                                       {"summary", file},
                                                                       {"fault", "clear", file},
                                                                       {"volume", file, "c"}}) {
        const Result result = Run(arguments);
        EXPECT_EQ(result.status, 1) << arguments[0];
        EXPECT_NE(result.err.find(file), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(file)) << arguments[0];
    }
}

TEST_F(StavrelMachine, BadJsonNamesTheLine) {
    const std::string json = Path("bad.json");
    // The comma after "HOST1" is followed by a closing brace, which JSON does not allow; it sits
    // in the fourth line of this text.
    WriteFile(json,
              "{\n"
              "  \"format\": \"stavrel-machine\",\n"
              "  \"version\": 1,\n"
              "  \"computer\": {\"name\": \"HOST1\",}\n"
              "}\n");
    const std::string fresh = Path("fresh.db");
    const Result result = Run({"import", fresh, json});
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("line 4"), std::string::npos) << result.err;
    // The description has to be found bad before a new machine file is left behind.
    EXPECT_FALSE(std::filesystem::exists(fresh));

    // Into an existing machine, with --force: still nothing written.
    const std::string existing = Path("existing.db");
    Ok({"demo", existing});
    const std::string before = ReadFile(existing);
    EXPECT_EQ(Run({"import", existing, json, "--force"}).status, 3);
    EXPECT_EQ(ReadFile(existing), before);

    // From the standard input too, and the empty text is bad JSON as well.
    const Result piped = Run({"import", fresh, "-"}, "{\n\n  \"format\" 1\n}");
    EXPECT_EQ(piped.status, 3);
    // The colon after "format" is missing in the third line; the blank second line has to be
    // counted to get there.
    EXPECT_NE(piped.err.find("line 3"), std::string::npos) << piped.err;
    EXPECT_EQ(Run({"import", fresh, "-"}, "").status, 3);
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST_F(StavrelMachine, BadFieldNamesThePath) {
    nlohmann::json description = Machine::DemoDescription();
    // The text stays well-formed JSON and only the type is wrong, a string where the demo machine
    // has a number, so the parser accepts it and the error must come from checking the fields. The
    // message gives the path with a zero-based index for the drive.
    description["drives"][0]["volume"]["quotaState"] = "two";
    const std::string json = Path("bad-field.json");
    WriteFile(json, description.dump(2));

    const std::string fresh = Path("fresh.db");
    const Result result = Run({"import", fresh, json});
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("drives[0].volume.quotaState"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(fresh));

    const std::string existing = Path("existing.db");
    Ok({"demo", existing});
    const std::string before = ReadFile(existing);
    const Result forced = Run({"import", existing, json, "--force"});
    EXPECT_EQ(forced.status, 3);
    EXPECT_NE(forced.err.find("drives[0].volume.quotaState"), std::string::npos) << forced.err;
    EXPECT_EQ(ReadFile(existing), before);

    nlohmann::json unknown = Machine::DemoDescription();
    // A field the format does not know is an error rather than ignored, so a misspelt name in a
    // description cannot pass unnoticed.
    unknown["computer"]["colour"] = "blue";
    const Result unknownField = Run({"import", fresh, "-"}, unknown.dump());
    EXPECT_EQ(unknownField.status, 3);
    EXPECT_NE(unknownField.err.find("computer.colour"), std::string::npos) << unknownField.err;
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST_F(StavrelMachine, BadArgumentsAreNamedAndChangeNothing) {
    const std::string file = Path("machine.db");
    Ok({"demo", file});
    const std::string before = ReadFile(file);
    const std::string created = Path("created.db");
    // Most rows break one rule of an otherwise complete command. 11 entries are one more than the
    // 10 users, 010 is refused for its leading zero, and 99999999999 does not fit in 32 bits.
    // Exporting FILE onto itself is refused before the machine can be overwritten. Drives q, e and
    // f are properly written letters but still count as bad arguments, and the message shows them
    // with a colon. The two paths under /nonexistent are the rows with status 1: the arguments are
    // sound, but the files cannot be opened.
    const FailureCase cases[] = {
        {{}, 2, "subcommand"},
        {{"frobnicate", "FILE"}, 2, "frobnicate"},
        {{"demo"}, 2, "FILE"},
        {{"generate", "NEW"}, 2, "--users"},
        {{"generate", "NEW", "--users", "abc"}, 2, "--users"},
        {{"generate", "NEW", "--users", "0"}, 2, "--users"},
        {{"generate", "NEW", "--users", "-3"}, 2, "--users"},
        {{"generate", "NEW", "--users", "010"}, 2, "--users"},
        {{"generate", "NEW", "--users", "10", "--with-entries", "11"}, 2, "--with-entries"},
        {{"generate", "NEW", "--users", "10", "--with-entries", "x"}, 2, "--with-entries"},
        {{"import", "NEW"}, 2, "JSON"},
        {{"import", "NEW", "/nonexistent/description.json"}, 1, "/nonexistent/description.json"},
        {{"export", "FILE", "FILE"}, 2, "OUT"},
        {{"export", "FILE", "/nonexistent/folder/out.json"}, 1, "/nonexistent/folder/out.json"},
        {{"fault", "FILE"}, 2, "add, clear, list"},
        {{"fault", "add", "FILE", "FindUser"}, 2, "--code"},
        {{"fault", "add", "FILE", "FindUser", "--code", "five"}, 2, "--code"},
        {{"fault", "add", "FILE", "FindUser", "--code", "99999999999"}, 2, "--code"},
        {{"fault", "add", "FILE", "", "--code", "5"}, 2, "OPERATION"},
        {{"volume", "FILE"}, 2, "DRIVE"},
        {{"volume", "FILE", "cc"}, 2, "DRIVE"},
        {{"volume", "FILE", "1:"}, 2, "DRIVE"},
        {{"volume", "FILE", "q"}, 2, "q:"},
        {{"volume", "FILE", "e"}, 2, "e:"},   // FAT32: no quotas
        {{"volume", "FILE", "f:"}, 2, "f:"},  // no media
        {{"volume", "FILE", "c", "--rebuilding", "maybe"}, 2, "--rebuilding"},
        {{"volume", "FILE", "c", "--incomplete"}, 2, "--incomplete"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments;
        std::string shown;
        for (const auto& argument : c.arguments) {
            // Only a whole argument equal to a placeholder is replaced; other text goes through as
            // written.
            arguments.push_back(argument == "FILE" ? file : argument == "NEW" ? created : argument);
            // Failure messages show the placeholders rather than the long temporary paths, so a
            // row can be found in the table.
            shown += " " + argument;
        }
        const Result result = Run(arguments);
        EXPECT_EQ(result.status, c.status) << shown << ": " << result.err;
        EXPECT_NE(result.err.find(c.mentions), std::string::npos) << shown << ": " << result.err;
        EXPECT_FALSE(result.err.empty()) << shown;
        // Checked after each row against the bytes from the start, so the row that changed the
        // file is the one reported.
        EXPECT_EQ(ReadFile(file), before) << shown;
        EXPECT_FALSE(std::filesystem::exists(created)) << shown;
    }
}

TEST_F(StavrelMachine, FaultsAreAddedListedAndCleared) {
    const std::string file = Path("machine.db");
    Ok({"demo", file});
    EXPECT_EQ(Ok({"fault", "list", file}).out, "no faults\n");

    Ok({"fault", "add", file, "FindUser", "--code", "5", "--target", "SALES\\alice"});
    Ok({"fault", "add", file, "Initialize", "--code", "21"});
    // 0x80070005 is 2147942405, above the largest signed 32-bit value. Its bits are kept and read
    // as signed: 2147942405 - 4294967296 = -2147024891, the number the next command gives in
    // decimal. Both must therefore be listed alike.
    Ok({"fault", "add", file, "QuotaLimit.put", "--code", "0x80070005", "--target", "c:"});
    Ok({"fault", "add", file, "bind", "--code", "-2147024891"});

    EXPECT_EQ(Ok({"fault", "list", file}).out,
              "FindUser for SALES\\alice fails with 5\n"
              "Initialize for any target fails with 21\n"
              "QuotaLimit.put for c: fails with -2147024891\n"
              "bind for any target fails with -2147024891\n");

    // The platform sees them.
    {
        // The inner block lets go of this handle before the tool is run on the same file again.
        auto machine = Machine::Open(file);
        // The target was stored as SALES\alice, so this also shows that letter case does not
        // matter in the match.
        EXPECT_EQ(machine->FaultFor("FindUser", {"sales\\ALICE"}), 5);
        // This fault was added without a target, so it applies to a drive that was not named
        // anywhere.
        EXPECT_EQ(machine->FaultFor("Initialize", {"d:"}), 21);
        // A fault with a target must not spread to other users; no value means that the operation
        // is not made to fail.
        EXPECT_EQ(machine->FaultFor("FindUser", {"SALES\\bob"}), std::nullopt);
        ASSERT_EQ(machine->Faults().size(), 4u);
    }
    EXPECT_NE(Ok({"summary", file}).out.find("4 faults"), std::string::npos);

    Ok({"fault", "clear", file});
    EXPECT_EQ(Ok({"fault", "list", file}).out, "no faults\n");
    EXPECT_TRUE(Machine::Open(file)->Faults().empty());
}

TEST_F(StavrelMachine, VolumeFlagsAreSetAndShown) {
    const std::string file = Path("machine.db");
    Ok({"demo", file});
    // Without flags the command changes nothing and reports the present state, here both off.
    EXPECT_EQ(Ok({"volume", file, "c"}).out, "c: quota file rebuilding off, incomplete off\n");

    EXPECT_EQ(Ok({"volume", file, "C:\\", "--rebuilding", "on"}).out,
              "c: quota file rebuilding on, incomplete off\n");
    {
        auto machine = Machine::Open(file);
        EXPECT_TRUE(machine->FileRebuilding("c"));
        EXPECT_FALSE(machine->FileIncomplete("c"));
    }
    // Both flags are set in one call, in the opposite order to the report, and ON is accepted in
    // capitals. Rebuilding was on from the step before, so off has something to undo.
    EXPECT_EQ(Ok({"volume", file, "c:", "--incomplete", "ON", "--rebuilding", "off"}).out,
              "c: quota file rebuilding off, incomplete on\n");
    {
        auto machine = Machine::Open(file);
        EXPECT_FALSE(machine->FileRebuilding("c"));
        EXPECT_TRUE(machine->FileIncomplete("c"));
        // Another volume is left alone.
        EXPECT_FALSE(machine->FileIncomplete("d"));
    }
    EXPECT_NE(Ok({"summary", file}).out.find("quota file incomplete"), std::string::npos);
}

TEST_F(StavrelMachine, SummaryNamesTheComputerDrivesAndCounts) {
    const std::string file = Path("machine.db");
    // 12 differs from the 15 entries that 30 users would get by default, so the summary must be
    // counting what is in the file.
    Ok({"generate", file, "--users", "30", "--with-entries", "12"});
    const std::string summary = Ok({"summary", file}).out;
    const nlohmann::json description = ExportOf(file);
    // The name is taken from the export, so the test does not depend on what generate calls the
    // computer.
    EXPECT_NE(summary.find(description["computer"]["name"].get<std::string>()), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("GENERATED: 30 users"), std::string::npos) << summary;
    EXPECT_NE(summary.find("12 entries"), std::string::npos) << summary;
    EXPECT_NE(summary.find("c:"), std::string::npos) << summary;
    EXPECT_NE(summary.find("NTFS"), std::string::npos) << summary;

    const std::string demo = Path("demo.db");
    Ok({"demo", demo});
    const std::string demoSummary = Ok({"summary", demo}).out;
    // These fragments need the demo machine to keep its variety: a volume with quotas enforced,
    // one with them disabled, a FAT32 drive and one whose query fails with 21. Changing that
    // machine means changing this list.
    for (const char* text : {"HOST1", "domain SALES", "c: [SYSTEM]", "quotas enforced",
                             "quotas disabled", "FAT32", "query fails with 21", "Faults: none"}) {
        EXPECT_NE(demoSummary.find(text), std::string::npos) << text << "\n" << demoSummary;
    }
}

}  // namespace
