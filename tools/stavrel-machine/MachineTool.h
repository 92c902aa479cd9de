#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The stavrel-machine command: creates, imports, exports and adjusts machine files (the
// simulated computer the program runs on). Every failure is reported as one message on the
// error stream naming the place (the option, the field path, the line and column of a JSON
// text, or the file) and leaves the machine file as it was.
//
// Exit statuses (also listed by --help):
//   0  done
//   1  the machine file cannot be used (missing, not a machine, exists without --force,
//      unreadable or not writable) or the platform refused the change
//   2  bad command line: an unknown command, a missing or malformed argument, or an argument
//      the machine has no such thing for (an unknown drive)
//   3  bad JSON description: a syntax error (line and column) or a bad field (its path)
class MachineTool {
public:
    static constexpr int kDone = 0;
    static constexpr int kMachineFailed = 1;
    static constexpr int kBadArguments = 2;
    static constexpr int kBadJson = 3;

    // `in` is read by "import FILE -"; results go to `out`, messages to `err`. The streams are
    // borrowed for the call.
    MachineTool(std::istream& in, std::ostream& out, std::ostream& err);

    // Runs one command line (arguments without the program name) and gives the exit status.
    // Never throws.
    int Run(const std::vector<std::string>& arguments);

private:
    std::istream& mIn;
    std::ostream& mOut;
    std::ostream& mErr;
};
