// stavrel-quota: reports and batch changes of disk quotas from the command line, on the same
// machine file and through the same record and write classes as the windows.
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ApplyCommand.h"
#include "DefaultsCommand.h"
#include "DriveText.h"
#include "ErrorReport.h"
#include "ExitStatus.h"
#include "ListCommand.h"
#include "OrphansCommand.h"
#include "QuotaList.h"
#include "SetCommand.h"
#include "ToolError.h"
#include "platform/machine/Machine.h"

namespace {

// Builds one command line with five subcommands and hands the parsed values to the matching
// command class, whose result becomes the process exit status. Parsing fills a single Arguments
// object that the subcommands share. After that the drive and format texts are converted, the
// machine is opened and made current, and one Run call writes to standard output and standard
// error. Exceptions from these later steps are turned into a message on standard error and an exit
// status, while command line errors are settled earlier, before any machine is opened.
constexpr const char* kExitStatuses =
    "Exit status:\n"
    "  0   done (for set and apply: every change reached the volume)\n"
    "  1   input refused: a check failed, an unknown account or scope, a bad CSV file,\n"
    "      a volume that is not NTFS; nothing was written\n"
    "  2   the platform or the machine file failed (the volume cannot be opened, the\n"
    "      directory cannot be read, the machine file is unusable)\n"
    "  3   some writes did not reach the volume (the others did)\n"
    "  64  bad command line (also a drive that is not a letter, c or c:)\n"
    "\n"
    "The machine file is $STAVREL_MACHINE, else $XDG_DATA_HOME/stavrel/machine.db.";

// Ends with an empty line because the exit statuses are appended straight after it in the footer
// of list.
constexpr const char* kListNote =
    "Rows, columns and order are those of the quota entries window. The window shows\n"
    "\"Rebuilding...\" for the account last opened in its settings dialog while the quota\n"
    "file is rebuilt; this tool opens no dialog, so no row ever shows \"Rebuilding...\"\n"
    "(the --status value is accepted and then matches no row).\n\n";

// CLI11 keeps references to these fields and writes them during parse, so the object must outlive
// the parsing. Several subcommands bind the same field (drive is bound by all five), which is
// harmless because only one subcommand can run.
struct Arguments {
    std::string drive;
    std::string scope;
    // The default must be a name that ParseFormat accepts: main converts this field even for set,
    // apply and defaults, which have no --format option.
    std::string format = "table";
    std::vector<std::string> statuses;
    std::string logon;
    std::string limit;
    std::string warning;
    bool noLimit = false;
    std::string file;
    bool dryRun = false;
};

// Makes the machine current before any command runs, since the Run calls are not passed one. The
// caller also gets a reference to hold while the command works.
std::shared_ptr<Machine> OpenMachine() {
    std::shared_ptr<Machine> machine = Machine::OpenDefault();
    Machine::SetCurrent(machine);
    return machine;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    CLI::App app{"Disk quota reports and batch changes on the machine's volumes.", "stavrel-quota"};
    // Exactly one subcommand is required. The dispatch at the end of main relies on this when it
    // reaches orphans without a test.
    app.require_subcommand(1, 1);
    app.footer(kExitStatuses);

    const auto formatOption = [&](CLI::App* sub) {
        sub->add_option("--format", args.format, "Output form: table, csv or json")
            ->check(CLI::IsMember({"table", "csv", "json"}, CLI::ignore_case))
            ->capture_default_str();
    };

    CLI::App* defaults = app.add_subcommand(
        "defaults",
        "The volume's quota defaults (megabytes) and state, as the main window shows them");
    defaults->add_option("DRIVE", args.drive, "Drive, such as c or c:")->required();
    defaults->footer(kExitStatuses);

    CLI::App* list = app.add_subcommand(
        "list", "The quota entries of a scope's accounts, as the quota entries window lists them");
    list->add_option("DRIVE", args.drive, "Drive, such as c or c:")->required();
    // The option pointer is kept so that count() can later tell an omitted scope from one given as
    // empty text.
    CLI::Option* scopeOption = list->add_option(
        "SCOPE", args.scope,
        "Computer or domain (default: the primary domain, or the computer when there is none)");
    formatOption(list);
    // The delimiter splits the value before the check, so "OK,Warning" becomes two entries and
    // each must match a status text, in any letter case.
    list->add_option("--status", args.statuses,
                     "Only rows of these statuses, comma-separated: OK, Warning, UNKNOWN, "
                     "Rebuilding...")
        ->delimiter(',')
        ->check(CLI::IsMember(QuotaList::StatusTexts(), CLI::ignore_case));
    list->footer(std::string(kListNote) + kExitStatuses);

    CLI::App* set = app.add_subcommand(
        "set",
        "Set one account's limit and warning level (megabytes), as the settings dialog does");
    set->add_option("DRIVE", args.drive, "Drive, such as c or c:")->required();
    set->add_option("LOGON", args.logon, "Logon name, SCOPE\\name (letter case ignored)")
        ->required();
    // Bound as text, so the parser does not judge the number; SetCommand receives it as typed.
    CLI::Option* limitOption =
        set->add_option("--limit", args.limit, "Limit in megabytes (rounded to a whole number)");
    CLI::Option* warningOption =
        set->add_option("--warning", args.warning,
                        "Warning level in megabytes (default: the account's own, when not above "
                        "the limit)")
            ->needs(limitOption);
    // With these exclusions, and --warning needing --limit, --no-limit can be combined with
    // neither figure.
    CLI::Option* noLimitOption = set->add_flag("--no-limit", args.noLimit, "Remove the limit")
                                     ->excludes(limitOption)
                                     ->excludes(warningOption);
    set->footer(kExitStatuses);

    CLI::App* apply = app.add_subcommand(
        "apply", "Apply the limits of a CSV file (Logon Name, Quota Limit, Warning Level)");
    apply->add_option("DRIVE", args.drive, "Drive, such as c or c:")->required();
    apply->add_option("FILE", args.file, "CSV file, or - for standard input")->required();
    apply->add_flag("--dry-run", args.dryRun, "Check and show the changes, write nothing");
    apply->footer(
        "The columns are found by their headers, letter case ignored; other columns are\n"
        "ignored, so the CSV of `list` is taken as it is. An empty or 0 Quota Limit means no\n"
        "limit. Every row is checked first; a file with any bad row is refused whole. Rows\n"
        "whose figures are the account's own are not written.\n\n" +
        std::string(kExitStatuses));

    CLI::App* orphans = app.add_subcommand(
        "orphans", "The volume's quota entries that belong to no account of the directory");
    orphans->add_option("DRIVE", args.drive, "Drive, such as c or c:")->required();
    formatOption(orphans);
    orphans->footer(kExitStatuses);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A help request also arrives as a ParseError. exit() prints the help or the error and
        // returns 0 only for the former; CLI11's own nonzero codes, such as 106 for a missing
        // required argument, are all folded into kUsage.
        const int status = app.exit(e);
        return status == 0 ? ExitStatus::kOk : ExitStatus::kUsage;
    }
    // The exclusions forbid giving both options but not omitting both, so that case is caught
    // here. From here on, set has exactly one of them.
    if (set->parsed() && limitOption->count() == 0 && noLimitOption->count() == 0) {
        std::cerr << "stavrel-quota: set needs --limit MB or --no-limit\n"
                  << "Run with --help for more information.\n";
        return ExitStatus::kUsage;
    }

