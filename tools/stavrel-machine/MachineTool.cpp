/*
 * Runs the command line tool that creates, changes and shows machine files. MachineTool::Run
 * declares the commands with CLI11, which stores the parsed values in one Options object, and then
 * calls the Run function of the chosen command. Those functions do their work through Machine and
 * report problems by throwing; Run alone turns exceptions into a message on the error stream and
 * an exit status. The commands that write a whole machine first check for an existing file, then
 * either create a new one or import into the old one.
 */
#include "MachineTool.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "MachineSummary.h"
#include "platform/PlatformError.h"
#include "platform/machine/Machine.h"
#include "platform/machine/MachineErrors.h"
#include "platform/runtime/TextCompare.h"

namespace {

constexpr const char* kProgram = "stavrel-machine";
// Upper bound for both --users and --with-entries; it lies well within int32_t, the type both are
// stored in.
constexpr int32_t kMaxUsers = 10'000'000;

// A command line that parsed but names something the machine does not have (an unknown
// drive), or values that contradict each other.
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file the tool reads or writes besides the machine file (the JSON of import and export).
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One object shared by all commands, each filling only its own fields. CLI11 keeps references to
// these fields, so the object has to stay alive and in place until parsing is done.
struct Options {
    std::string file;
    bool force = false;
    int32_t users = 0;
    // Optional, so that an explicit 0 (no entries) can be told from an option not given, which
    // means half of the users.
    std::optional<int32_t> withEntries;
    std::string json;       // import: a path or "-"
    std::string out = "-";  // export
    std::string operation;
    std::string target;
    // Wider than the 32 bits a code has, so that RunFaultAdd can see an out-of-range value and
    // refuse it instead of receiving one already cut down.
    int64_t code = 0;
    std::string drive;
    std::string rebuilding;  // "on", "off" or empty
    std::string incomplete;
};

// strtoll with base 0, which CLI11 uses, reads "010" as eight: refuse such numbers rather
// than let a count or a code silently change.
const CLI::Validator kNoOctal(
    [](std::string& text) -> std::string {
        // The sign is skipped first, so "-010" is refused like "010". A lone "0" passes because of
        // its length, and "0x10" passes because its second character is not a digit. For CLI11 an
        // empty result means the text is accepted.
        std::string_view digits = text;
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
            digits.remove_prefix(1);
        }
        if (digits.size() > 1 && digits[0] == '0' && digits[1] >= '0' && digits[1] <= '9') {
            return "a number with a leading zero is ambiguous: " + text;
        }
        return {};
    },
    "", "NoOctal");

// "c", "c:" or "c:\" in either case.
const CLI::Validator kDriveText(
    [](std::string& text) -> std::string {
        // Tests for an ASCII letter by range, independent of the locale. The emptiness test comes
        // first, since the later conditions read text[0]. Anything longer than the three forms,
        // such as "c:\dir", is refused.
        const bool letter = !text.empty() && ((text[0] >= 'a' && text[0] <= 'z') ||
                                              (text[0] >= 'A' && text[0] <= 'Z'));
        if (letter && (text.size() == 1 || text == std::string{text[0], ':'} ||
                       text == std::string{text[0], ':', '\\'})) {
            return {};
        }
        return "not a drive: \"" + text + "\" (give a letter such as c, c: or c:\\)";
    },
    "c | c: | c:\\", "Drive");

// Reduces the forms kDriveText accepts to one lower-case letter, so "C:\" becomes "c". It does no
// checking of its own and relies on the validator having run.
std::string DriveLetter(const std::string& text) {
    return TextCompare::ToLower(text.substr(0, 1));
}

// Three outcomes: no value when the option was not given, otherwise true for "on" and false for
// any other text. The IsMember check on the options is what limits that other text to "off".
std::optional<bool> OnOff(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return TextCompare::Equals(text, "on");
}

const char* OnOffText(bool value) {
    return value ? "on" : "off";
}

// Looks at the path itself without following a symbolic link, so a link whose target is gone still
// counts as existing. The error_code overload is used so that a path that cannot be examined does
// not throw here.
bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// Copies straight from the stream buffer, so white space and line breaks are kept as they are;
// `name` is used only in the error message.
std::string ReadAll(std::istream& in, const std::string& name) {
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw FileError("cannot read " + name);
    }
    return text;
}

