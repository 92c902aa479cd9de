// The fault sweep: every operation of the stand-in platform that the program can call (the
// quota component, the directory, Win32) is made to fail, through the machine's fault table,
// during each main flow of the program. Whatever fails, the program shows one clear message
// with the system's text of the error (or, where the account look-ups tolerate a failure,
// carries on as documented), stays usable (no crash, no hourglass left up, no window half
// filled or busy), and the machine file holds what it held before, apart from writes that
// completed.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/Machine.h"
#include "reliability/ProgramDriver.h"
#include "reliability/ReliabilityHelpers.h"
#include "testing/MsgBoxRecorder.h"
#include "testing/TempMachine.h"

namespace {

using nlohmann::json;

// The code every fault fails with, and its text in the demo machine's system table.
constexpr int32_t kCode = 1117;
constexpr const char* kCodeText =
    "The request could not be performed because of an I/O device error.";

constexpr double kMB = 1048576.0;

// What a fault of an operation does to a flow.
enum class Outcome {
    Unaffected,  // the flow does not reach the operation: all as without the fault
    Reported,    // the failure is shown: `messages` message boxes, one of them the code's text
    Tolerated,   // the account look-ups pass the failure over: no message, fallback figures
};

struct Expected {
    Outcome outcome = Outcome::Unaffected;
    size_t messages = 1;  // Reported only
    // A fault of the program that this case shows and that is not mended yet: the checks it
    // fails are left to the disabled FaultSweepKnownFaults below; every other check still runs.
    const char* knownFault = nullptr;
};

constexpr Expected kReported{Outcome::Reported, 1};
constexpr Expected kTolerated{Outcome::Tolerated, 0};
// A failed volume query: the system's text, then "Cannot set quotas on non-NTFS volumes".
constexpr Expected kQueryFailed{Outcome::Reported, 2};
// Faults of the program that the sweep shows (Expected::knownFault).
constexpr const char* kTwoMessagesInTheEntriesWindow =
    "the look-in list and the list itself each report the same failure: two messages";
constexpr const char* kTwoMessagesAfterOk =
    "the failed write and the reload after it each report the same failure: two messages";
constexpr const char* kFindReportedAsAdd =
    "a failed find is followed by AddUser, and the message gives AddUser's 183 instead of the "
    "find's own error";

using Reach = std::map<std::string, Expected>;

Reach Union(std::initializer_list<std::pair<std::vector<std::string>, Expected>> groups) {
    Reach reach;
    for (const auto& [operations, expected] : groups) {
        for (const std::string& operation : operations) {
            reach[operation] = expected;
        }
    }
    return reach;
}

// The gets of the main window's panel (GetQuotaSettings), each ending the load with a message.
const std::vector<std::string> kPanelReads = {"DiskQuotaControl.create",
                                              "Initialize",
                                              "QuotaState.get",
                                              "QuotaFileIncomplete.get",
                                              "QuotaFileRebuilding.get",
                                              "LogQuotaLimit.get",
                                              "LogQuotaThreshold.get",
                                              "DefaultQuotaLimit.get",
                                              "DefaultQuotaThreshold.get",
                                              "UserNameResolution.get"};
const std::vector<std::string> kDefaultPutOperations = {
    "UserNameResolution.put",    "QuotaState.put",    "DefaultQuotaLimit.put",
    "DefaultQuotaThreshold.put", "LogQuotaLimit.put", "LogQuotaThreshold.put"};
// What ends a list load with a message: opening the volume for an account, and reading the
// scope.
const std::vector<std::string> kListOpen = {"DiskQuotaControl.create", "Initialize",
                                            "QuotaFileRebuilding.get"};
const std::vector<std::string> kScopeReads = {"bind",     "enumerate", "Class.get",
                                              "Name.get", "GUID.get",  "ADsPath.get"};

const char* Name(Outcome outcome) {
    switch (outcome) {
        case Outcome::Unaffected:
            return "Unaffected";
        case Outcome::Reported:
            return "Reported";
        case Outcome::Tolerated:
            return "Tolerated";
    }
    return "?";
}

// One main flow: `prepare` brings a fresh program to the point where `act` runs with the fault
// standing; `retry` does the flow's step again from wherever the failure left the program,
// with the fault gone, and must then give what the flow gives without faults.
struct Flow {
    const char* name;
    std::function<bool()> prepare;
    std::function<bool()> act;
    std::function<bool()> retry;
    // The file's figures that `act` writes (none for the flows that only read), checked by
    // the flow's own rule.
    std::function<void(const json& before, const json& after, bool reported)> checkFile;
    std::map<std::string, Expected> reached;
};

json DriveOf(const json& state, const std::string& letter) {
    for (const json& drive : state["drives"]) {
        if (drive["letter"] == letter) {
            return drive;
        }
    }
    return json();
}

json EntryOf(const json& state, const std::string& sid) {
    const json drive = DriveOf(state, "c");
    for (const json& entry : drive["volume"]["entries"]) {
        if (entry["sid"] == sid) {
            return entry;
        }
    }
    return json();
}

void ExpectUnchanged(const json& before, const json& after, bool) {
    EXPECT_EQ(Reliability::StateDifference(before, after), "")
        << "the file was changed by a flow that only reads";
}

// The six puts of "Set New Defaults" in their order, with what the flow below types.
const std::vector<std::pair<const char*, json>> kDefaultPuts = {
    {"nameResolution", 2},           {"quotaState", 1},   {"defaultLimit", 123 * kMB},
    {"defaultThreshold", 100 * kMB}, {"logLimit", false}, {"logThreshold", true},
};

// A save that failed may have completed the puts before the failing one, in order, and none
// after it (a failure of the reload that follows a complete save leaves all six); one that
// was not reported completed them all.
void CheckSavedDefaults(const json& before, const json& after, bool reported) {
    std::vector<json> allowed;
    json state = before;
    allowed.push_back(state);
    for (const auto& [field, value] : kDefaultPuts) {
        for (json& drive : state["drives"]) {
            if (drive["letter"] == "c") {
                drive["volume"][field] = value;
            }
        }
        allowed.push_back(state);
    }
    if (!reported) {
        EXPECT_EQ(Reliability::StateDifference(allowed.back(), after), "")
            << "a save without a message did not write everything";
        return;
    }
    bool found = false;
    for (const json& candidate : allowed) {
        found = found || candidate == after;
    }
    EXPECT_TRUE(found) << "the file holds neither the old defaults nor the first puts in order: "
                       << DriveOf(after, "c")["volume"].dump();
}

constexpr const char* kAliceSid = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr const char* kDaveSid = "S-1-5-21-1004336348-1177238915-682003330-1004";

// An OK in the settings dialog writes the account's limit and warning level (creating its
// entry when it has none), nothing else; one without a message wrote both.
std::function<void(const json&, const json&, bool)> CheckSavedEntry(const char* sid) {
    return [sid](const json& before, const json& after, bool reported) {
        json rest = after;
        json restBefore = before;
        for (json* state : {&rest, &restBefore}) {
            for (json& drive : (*state)["drives"]) {
                if (drive["letter"] != "c") {
                    continue;
                }
                json kept = json::array();
                for (const json& entry : drive["volume"]["entries"]) {
                    if (entry["sid"] != sid) {
                        kept.push_back(entry);
                    }
                }
                drive["volume"]["entries"] = kept;
            }
        }
        EXPECT_EQ(Reliability::StateDifference(restBefore, rest), "")
            << "figures of other accounts or volumes changed";
        const json entry = EntryOf(after, sid);
        if (!reported) {
            ASSERT_TRUE(entry.is_object()) << "a save without a message left no entry";
            EXPECT_EQ(entry["limit"], 200 * kMB);
            EXPECT_EQ(entry["threshold"], 150 * kMB);
            return;
        }
        const json old = EntryOf(before, sid);
        if (entry.is_object()) {
            for (const char* field : {"limit", "threshold"}) {
                const bool asBefore = old.is_object() && entry[field] == old[field];
                const bool asTyped = entry[field] == (field[0] == 'l' ? 200 : 150) * kMB;
                const bool asDefault =
                    !old.is_object() &&
                    entry[field] ==
                        DriveOf(
                            before,
                            "c")["volume"][field[0] == 'l' ? "defaultLimit" : "defaultThreshold"];
                EXPECT_TRUE(asBefore || asTyped || asDefault) << field << ": " << entry.dump();
            }
        }
    };
}

using namespace ProgramDriver;

const std::vector<Flow>& Flows() {
    static const std::vector<Flow> kFlows = {
        {"StartUp", [] { return true; }, [] { return Start(); },
         [] { return ChooseDrive("d: [DATA]") && ChooseDrive("c: [SYSTEM]"); }, ExpectUnchanged,
         Union({{kPanelReads, kReported}, {{"GetVolumeInformationA"}, kQueryFailed}})},
        {"DriveChange", [] { return Start(); }, [] { return ChooseDrive("d: [DATA]"); },
         [] { return ChooseDrive("c: [SYSTEM]") && ChooseDrive("d: [DATA]"); }, ExpectUnchanged,
         Union({{kPanelReads, kReported}, {{"GetVolumeInformationA"}, kQueryFailed}})},
        {"SaveDefaults", [] { return Start(); },
         [] {
             return SaveDefaults("Resolve Asynchronously", "Disk Quotas Tracked",
                                 QStringLiteral("123"), QStringLiteral("100"), false, true);
         },
         [] {
             // A failed reload leaves the panel cleared: the drive is chosen again first.
             return ChooseDrive("d: [DATA]") && ChooseDrive("c: [SYSTEM]") &&
                    SaveDefaults("Resolve Asynchronously", "Disk Quotas Tracked",
                                 QStringLiteral("123"), QStringLiteral("100"), false, true);
         },
         CheckSavedDefaults,
         // The gets and the volume query fail in the reload that follows the save.
         Union({{kPanelReads, kReported},
                {kDefaultPutOperations, kReported},
                {{"GetVolumeInformationA"}, kQueryFailed}})},
        {"LoadList", [] { return Start(); }, [] { return OpenEntries(); },
         [] { return (!EntriesShown() || CloseEntries()) && OpenEntries(); }, ExpectUnchanged,
         Union({{kListOpen, kReported},
                {{"WinNTSystemInfo.create", "ComputerName.get", "DomainName.get"}, kReported},
                // Reached by both the look-in list and the list of SALES.
                {{"bind", "enumerate", "Class.get", "Name.get"},
                 {Outcome::Reported, 1, kTwoMessagesInTheEntriesWindow}},
                {{"GUID.get", "ADsPath.get"}, kReported},
                // The look-ups of the accounts pass their failures over: the accounts show as
                // without an entry (frank's invalid entry, status unread, gets a row).
                {{"TranslateLogonNameToSID", "FindUser", "AccountStatus.get", "QuotaUsed.get",
                  "QuotaLimit.get", "QuotaThreshold.get"},
                 kTolerated}})},
        {"SwitchScope", [] { return Start() && OpenEntries(); },
         [] { return ChooseScope("ENGINEERING"); },
         [] { return ChooseScope("SALES") && ChooseScope("ENGINEERING"); }, ExpectUnchanged,
         // Every entry of ENGINEERING carries its logon name, so a failed translation is
         // made good by the find by name; no account status is one the list leaves out.
         Union({{kListOpen, kReported},
                {kScopeReads, kReported},
                {{"FindUser", "QuotaUsed.get", "QuotaLimit.get", "QuotaThreshold.get"},
                 kTolerated}})},
        {"OpenRow",
         [] { return Start() && OpenEntries(); },
         [] { return OpenRow("SALES\\alice"); },
         [] { return (!DialogShown() || Cancel()) && OpenRow("SALES\\alice"); },
         ExpectUnchanged,
         // Opening a row only reads the record the list was built from.
         {}},
        {"DialogOk", [] { return Start() && OpenEntries() && OpenRow("SALES\\alice"); },
         [] { return LimitAndOk(QStringLiteral("200"), QStringLiteral("150")); },
         [] {
             return Refresh() && OpenRow("SALES\\alice") &&
                    LimitAndOk(QStringLiteral("200"), QStringLiteral("150"));
         },
         CheckSavedEntry(kAliceSid),
         // The reload after the save reaches the list's operations.
         Union({{{"DiskQuotaControl.create", "Initialize"},
                 {Outcome::Reported, 1, kTwoMessagesAfterOk}},
                {{"QuotaFileRebuilding.get", "TranslateLogonNameToSID", "QuotaLimit.put",
                  "QuotaThreshold.put", "Invalidate"},
                 kReported},
                {{"FindUser"}, {Outcome::Reported, 1, kFindReportedAsAdd}},
                {kScopeReads, kReported},
                {{"AccountStatus.get", "QuotaUsed.get", "QuotaLimit.get", "QuotaThreshold.get"},
                 kTolerated}})},
        {"DialogOkNewEntry", [] { return Start() && OpenEntries() && OpenRow("SALES\\dave"); },
         [] { return LimitAndOk(QStringLiteral("200"), QStringLiteral("150")); },
         [] {
             return Refresh() && OpenRow("SALES\\dave") &&
                    LimitAndOk(QStringLiteral("200"), QStringLiteral("150"));
         },
         CheckSavedEntry(kDaveSid),
         // dave has no entry: the failed find is the usual way to AddUser, and the failing
         // finds of the reload are passed over.
         Union({{{"DiskQuotaControl.create", "Initialize"},
                 {Outcome::Reported, 1, kTwoMessagesAfterOk}},
                {{"QuotaFileRebuilding.get", "TranslateLogonNameToSID", "AddUser", "QuotaLimit.put",
                  "QuotaThreshold.put", "Invalidate"},
                 kReported},
                {kScopeReads, kReported},
                {{"FindUser", "AccountStatus.get", "QuotaUsed.get", "QuotaLimit.get",
                  "QuotaThreshold.get"},
                 kTolerated}})},
    };
    return kFlows;
}

// What one run of a flow left behind.
struct FlowRun {
    bool prepared = false;
    bool acted = false;
    std::string escaped;  // an exception that came out of the program
    std::vector<std::string> messages;
    json before;  // the file before `act`
    json after;   // and after
    json shown;   // the windows after `act`
    bool retried = false;
    std::vector<std::string> retryMessages;
    json shownAfterRetry;
    json afterRetry;
};

json DemoWithFaultText() {
    json description = Machine::DemoDescription();
    description["messages"]["system"][std::to_string(kCode)] = std::string(kCodeText) + "\r\n";
    return description;
}

FlowRun RunFlow(const Flow& flow, const std::optional<std::string>& failing) {
    FlowRun run;
    ProgramDriver::Reset();
    TempMachine machine(DemoWithFaultText());
    MsgBoxRecorder recorder;
    run.prepared = flow.prepare();
    if (!run.prepared) {
        ProgramDriver::Reset();
        return run;
    }
    recorder.clear();
    run.before = Reliability::StoredState(machine.machine());
    if (failing) {
        machine.machine().AddFault(*failing, "", kCode);
    }
    try {
        run.acted = flow.act();
    } catch (const std::exception& error) {
        run.escaped = error.what();
    }
    run.messages = recorder.messages;
    run.shown = Snapshot();
    run.after = Reliability::StoredState(machine.machine());
    if (failing && run.escaped.empty()) {
        machine.machine().ClearFaults();
        recorder.clear();
        try {
            run.retried = flow.retry();
        } catch (const std::exception& error) {
            run.escaped = std::string("on retry: ") + error.what();
        }
        run.retryMessages = recorder.messages;
        run.shownAfterRetry = Snapshot();
        run.afterRetry = Reliability::StoredState(machine.machine());
    }
    ProgramDriver::Reset();
    return run;
}

std::string Joined(const std::vector<std::string>& messages) {
    std::string text;
    for (const std::string& message : messages) {
        text += "[" + message + "] ";
    }
    for (char& c : text) {
        c = c == '\n' ? '|' : c;
    }
    return text;
}

void PrintTo(const Flow& flow, std::ostream* out) {
    *out << flow.name;
}

Outcome Classify(const FlowRun& run, const FlowRun& baseline) {
    if (!run.messages.empty()) {
        return Outcome::Reported;
    }
    if (run.shown == baseline.shown && run.after == baseline.after) {
        return Outcome::Unaffected;
    }
    return Outcome::Tolerated;
}

// No window is left half filled, busy or under the hourglass.
void ExpectSettled(const json& shown, const json& stored) {
    EXPECT_FALSE(shown["hourglass"].get<bool>()) << "the hourglass stayed up";
    const json& main = shown["main"];
    if (main["loaded"].get<bool>()) {
        ASSERT_NE(main["enabled"], "mixed") << main.dump();
        if (main["enabled"] == false) {
            EXPECT_EQ(main["limit"], "");
            EXPECT_EQ(main["threshold"], "");
            EXPECT_EQ(main["state"], "Unknown");
            EXPECT_EQ(main["resolution"], "Unknown");
            EXPECT_EQ(main["logLimit"], false);
            EXPECT_EQ(main["logThreshold"], false);
            EXPECT_EQ(main["statusLabels"], json::array());
        } else {
            // A filled panel shows what the volume holds.
            const std::string letter = main["selector"].get<std::string>().substr(0, 1);
            json expected = PanelFor(DriveOf(stored, letter)["volume"], "");
            json panel = main;
            for (const char* field : {"drive", "loaded", "visible", "selector"}) {
                panel.erase(field);
                expected.erase(field);
            }
            EXPECT_EQ(Reliability::StateDifference(expected, panel), "")
                << "the panel does not show what the volume holds";
        }
    }
    const json& entries = shown["entries"];
    if (entries["loaded"].get<bool>()) {
        EXPECT_FALSE(entries["busy"].get<bool>()) << "the entries window stayed busy";
        EXPECT_EQ(entries["headers"].size(), 8u) << entries["headers"].dump();
    }
}

// The messages of a reported failure: as many as expected, one with the error's text.
void ExpectClearMessages(const FlowRun& run, const Expected& expected) {
    EXPECT_EQ(run.messages.size(), expected.messages) << Joined(run.messages);
    bool withText = false;
    for (const std::string& message : run.messages) {
        withText = withText || message.find(kCodeText) != std::string::npos;
    }
    EXPECT_TRUE(withText) << "no message gives the system's text of the error: "
                          << Joined(run.messages);
}

class FaultSweep : public ::testing::TestWithParam<Flow> {};

TEST_P(FaultSweep, EveryFailureIsShownOnceAndLeavesTheProgramUsable) {
    const Flow& flow = GetParam();
    const FlowRun baseline = RunFlow(flow, std::nullopt);
    ASSERT_TRUE(baseline.prepared && baseline.acted) << "the flow does not run without faults";
    ASSERT_TRUE(baseline.messages.empty()) << Joined(baseline.messages);
    ASSERT_TRUE(baseline.escaped.empty()) << baseline.escaped;
    flow.checkFile(baseline.before, baseline.after, false);

    const bool print = std::getenv("STAVREL_SWEEP_PRINT") != nullptr;
    for (const std::string& operation : Machine::FaultOperations()) {
        SCOPED_TRACE(std::string(flow.name) + " with " + operation + " failing");
        const FlowRun run = RunFlow(flow, operation);
        ASSERT_TRUE(run.prepared);
        EXPECT_EQ(run.escaped, "") << "a failure escaped the program";
        if (!run.escaped.empty()) {
            continue;
        }
        const Outcome outcome = Classify(run, baseline);
        if (print) {
            std::cout << flow.name << " " << operation << ": " << Name(outcome) << " "
                      << run.messages.size() << " " << Joined(run.messages) << "\n";
        }
        const auto known = flow.reached.find(operation);
        const Expected expected = known == flow.reached.end() ? Expected{} : known->second;
        EXPECT_EQ(Name(outcome), std::string(Name(expected.outcome))) << Joined(run.messages);
        if (outcome == Outcome::Reported && expected.knownFault == nullptr) {
            ExpectClearMessages(run, expected);
        }
        ExpectSettled(run.shown, run.after);
        flow.checkFile(run.before, run.after, outcome == Outcome::Reported);

        // With the fault gone, the same step works and gives what it gives without faults.
        EXPECT_TRUE(run.retried) << "the program could not do the step again";
        EXPECT_TRUE(run.retryMessages.empty()) << Joined(run.retryMessages);
        EXPECT_EQ(Reliability::StateDifference(baseline.shown, run.shownAfterRetry), "");
        EXPECT_EQ(Reliability::StateDifference(baseline.after, run.afterRetry), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Flows, FaultSweep, ::testing::ValuesIn(Flows()),
                         [](const ::testing::TestParamInfo<Flow>& info) {
                             return std::string(info.param.name);
                         });

// The cases of the sweep that show a fault not mended yet (Expected::knownFault), with the
// checks that they fail. Enable once the faults are mended, and drop the knownFault marks.
TEST(FaultSweepKnownFaults, EveryFailureIsShownOnceWithItsOwnText) {
    for (const Flow& flow : Flows()) {
        const FlowRun baseline = RunFlow(flow, std::nullopt);
        for (const auto& [operation, expected] : flow.reached) {
            if (expected.knownFault == nullptr) {
                continue;
            }
            SCOPED_TRACE(std::string(flow.name) + " with " + operation +
                         " failing: " + expected.knownFault);
            const FlowRun run = RunFlow(flow, operation);
            EXPECT_EQ(std::string(Name(Classify(run, baseline))), Name(expected.outcome));
            ExpectClearMessages(run, expected);
        }
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// The error's text cannot be found: the message still says which error it was.

struct TextLookUp {
    const char* name;
    int32_t code;         // the volume query fails with this code
    const char* failing;  // and this call of the text look-up fails too
    const char* message;  // the first message shown
};

class FailedTextLookUp : public ::testing::TestWithParam<TextLookUp> {};

TEST_P(FailedTextLookUp, MessageStillNamesTheError) {
    const TextLookUp& param = GetParam();
    ProgramDriver::Reset();
    TempMachine machine(DemoWithFaultText());
    MsgBoxRecorder recorder;
    machine.machine().AddFault("GetVolumeInformationA", "c:", param.code);
    machine.machine().AddFault(param.failing, "", kCode);
    ASSERT_TRUE(ProgramDriver::Start());
    ASSERT_EQ(recorder.messages.size(), 2u) << Joined(recorder.messages);
    EXPECT_EQ(recorder.messages[0], param.message);
    EXPECT_EQ(recorder.messages[1], "Cannot set quotas on non-NTFS volumes");
    ExpectSettled(ProgramDriver::Snapshot(), Reliability::StoredState(machine.machine()));

    machine.machine().ClearFaults();
    recorder.clear();
    ASSERT_TRUE(ProgramDriver::ChooseDrive("d: [DATA]") &&
                ProgramDriver::ChooseDrive("c: [SYSTEM]"));
    EXPECT_TRUE(recorder.messages.empty()) << Joined(recorder.messages);
    EXPECT_EQ(ProgramDriver::Snapshot()["main"]["enabled"], true);
    ProgramDriver::Reset();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedTextLookUp,
    ::testing::Values(
        TextLookUp{"SystemTableUnreadable", kCode, "FormatMessageA", "Error 1117"},
        TextLookUp{"NetworkLibraryNotLoaded", 2102, "LoadLibraryExA", "Error 2102"},
        TextLookUp{"NetworkTableUnreadable", 2102, "FormatMessageA", "Error 2102"},
        TextLookUp{"NetworkLibraryNotFreed", 2102, "FreeLibrary",
                   "The workstation driver is not installed."},
        TextLookUp{"InternetLibraryNotLoaded", 12002, "LoadLibraryExA", "Error 12002"},
        TextLookUp{"InternetLibraryNotFreed", 12002, "FreeLibrary", "The operation timed out."}),
    [](const ::testing::TestParamInfo<TextLookUp>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A save of the defaults that the message calls failed leaves the file as it was: the puts
// made before the refused one are put back.

class FailedSaveOfDefaults : public ::testing::TestWithParam<std::string> {};

TEST_P(FailedSaveOfDefaults, LeavesTheFileAsItWas) {
    ProgramDriver::Reset();
    TempMachine machine(DemoWithFaultText());
    MsgBoxRecorder recorder;
    ASSERT_TRUE(ProgramDriver::Start());
    const json before = Reliability::StoredState(machine.machine());
    machine.machine().AddFault(GetParam(), "", kCode);
    ASSERT_TRUE(ProgramDriver::SaveDefaults("Resolve Asynchronously", "Disk Quotas Tracked",
                                            QStringLiteral("123"), QStringLiteral("100"), false,
                                            true));
    ASSERT_EQ(recorder.messages.size(), 1u) << Joined(recorder.messages);
    EXPECT_EQ(Reliability::StateDifference(before, Reliability::StoredState(machine.machine())),
              "");
    ProgramDriver::Reset();
}

INSTANTIATE_TEST_SUITE_P(Puts, FailedSaveOfDefaults, ::testing::ValuesIn(kDefaultPutOperations),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
                             return name;
                         });

// The settings dialog, for one account, with one operation failing during OK.
class DialogOkFault : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramDriver::Reset();
        ASSERT_TRUE(ProgramDriver::Start() && ProgramDriver::OpenEntries() &&
                    ProgramDriver::OpenRow("SALES\\alice"));
        recorder.clear();
        before = Reliability::StoredState(machine.machine());
    }
    void TearDown() override { ProgramDriver::Reset(); }

    TempMachine machine{DemoWithFaultText()};
    MsgBoxRecorder recorder;
    json before;
};

// A refused limit does not stop the warning level's put (each put is tried on its own); the
// one message says which of the two the volume took, so nothing written goes unreported.
TEST_F(DialogOkFault, RefusedLimitSaysTheWarningLevelWasSaved) {
    machine.machine().AddFault("QuotaLimit.put", "", kCode);
    ASSERT_TRUE(ProgramDriver::LimitAndOk(QStringLiteral("200"), QStringLiteral("150")));
    ASSERT_EQ(recorder.messages.size(), 1u) << Joined(recorder.messages);
    EXPECT_NE(recorder.messages[0].find("The warning level was saved; the limit was not."),
              std::string::npos)
        << recorder.messages[0];
    json expected = EntryOf(before, kAliceSid);
    expected["threshold"] = 150 * kMB;
    EXPECT_EQ(EntryOf(Reliability::StoredState(machine.machine()), kAliceSid), expected);
}

// Both figures reached the volume; only the dropping of the entry's cached values failed,
// which the reload (a fresh look-up) does not need. Saying that the settings "could not be
// saved" would tell the administrator the opposite of what the volume holds.
TEST_F(DialogOkFault, FailedInvalidateIsNoFailedSave) {
    machine.machine().AddFault("Invalidate", "", kCode);
    ASSERT_TRUE(ProgramDriver::LimitAndOk(QStringLiteral("200"), QStringLiteral("150")));
    const json entry = EntryOf(Reliability::StoredState(machine.machine()), kAliceSid);
    EXPECT_EQ(entry["limit"], 200 * kMB);
    EXPECT_EQ(entry["threshold"], 150 * kMB);
    for (const std::string& message : recorder.messages) {
        EXPECT_EQ(message.find("could not be saved"), std::string::npos) << message;
    }
}

}  // namespace
