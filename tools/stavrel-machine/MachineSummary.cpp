/*
 * Turns the JSON description of a machine into a few lines of plain text, working only on the
 * description passed in. MachineSummary::Text walks the document from top to bottom: computer,
 * network, drives, accounts, faults. It hands each drive and each scope to a helper that returns
 * one line without its line break, which Text adds along with the indent. Fields read with at()
 * are required and throw when missing, while those read with value() fall back to a default, so a
 * sparse description still gives a summary.
 */
#include "MachineSummary.h"

#include <cstdint>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/runtime/Conversions.h"
#include "platform/runtime/TextCompare.h"

namespace {

// Only a count of exactly 1 takes the singular, so zero reads as plural: 1 gives "user", 0 and 2
// give "users".
std::string Counted(int64_t count, const char* singular, const char* plural) {
    return Conversions::LongToText(count) + " " + (count == 1 ? singular : plural);
}

// A negative size stands for "no limit set" and prints as "none"; zero is a real value and is
// printed in MB. The division uses binary megabytes, so 5242880 bytes is 5 MB.
std::string Megabytes(double bytes) {
    if (bytes < 0) {
        return "none";
    }
    return Conversions::DoubleToText(bytes / 1048576.0) + " MB";
}

// A state outside 0 to 2 is shown by its number instead of failing, so an unfamiliar value stays
// visible in the summary.
std::string QuotaStateText(int64_t state) {
    switch (state) {
        case 0:
            return "quotas disabled";
        case 1:
            return "quotas tracked";
        case 2:
            return "quotas enforced";
        default:
            return "quota state " + Conversions::LongToText(state);
    }
}

// Builds the line from left to right and returns early as soon as the rest has nothing to
// describe: after a query error, or when the drive has no volume. Only "letter" is required; a
// missing label is left out and a missing kind reads as "fixed".
std::string DriveLine(const nlohmann::json& drive) {
    std::ostringstream line;
    line << drive.at("letter").get<std::string>() << ":";
    const std::string label = drive.value("label", "");
    if (!label.empty()) {
        line << " [" << label << "]";
    }
    line << " " << drive.value("kind", "fixed");
    // A drive whose query fails shows its code and nothing more, even if the description also
    // holds a file system or a volume for it.
    if (drive.contains("error")) {
        line << ", query fails with " << drive.at("error").get<int64_t>();
        return line.str();
    }
    const std::string fileSystem = drive.value("fileSystem", "");
    line << ", " << (fileSystem.empty() ? std::string("no file system") : fileSystem);
    if (!drive.contains("volume")) {
        return line.str();
    }
    const nlohmann::json& volume = drive.at("volume");
    // The default is written as int64_t{0} because value() returns the type of its default; a
    // plain 0 would read the state as int.
    line << ", " << QuotaStateText(volume.value("quotaState", int64_t{0}));
    // The -1.0 defaults feed the negative case of Megabytes, so a limit missing from the
    // description prints as "none", not as 0 MB.
    line << ", default limit " << Megabytes(volume.value("defaultLimit", -1.0)) << ", threshold "
         << Megabytes(volume.value("defaultThreshold", -1.0));
    if (volume.value("fileRebuilding", false)) {
        line << ", quota file rebuilding";
    }
    if (volume.value("fileIncomplete", false)) {
        line << ", quota file incomplete";
    }
    // Writable is the assumed state, so the note appears only when the description says false
    // outright.
    if (!volume.value("writable", true)) {
        line << ", read-only for the user";
    }
    const auto entries = volume.contains("entries") ? volume.at("entries").size() : 0;
    line << ", " << Counted(static_cast<int64_t>(entries), "entry", "entries");
    return line.str();
}

// Counts only the direct children of the scope, by class name. A class other than User, Group or
// Computer goes into a fourth count, shown only when above zero, while the first three are shown
// even at zero.
std::string ScopeLine(const nlohmann::json& scope) {
    int64_t users = 0;
    int64_t groups = 0;
    int64_t computers = 0;
    int64_t others = 0;
    if (scope.contains("children")) {
        for (const auto& child : scope.at("children")) {
            const std::string className = child.at("class").get<std::string>();
            if (TextCompare::Equals(className, "User")) {
                ++users;
            } else if (TextCompare::Equals(className, "Group")) {
                ++groups;
            } else if (TextCompare::Equals(className, "Computer")) {
                ++computers;
            } else {
                ++others;
            }
        }
    }
    std::string line = scope.at("name").get<std::string>() + ": " +
                       Counted(users, "user", "users") + ", " + Counted(groups, "group", "groups") +
                       ", " + Counted(computers, "computer", "computers");
    if (others > 0) {
        line += ", " + Counted(others, "other object", "other objects");
    }
    return line;
}

}  // namespace

std::string MachineSummary::Text(const nlohmann::json& description) {
    std::ostringstream text;
    const nlohmann::json& computer = description.at("computer");
    const std::string domain = computer.value("domain", "");
    text << "Computer " << computer.at("name").get<std::string>() << ", "
         << (domain.empty() ? std::string("no domain") : "domain " + domain) << ", current drive "
         << computer.value("currentDrive", "") << ":\n";

    text << "Network:";
    // Read with an empty array as default, so a description without "network" prints " none" just
    // as an empty list does.
    const auto network = description.value("network", nlohmann::json::array());
    if (network.empty()) {
        text << " none";
    }
    // The first child is preceded by a space and each later one by a comma, which gives "Network:
    // A (x), B (y)" without a trailing separator.
    bool first = true;
    for (const auto& child : network) {
        text << (first ? " " : ", ") << child.at("name").get<std::string>() << " ("
             << child.at("class").get<std::string>() << ")";
        first = false;
    }
    text << "\n";

    text << "Drives:\n";
    for (const auto& drive : description.value("drives", nlohmann::json::array())) {
        text << "  " << DriveLine(drive) << "\n";
    }
    text << "Accounts:\n";
    for (const auto& scope : description.value("scopes", nlohmann::json::array())) {
        text << "  " << ScopeLine(scope) << "\n";
    }
    const auto faults = description.value("faults", nlohmann::json::array());
    text << "Faults: "
         << (faults.empty() ? std::string("none")
                            : Counted(static_cast<int64_t>(faults.size()), "fault", "faults") +
                                  " standing (see fault list)")
         << "\n";
    return text.str();
}