// The standard input comes in as a parameter, which lets the caller of MachineTool supply any
// stream for "-".
std::string ReadJsonText(const std::string& source, std::istream& in) {
    if (source == "-") {
        return ReadAll(in, "the standard input");
    }
    std::ifstream file(source, std::ios::binary);
    if (!file) {
        throw FileError("cannot read the JSON file " + source + ": " +
                        std::generic_category().message(errno));
    }
    return ReadAll(file, "the JSON file " + source);
}

// Written beside the target and renamed over it, so that a failed export never leaves half a
// file behind.
void WriteFileAtomically(const std::string& path, const std::string& text) {
    // Being in the same directory as the target keeps the rename within one file system in the
    // usual case. A file already bearing this name is overwritten.
    const std::string temporary = path + ".partial";
    {
        // The inner block ends the stream's life, and so closes the file, before the rename;
        // Windows may refuse to rename a file that is still open.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) {
            throw FileError("cannot write " + path + ": " + std::generic_category().message(errno));
        }
        file << text;
        // Pushes the buffered text out now, so that a full disk shows up in the stream state below
        // while the old target is still untouched.
        file.flush();
        if (!file) {
            // Closed before the removal because Windows does not normally delete a file that is
            // open.
            file.close();
            std::filesystem::remove(temporary);
            throw FileError("cannot write " + path);
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary);
        throw FileError("cannot write " + path + ": " + error.message());
    }
}

// Throws when FILE exists and --force was not given. Callers that get past it and still find the
// file may therefore take it that replacing was asked for. `what` completes the message, as in
// "replace it with the demo machine".
void RequireAbsent(const Options& options, const char* what) {
    if (!options.force && Exists(options.file)) {
        throw MachineFileError(
            ErrorCodes::kAlreadyExists, options.file,
            std::string("already exists; give --force to replace it with ") + what);
    }
}

// A new file is written whole by the machine (nothing is left behind on an error); an existing
// one, with --force, gets the description in one transaction, so a bad description or a file
// that is not a machine leaves it as it was.
void WriteMachine(const Options& options, const nlohmann::json& description) {
    if (Exists(options.file)) {
        Machine::Open(options.file)->Import(description);
    } else {
        Machine::CreateFromJson(options.file, description);
    }
}

// The description is built here only when an existing file is to be replaced; a new file is left
// to Machine::CreateDemo.
void RunDemo(const Options& options) {
    RequireAbsent(options, "the demo machine");
    if (Exists(options.file)) {
        WriteMachine(options, Machine::DemoDescription());
    } else {
        Machine::CreateDemo(options.file);
    }
}

void RunGenerate(const Options& options) {
    // Integer division rounds down: 5 users give 2 with entries, and 1 user gives none.
    const int32_t withEntries = options.withEntries.value_or(options.users / 2);
    // The validators see one option at a time, so this comparison has to wait until both values
    // are known. With 10 users, 12 entries are refused and 10 are accepted. It runs before the
    // file is looked at, so a bad command line is reported first.
    if (withEntries > options.users) {
        throw ArgumentError("--with-entries: " + std::to_string(withEntries) +
                            " is more than --users (" + std::to_string(options.users) + ")");
    }
    RequireAbsent(options, "a generated machine");
    if (Exists(options.file)) {
        WriteMachine(options, Machine::GeneratedDescription(options.users, withEntries));
    } else {
        Machine::CreateGenerated(options.file, options.users, withEntries);
    }
}

void RunImport(const Options& options, std::istream& in) {
    // The description is read and checked before the machine file is looked at.
    const nlohmann::json description = Machine::ParseJson(ReadJsonText(options.json, in));
    RequireAbsent(options, "this description");
    WriteMachine(options, description);
}

void RunExport(const Options& options, std::ostream& out) {
    // OUT may name the machine file through another path or a link, so the files are compared by
    // identity, not by their text. Without this check the export would replace the machine with
    // its own JSON. If the comparison itself fails, equivalent gives false and Machine::Open is
    // left to deal with FILE.
    if (options.out != "-" && Exists(options.out)) {
        std::error_code error;
        if (std::filesystem::equivalent(options.file, options.out, error)) {
            throw ArgumentError("OUT: " + options.out + " is the machine file itself");
        }
    }
    // The whole text is ready before OUT is touched, so a failure to open or export the machine
    // leaves an earlier OUT file in place.
    const std::string text = Machine::Open(options.file)->Export().dump(2) + "\n";
    if (options.out == "-") {
        out << text << std::flush;
    } else {
        WriteFileAtomically(options.out, text);
    }
}