    try {
        // Drive and format are converted before the machine is opened, so a refusal of either
        // leaves the machine file untouched.
        const std::string drive = DriveText::Parse(args.drive);
        const QuotaTable::Format format = QuotaTable::ParseFormat(args.format);
        const std::shared_ptr<Machine> machine = OpenMachine();

        if (defaults->parsed()) {
            return DefaultsCommand::Run(drive, std::cout, std::cerr);
        }
        if (list->parsed()) {
            ListCommand::Options options;
            options.drive = drive;
            // Assigned only when given, so that otherwise the command sees the initial value of
            // its own option and can apply its default. Limit and warning below follow the same
            // pattern.
            if (scopeOption->count() != 0) {
                options.scope = args.scope;
            }
            options.format = format;
            options.statuses = args.statuses;
            return ListCommand::Run(options, std::cout, std::cerr);
        }
        if (set->parsed()) {
            SetCommand::Options options;
            options.drive = drive;
            options.logon = args.logon;
            if (limitOption->count() != 0) {
                options.limit = args.limit;
            }
            if (warningOption->count() != 0) {
                options.warning = args.warning;
            }
            options.noLimit = args.noLimit;
            return SetCommand::Run(options, std::cout, std::cerr);
        }
        if (apply->parsed()) {
            // The braces fill the options by position, so their order must match the field order
            // of the command's options type.
            return ApplyCommand::Run({drive, args.file, args.dryRun}, std::cout, std::cerr);
        }
        // Only orphans can be left here. A new subcommand needs its own branch above, or it would
        // run this one.
        return OrphansCommand::Run({drive, format}, std::cout, std::cerr);
    } catch (const ToolError& e) {
        // This handler has to stand before the std::exception one, which would otherwise take
        // every ToolError and lose the status it carries.
        ErrorReport::Line(std::cerr, e.what());
        return e.exitStatus();
    } catch (const std::exception&) {
        // CurrentException is given no exception object, so it must be called while this handler
        // is active. The inner try catches a standard exception that leaves CurrentException
        // itself, which would otherwise escape main and terminate the process without an exit
        // status.
        try {
            return ErrorReport::CurrentException(std::cerr, "");
        } catch (const std::exception& e) {
            ErrorReport::Line(std::cerr, e.what());
            return ExitStatus::kPlatformError;
        }
    }
}
