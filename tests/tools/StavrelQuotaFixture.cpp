/*
 * Runs the quota tool as a child process on a machine file and supplies the data that the tests
 * compare against. A test builds its machine file from ToolMachine(), passes the file's path to
 * RunQuotaTool, and checks the returned ToolRun or looks up one account with EntryOf in a later
 * export. The child gets the path through its environment and the rest through arguments and
 * standard input. Account SIDs and sizes come from the constants in the header, so the description
 * and the expectations use the same values.
 */
#include "StavrelQuotaFixture.h"

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The full name is derived from the name, so User("alice", kAlice) carries "Full alice"; a test
// can then tell which of the two a column shows.
nlohmann::json User(const std::string& name, const std::string& sid) {
    return {{"class", "User"}, {"name", name}, {"fullName", "Full " + name}, {"sid", sid}};
}

// Sizes are in bytes, and -1 as limit or threshold stands for none. No logonName is set here; the
// three entries whose SIDs belong to no user write their JSON out in full to add one.
nlohmann::json Entry(int id, const std::string& sid, int status, double used, double limit,
                     double threshold) {
    return {{"id", id},     {"sid", sid},     {"status", status},
            {"used", used}, {"limit", limit}, {"threshold", threshold}};
}

}  // namespace

// Each failure to run adds a non-fatal test failure and returns a default ToolRun with status -1
// and empty texts, so the caller carries on and its own checks on the status fail too.
ToolRun RunQuotaTool(const std::string& machinePath, const std::vector<std::string>& arguments,
                     const std::string& input) {
    const QString program = QStringLiteral(STAVREL_BINARY_DIR "/bin/stavrel-quota");
    if (!QFileInfo::exists(program)) {
        ADD_FAILURE() << program.toStdString() << " is not built";
        return {};
    }
    QProcess process;
    // Starting from the parent's environment keeps what the child needs to load and run; only the
    // machine path is put on top.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("STAVREL_MACHINE"), QString::fromStdString(machinePath));
    process.setProcessEnvironment(environment);
    QStringList args;
    for (const std::string& argument : arguments) {
        args << QString::fromStdString(argument);
    }
    process.start(program, args);
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << "stavrel-quota did not start";
        return {};
    }
    // Closing the write channel gives the child end of file after the input. Without it a command
    // reading standard input would wait until the timeout below; with empty input it sees the end
    // at once.
    process.write(input.data(), static_cast<qint64>(input.size()));
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        // kill() only asks for the end, so the second wait lets the process go before the QProcess
        // is destroyed.
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "stavrel-quota did not finish";
        return {};
    }
    ToolRun run;
    // An exit code means something only after a normal exit; a crash becomes -1, which no test
    // expects as a status.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    // Copying by size keeps carriage returns and zero bytes, which the exact comparisons of the
    // CSV output depend on.
    run.out.assign(out.constData(), static_cast<std::size_t>(out.size()));
    run.err.assign(err.constData(), static_cast<std::size_t>(err.size()));
    return run;
}