void RunFaultAdd(const Options& options) {
    // Codes are 32-bit; HRESULTs such as 0x80070005 are given unsigned and kept bit for bit.
    if (options.code < INT32_MIN || options.code > int64_t{UINT32_MAX}) {
        throw ArgumentError("--code: " + std::to_string(options.code) + " does not fit 32 bits");
    }
    if (options.operation.empty()) {
        throw ArgumentError("OPERATION: must not be empty");
    }
    // Going through uint32_t keeps the bit pattern: 0x80070005 arrives as 2147942405 and is passed
    // on as -2147024891. Both -1 and 0xFFFFFFFF end up as -1.
    const auto code = static_cast<int32_t>(static_cast<uint32_t>(options.code));
    Machine::Open(options.file)->AddFault(options.operation, options.target, code);
}

void RunFaultList(const Options& options, std::ostream& out) {
    // Held in a local vector because the machine opened here is released at the end of this
    // statement.
    const std::vector<Fault> faults = Machine::Open(options.file)->Faults();
    if (faults.empty()) {
        out << "no faults\n";
    }
    for (const Fault& fault : faults) {
        // An empty target, which is what "fault add" passes when --target is not given, is printed
        // as "any target".
        out << fault.operation << " for "
            << (fault.target.empty() ? std::string("any target") : fault.target) << " fails with "
            << fault.code << "\n";
    }
}

// Checks the drive, then its volume, and only then changes anything, so an unknown drive or one
// without a volume leaves the flags alone. These two cases are thrown as ArgumentError and so end
// with the bad-arguments status.
void RunVolume(const Options& options, std::ostream& out) {
    const std::string letter = DriveLetter(options.drive);
    const std::shared_ptr<Machine> machine = Machine::Open(options.file);
    const std::optional<DriveInfo> drive = machine->Drive(letter);
    if (!drive) {
        throw ArgumentError("DRIVE: the machine has no drive " + letter + ":");
    }
    try {
        // Called only to find out whether it throws; the result is dropped, since the flags may
        // change below.
        machine->Volume(letter);
    } catch (const PlatformError&) {
        throw ArgumentError(
            "DRIVE: drive " + letter + ": has no volume with quotas (" +
            (drive->fileSystem.empty() ? std::string("its query fails") : drive->fileSystem) + ")");
    }
    const std::optional<bool> rebuilding = OnOff(options.rebuilding);
    const std::optional<bool> incomplete = OnOff(options.incomplete);
    // With neither option given nothing is written and the command merely shows the flags. A flag
    // not given is passed on as an empty optional, not as "off".
    if (rebuilding || incomplete) {
        // Incomplete goes before rebuilding here, the reverse of the order used elsewhere in this
        // function. Both are optional<bool>, so the compiler would not notice a swap.
        machine->SetFileFlags(letter, incomplete, rebuilding);
    }
    // Read again after the change, so that the output shows what the machine now holds and not
    // what was asked for.
    const VolumeInfo volume = machine->Volume(letter);
    out << letter << ": quota file rebuilding " << OnOffText(volume.fileRebuilding)
        << ", incomplete " << OnOffText(volume.fileIncomplete) << "\n";
}

void RunSummary(const Options& options, std::ostream& out) {
    out << MachineSummary::Text(Machine::Open(options.file)->Export());
}

// Shown as the footer of the help. The text is written by hand, so it has to be kept in step with
// the catch clauses at the end of MachineTool::Run.
std::string ExitStatusText() {
    return "Exit status:\n"
           "  0  done\n"
           "  1  the machine file cannot be used (missing, not a machine, exists without\n"
           "     --force, unreadable or not writable) or the platform refused the change\n"
           "  2  bad command line (unknown command, missing or malformed argument, unknown\n"
           "     drive)\n"
           "  3  bad JSON description (the message names the line and column, or the field)\n"
           "On every failure the machine file is left as it was.";
}

// CLI11 reports an unknown command word as "A subcommand is required"; name it instead.
// Gives the message, or the empty text when `word` is a command of `parent` or an option.
std::string UnknownCommand(CLI::App& parent, const std::string& word, const std::string& where) {
    // Options are left to CLI11, so that "--help" as the first word is not taken for a command.
    if (word.empty() || word[0] == '-') {
        return {};
    }
    std::string names;
    bool known = false;
    // The filter that accepts everything is needed: without a filter, get_subcommands returns the
    // commands already parsed, and at this point there are none.
    for (const CLI::App* command : parent.get_subcommands([](const CLI::App*) { return true; })) {
        known = known || command->get_name() == word;
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    if (known) {
        return {};
    }
    return where + "unknown command \"" + word + "\" (the commands are " + names + ")";
}

CLI::App* AddFileArgument(CLI::App* command, Options& options) {
    command->add_option("FILE", options.file, "The machine file (SQLite)")->required();
    return command;
}

void AddForce(CLI::App* command, Options& options) {
    command->add_flag("-f,--force", options.force,
                      "Replace the content of FILE when it exists (in one transaction; FILE "
                      "must be a machine file)");
}

}  // namespace

// The streams are held by reference, not copied, so they must outlive the tool. Passing them in
// lets a caller run the tool without the process's own console streams.
MachineTool::MachineTool(std::istream& in, std::ostream& out, std::ostream& err)
    : mIn(in), mOut(out), mErr(err) {}