// The order here is part of the expectations: users with the same status are listed in the order
// of the children, and one test edits c: as drives[0].
nlohmann::json ToolMachine() {
    using namespace ToolSids;
    nlohmann::json machine = {
        {"format", "stavrel-machine"},
        {"version", 1},
        {"computer", {{"name", "HOST1"}, {"domain", "SALES"}, {"currentDrive", "c"}}},
        {"network",
         {{{"class", "Domain"}, {"name", "SALES"}},
          {{"class", "Domain"}, {"name", "ENG"}},
          {{"class", "Workgroup"}, {"name", "HOME"}}}},
        {"scopes",
         {{{"name", "SALES"},
           {"children",
            {User("alice", kAlice),
             User("bob", kBob),
             {{"class", "Group"}, {"name", "Sales Staff"}},
             User("carol", kCarol),
             User("dave", kDave),
             User("erin", kErin),
             User("frank", kFrank),
             User("Smith, \"Jo\"", kSmith),
             {{"class", "Computer"}, {"name", "HOST1"}}}}},
          {{"name", "HOST1"}, {"children", {User("admin", kAdmin)}}},
          {{"name", "ENG"}, {"children", {User("gina", kGina)}}}}},
        {"drives",
         {{{"letter", "c"},
           {"label", "SYSTEM"},
           {"fileSystem", "NTFS"},
           {"volume",
            {{"quotaState", 2},
             {"defaultLimit", 100 * kMB},
             {"defaultThreshold", 90 * kMB},
             {"logLimit", true},
             {"logThreshold", false},
             {"nameResolution", 1},
             {"entries",
              {Entry(256, kAlice, 0, 50 * kMB, 100 * kMB, 90 * kMB),
               Entry(257, kBob, 0, 150 * kMB, 100 * kMB, 90 * kMB),
               Entry(258, kDave, 0, 5 * kMB, -1, -1),
               Entry(259, kErin, 3, 1 * kMB, 100 * kMB, 90 * kMB),
               Entry(260, kFrank, 2, 1 * kMB, 3 * kMB, 2 * kMB),
               Entry(261, kSmith, 0, 2 * kMB, 10 * kMB, 8 * kMB),
               Entry(262, kAdmin, 0, 0, -1, -1),
               Entry(263, kGina, 0, 20 * kMB, 40 * kMB, 30 * kMB),
               {{"id", 264},
                {"sid", "S-1-5-21-7-7-7-9001"},
                {"logonName", "OLDCORP\\ghost"},
                {"status", 2},
                {"used", 300 * kMB},
                {"limit", 500 * kMB},
                {"threshold", 450 * kMB}},
               {{"id", 265},
                {"sid", "S-1-5-21-7-7-7-9002"},
                {"logonName", ""},
                {"status", 5},
                {"used", 10 * kMB},
                {"limit", -1},
                {"threshold", -1}},
               {{"id", 266},
                {"sid", "S-1-5-21-7-7-7-9003"},
                {"logonName", "OLDCORP\\stray"},
                {"status", 1},
                {"used", 2.5 * kMB},
                {"limit", 1.5 * kMB},
                {"threshold", 0.5 * kMB}}}}}}},
          {{"letter", "e"}, {"label", "USB"}, {"fileSystem", "FAT32"}},
          {{"letter", "f"}, {"kind", "removable"}, {"error", 21}},
          {{"letter", "g"},
           {"label", "LOCKED"},
           {"fileSystem", "NTFS"},
           {"volume",
            {{"quotaState", 1},
             {"defaultLimit", -1},
             {"defaultThreshold", 1.5 * kMB},
             {"writable", false},
             {"fileIncomplete", true},
             {"fileRebuilding", true},
             {"entries", nlohmann::json::array()}}}}}},
        {"messages",
         {{"system",
           {{"2", "The system cannot find the file specified.\r\n"},
            {"5", "Access is denied.\r\n"},
            {"21", "The device is not ready.\r\n"},
            {"53", "The network path was not found.\r\n"},
            {"1332", "No mapping between account names and security IDs was done.\r\n"}}},
          {"netmsg.dll", nlohmann::json::object()},
          {"Wininet.dll", nlohmann::json::object()}}}};
    return machine;
}

// The letter is compared before "volume" is read because e: and f: have none and at() would throw.
// The entry is returned as a copy, so it outlives the export.
nlohmann::json EntryOf(const nlohmann::json& exported, const std::string& sid) {
    for (const nlohmann::json& drive : exported.at("drives")) {
        if (drive.at("letter") != "c") {
            continue;
        }
        for (const nlohmann::json& entry : drive.at("volume").at("entries")) {
            if (entry.at("sid") == sid) {
                return entry;
            }
        }
    }
    return nullptr;
}