// Takes the arguments without the program name: the first one is the command word. Works in four
// steps: declare the commands, catch unknown command words, parse, then dispatch. Bad input comes
// back as a status and a message on mErr.
int MachineTool::Run(const std::vector<std::string>& arguments) {
    Options options;
    CLI::App app(
        "Creates, imports, exports and adjusts machine files: the simulated computer "
        "(directory, drives, quota entries, message tables, faults) that Stavrel runs "
        "on.",
        kProgram);
    // Exactly one command per call, which the dispatch below depends on.
    app.require_subcommand(1);
    // Set first: subcommands copy their parent's footer when they are made, so every --help
    // lists the exit statuses.
    app.footer(ExitStatusText());
    // Gives CLI11's own errors the same form as the unknown-command message below: program name,
    // message, then the hint about --help.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string(kProgram) + ": " + error.what() +
               "\nRun with --help for more information.\n";
    });

    CLI::App* demo = app.add_subcommand("demo", "Write the built-in demo machine to FILE");
    AddFileArgument(demo, options);
    AddForce(demo, options);

    CLI::App* generate = app.add_subcommand(
        "generate",
        "Write a machine with one scope GENERATED of N users, M of them with quota "
        "entries on c: (for benchmarks)");
    AddFileArgument(generate, options);
    // kNoOctal inspects the text as typed, which Range cannot replace: "010" would be read as 8
    // and pass as a valid count.
    generate->add_option("--users", options.users, "Number of users N")
        ->required()
        ->check(kNoOctal)
        ->check(CLI::Range(1, kMaxUsers));
    // The range starts at 0, unlike that of --users, because a machine without any quota entries
    // is allowed.
    generate
        ->add_option("--with-entries", options.withEntries,
                     "Number of users M with a quota entry on c: (default N/2)")
        ->check(kNoOctal)
        ->check(CLI::Range(0, kMaxUsers));
    AddForce(generate, options);

    CLI::App* import = app.add_subcommand(
        "import", "Write a machine from a JSON description (the format in the README)");
    AddFileArgument(import, options);
    import->add_option("JSON", options.json, "The JSON file, or - for the standard input")
        ->required();
    AddForce(import, options);

    CLI::App* exportCommand =
        app.add_subcommand("export", "Write the machine as a JSON description (pretty-printed)");
    AddFileArgument(exportCommand, options);
    exportCommand->add_option("OUT", options.out,
                              "The JSON file to write (replaced), or - for the standard output "
                              "(the default)");

    CLI::App* fault = app.add_subcommand(
        "fault", "Add, clear or list the faults: operations that fail with a code");
    // Plain "fault" is an error too; one of its own commands must follow. That is why the dispatch
    // tests the three nested commands and never `fault` itself.
    fault->require_subcommand(1);
    CLI::App* faultAdd = fault->add_subcommand(
        "add",
        "Make OPERATION (a facade operation such as FindUser, Initialize, "
        "QuotaLimit.put, bind) fail with --code, for --target or for any target");
    AddFileArgument(faultAdd, options);
    faultAdd->add_option("OPERATION", options.operation, "The operation's name")->required();
    // No Range check here; the 32-bit limits are tested in RunFaultAdd, which accepts signed and
    // unsigned spellings.
    faultAdd
        ->add_option("--code", options.code,
                     "The 32-bit code it fails with (decimal, or hexadecimal with 0x)")
        ->required()
        ->check(kNoOctal);
    faultAdd->add_option("--target", options.target,
                         "A drive (c, c: or c:\\), a logon name (SALES\\alice) or a scope; "
                         "letter case ignored (default: any target)");
    CLI::App* faultClear = fault->add_subcommand("clear", "Remove every fault");
    AddFileArgument(faultClear, options);
    CLI::App* faultList = fault->add_subcommand("list", "List the faults, one a line");
    AddFileArgument(faultList, options);

    CLI::App* volume =
        app.add_subcommand("volume", "Set the quota file flags of DRIVE's volume, then show them");
    AddFileArgument(volume, options);
    // The kDriveText check is what DriveLetter relies on when it takes just the first character.
    volume->add_option("DRIVE", options.drive, "The drive: c, c: or c:\\")
        ->required()
        ->check(kDriveText);
    // Left empty when not given, which OnOff turns into "leave this flag out of the change".
    volume->add_option("--rebuilding", options.rebuilding, "The quota file is being rebuilt")
        ->check(CLI::IsMember({"on", "off"}, CLI::ignore_case));
    volume->add_option("--incomplete", options.incomplete, "The quota file is incomplete")
        ->check(CLI::IsMember({"on", "off"}, CLI::ignore_case));

    CLI::App* summary =
        app.add_subcommand("summary",
                           "Show the computer, domain, drives, accounts per scope and entries per "
                           "volume");
    AddFileArgument(summary, options);

    // Done before parsing and only for the leading words, so a word that follows an option is
    // judged by CLI11 instead. The second word is examined only after "fault", the one command
    // that has commands of its own.
    std::string unknown = arguments.empty() ? "" : UnknownCommand(app, arguments[0], "");
    if (unknown.empty() && arguments.size() > 1 && arguments[0] == "fault") {
        unknown = UnknownCommand(*fault, arguments[1], "fault: ");
    }
    if (!unknown.empty()) {
        mErr << kProgram << ": " << unknown << "\nRun with --help for more information.\n";
        return kBadArguments;
    }

    try {
        // This overload of parse takes the arguments last first, because CLI11 consumes them from
        // the back: "demo", "m.db" is passed as "m.db", "demo".
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        // A request for help also arrives as a ParseError, but with status 0: exit prints the help
        // to mOut and the run counts as done. CLI11's various nonzero codes are all folded into
        // kBadArguments.
        const int status = app.exit(error, mOut, mErr);
        return status == 0 ? kDone : kBadArguments;
    }

    // The order of the handlers matters: std::exception has to stay last, since it would otherwise
    // swallow the more specific types and their statuses. FileError has no handler of its own, so
    // it ends there and gives kMachineFailed.
    try {
        if (demo->parsed()) {
            RunDemo(options);
        } else if (generate->parsed()) {
            RunGenerate(options);
        } else if (import->parsed()) {
            RunImport(options, mIn);
        } else if (exportCommand->parsed()) {
            RunExport(options, mOut);
        } else if (faultAdd->parsed()) {
            RunFaultAdd(options);
        } else if (faultClear->parsed()) {
            Machine::Open(options.file)->ClearFaults();
        } else if (faultList->parsed()) {
            RunFaultList(options, mOut);
        } else if (volume->parsed()) {
            RunVolume(options, mOut);
        } else if (summary->parsed()) {
            RunSummary(options, mOut);
        }
        return kDone;
    } catch (const ArgumentError& error) {
        mErr << kProgram << ": " << error.what() << "\n";
        return kBadArguments;
    } catch (const JsonError& error) {
        mErr << kProgram << ": " << error.what() << "\n";
        return kBadJson;
    } catch (const nlohmann::json::exception& error) {
        mErr << kProgram << ": bad JSON: " << error.what() << "\n";
        return kBadJson;
    } catch (const PlatformError& error) {
        // The platform's numeric code is added to the message, since several failures share this
        // one exit status.
        mErr << kProgram << ": " << error.what() << " (code " << error.code() << ")\n";
        return kMachineFailed;
    } catch (const std::exception& error) {
        mErr << kProgram << ": " << error.what() << "\n";
        return kMachineFailed;
    }
}
