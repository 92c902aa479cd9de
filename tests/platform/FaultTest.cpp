// The fault table: every facade operation fails with the standing fault's code, for its target
// or for any target, and only then.
#include <cctype>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/PlatformTestSupport.h"
#include "platform/directory/Directory.h"
#include "platform/machine/Machine.h"
#include "platform/quota/DiskQuotaControl.h"
#include "platform/win32/Win32.h"
#include "testing/TempMachine.h"

using namespace platform_test;

namespace {

// Differs from both baselines in the table, 0 and 2, so an action that fails with 4242 has met the
// fault the test added and not a failure of its own.
constexpr int32_t kCode = 4242;

// Creates and initializes a new control on every call, so a case built on it passes through
// DiskQuotaControl.create and Initialize before it reaches its own operation. A fault on either of
// those two would therefore stop the later steps as well.
std::shared_ptr<DiskQuotaControl> OpenC() {
    auto control = DiskQuotaControl::Create();
    control->Initialize("C:\\", true);
    return control;
}

// Goes through OpenC and FindUser first. The control is only a temporary here, so the cases hold
// nothing but the user once this returns.
std::shared_ptr<DIDiskQuotaUser> Alice() {
    return OpenC()->FindUser(kAliceSid);
}

// A Win32 call: its failure is a zero result and the thread's last error.
std::function<void()> Win32(std::function<bool()> call) {
    return [call] {
        // Clears what an earlier call left behind, so a stale error cannot be taken for the result
        // of this call.
        win32::SetLastError(0);
        if (!call()) {
            // Turns the last error into the exception that facade operations fail with, so
            // FailureCode can treat both kinds of case alike.
            throw PlatformError(static_cast<int32_t>(win32::GetLastError()));
        }
    };
}

// The copy capture takes the scope and name pointers, not their text, so callers have to pass
// strings that outlive the action. The cases pass literals.
std::function<void()> Child(const char* scope, const char* name, std::function<void(IADs&)> use) {
    return [=] {
        auto enumerator =
            BindContainer(*scope ? std::string("WinNT://") + scope : "WinNT:")->Enumerate();
        while (auto child = enumerator->Next()) {
            // Name() can be made to fail too, so a Name.get fault that matches this child strikes
            // in the comparison, before use runs. The walk also passes the children that come
            // earlier, which is how a fault on bob shows up on the way to carol.
            if (child->Name() == name) {
                use(*child);
                return;
            }
        }
        // Not a PlatformError: a missing child is a mistake in the case and has no Win32 code to
        // report.
        throw std::logic_error("child not found");
    };
}

// Adds an entry for the first of a few accounts that has none yet, so that it can run again.
void AddSomeUser() {
    // Three accounts are enough. The test runs the action four times, and two of those runs are
    // expected to succeed and use up one account each.
    const std::string sids[] = {kDaveSid, "S-1-5-21-2127521184-1604012920-1887927527-1105",
                                "S-1-5-21-3623811015-3361044348-30300820-501"};
    for (const std::string& sid : sids) {
        // Asks the machine directly, because FindUser reports a missing entry as a failure with
        // code 2.
        if (!Machine::Current().FindEntryBySid("c", sid)) {
            OpenC()->AddUser(sid);
            return;
        }
    }
    throw std::logic_error("no account without an entry is left");
}

struct FaultCase {
    const char* operation;
    const char* target;  // a target the operation matches ("" when it takes none)
    // Runs several times against the same machine, so it must cope with what its own earlier
    // successful run left there.
    std::function<void()> action;
    int32_t baseline = 0;  // the code the action fails with when no fault stands
};

// The table is built at the first call and lives to the end of the run, so references to its rows
// stay valid. Some targets are c_str() pointers into strings such as kAliceSid, which must stay
// alive and unchanged for as long. The tests address rows by index.
const std::vector<FaultCase>& Cases() {
    // Many rows name the target in another spelling or by another identity than the call uses:
    // "sales\\alice" for the argument "SALES\\alice", the SID for a user found by logon name, or
    // "c:" for an operation on a user. Together they pin down what counts as a target of each
    // operation.
    static const std::vector<FaultCase> cases = {
        {"DiskQuotaControl.create", "", [] { DiskQuotaControl::Create(); }},
        {"Initialize", "c", [] { OpenC(); }},
        {"Initialize", "C:", [] { OpenC(); }},
        {"Initialize", "c:\\", [] { OpenC(); }},
        {"QuotaState.get", "c:", [] { OpenC()->QuotaState(); }},
        {"QuotaState.put", "c:", [] { OpenC()->SetQuotaState(1); }},
        {"QuotaFileIncomplete.get", "c:", [] { OpenC()->QuotaFileIncomplete(); }},
        {"QuotaFileRebuilding.get", "c:", [] { OpenC()->QuotaFileRebuilding(); }},
        {"LogQuotaLimit.get", "c:", [] { OpenC()->LogQuotaLimit(); }},
        {"LogQuotaLimit.put", "c:", [] { OpenC()->SetLogQuotaLimit(true); }},
        {"LogQuotaThreshold.get", "c:", [] { OpenC()->LogQuotaThreshold(); }},
        {"LogQuotaThreshold.put", "c:", [] { OpenC()->SetLogQuotaThreshold(true); }},
        {"DefaultQuotaLimit.get", "c:", [] { OpenC()->DefaultQuotaLimit(); }},
        {"DefaultQuotaLimit.put", "c:", [] { OpenC()->SetDefaultQuotaLimit(1); }},
        {"DefaultQuotaThreshold.get", "c:", [] { OpenC()->DefaultQuotaThreshold(); }},
        {"DefaultQuotaThreshold.put", "c:", [] { OpenC()->SetDefaultQuotaThreshold(1); }},
        {"UserNameResolution.get", "c:", [] { OpenC()->UserNameResolution(); }},
        {"UserNameResolution.put", "c:", [] { OpenC()->SetUserNameResolution(2); }},
        {"TranslateLogonNameToSID", "sales\\alice",
         [] { OpenC()->TranslateLogonNameToSID("SALES\\alice"); }},
        {"TranslateLogonNameToSID", kAliceSid.c_str(),
         [] { OpenC()->TranslateLogonNameToSID("SALES\\alice"); }},
        // Found by SID, failing for the logon name, and the other way round.
        {"FindUser", "SALES\\alice", [] { OpenC()->FindUser(kAliceSid); }},
        {"FindUser", kAliceSid.c_str(), [] { OpenC()->FindUser("SALES\\alice"); }},
        // A fault comes before "no entry".
        {"FindUser", "c:", [] { OpenC()->FindUser("SALES\\dave"); }, 2},
        {"AddUser", "SALES\\dave", [] { OpenC()->AddUser(kDaveSid); }},
        {"AddUser", "c:", AddSomeUser},
        {"EnumerateUsers", "c:", [] { OpenC()->EnumerateUsers(); }},
        {"Advise", "c:", [] { OpenC()->Advise(nullptr); }},
        {"ID.get", "SALES\\alice", [] { Alice()->ID(); }},
        {"AccountStatus.get", kAliceSid.c_str(), [] { Alice()->AccountStatus(); }},
        {"QuotaUsed.get", "c:", [] { Alice()->QuotaUsed(); }},
        {"QuotaLimit.get", "SALES\\alice", [] { Alice()->QuotaLimit(); }},
        {"QuotaThreshold.get", "SALES\\alice", [] { Alice()->QuotaThreshold(); }},
        {"QuotaLimit.put", "SALES\\alice", [] { Alice()->SetQuotaLimit(1); }},
        {"QuotaThreshold.put", "SALES\\alice", [] { Alice()->SetQuotaThreshold(1); }},
        {"Invalidate", "SALES\\alice", [] { Alice()->Invalidate(); }},
        {"DisplayName.get", "SALES\\alice", [] { Alice()->DisplayName(); }},
        {"QuotaLimitText.get", "SALES\\alice", [] { Alice()->QuotaLimitText(); }},
        {"QuotaUsedText.get", "SALES\\alice", [] { Alice()->QuotaUsedText(); }},
        {"LogonName.get", "SALES\\alice", [] { Alice()->LogonName(); }},
        {"WinNTSystemInfo.create", "", [] { WinNTSystemInfo(); }},
        {"ComputerName.get", "HOST1", [] { WinNTSystemInfo().ComputerName(); }},
        {"DomainName.get", "SALES", [] { WinNTSystemInfo().DomainName(); }},
        {"bind", "WinNT:", [] { BindContainer("WinNT:"); }},
        {"bind", "SALES", [] { BindContainer("WinNT://sales"); }},
        {"enumerate", "WinNT:", [] { BindContainer("WinNT:")->Enumerate(); }},
        {"enumerate", "ENGINEERING", [] { BindContainer("WinNT://ENGINEERING")->Enumerate(); }},
        // A fault on one child's name fails the enumeration when it reaches that child.
        {"enumerate", "bob", Child("SALES", "carol", [](IADs&) {})},
        {"enumerate", "HOME", Child("", "HOME", [](IADs&) {})},
        {"Class.get", "alice", Child("SALES", "alice", [](IADs& a) { a.Class(); })},
        {"Name.get", "SALES", Child("SALES", "bob", [](IADs& a) { a.Name(); })},
        {"GUID.get", "alice", Child("SALES", "alice", [](IADs& a) { a.GUID(); })},
        {"ADsPath.get", "alice", Child("SALES", "alice", [](IADs& a) { a.ADsPath(); })},
        {"GetVolumeInformationA", "c:", Win32([] {
             char label[64];
             return win32::GetVolumeInformationA("C:\\", label, 64, nullptr, nullptr, nullptr,
                                                 nullptr, 0) != 0;
         })},
        {"LoadLibraryExA", "netmsg.dll",
         Win32([] { return win32::LoadLibraryExA("netmsg.dll", 0, 2) != 0; })},
        {"FormatMessageA", "netmsg.dll", Win32([] {
             char text[256];
             // The handle of a library loaded before the fault was added.
             static const win32::HMODULE netmsg = win32::LoadLibraryExA("netmsg.dll", 0, 2);
             return win32::FormatMessageA(0x1A00, netmsg, 2102, 0, text, 256, nullptr) != 0;
         })},
        {"FormatMessageA", "", Win32([] {
             char text[256];
             // The module handle is 0, so no library is named and the row has an empty target.
             return win32::FormatMessageA(0x1200, 0, 21, 0, text, 256, nullptr) != 0;
         })},
        {"FreeLibrary", "NETMSG.dll", Win32([] {
             // Loads anew in each run, so that there is a module to free. The fault names
             // FreeLibrary alone and leaves this step working.
             win32::HMODULE module = win32::LoadLibraryExA("netmsg.dll", 0, 2);
             return win32::FreeLibrary(module) != 0;
         })},
    };
    return cases;
}

// The parameter is an index into Cases(), not the row itself.
class FaultOnEachOperation : public ::testing::TestWithParam<size_t> {};

}  // namespace

// One machine serves all steps, and the fault table is cleared between them so that one fault
// stands at a time. Other changes stay: an entry added by a successful run is still there in the
// next.
TEST_P(FaultOnEachOperation, FailsForItsTargetAndForAnyTarget) {
    const FaultCase& c = Cases()[GetParam()];
    TempMachine temp;
    Machine& m = temp.machine();

    // An empty target in AddFault means any target, so a row without one cannot be tested for a
    // single target. It gets a run with no fault instead, to show that the action meets its
    // baseline.
    if (*c.target != '\0') {
        m.AddFault(c.operation, c.target, kCode);
        EXPECT_EQ(FailureCode(c.action), kCode) << "fault for " << c.target;
        m.ClearFaults();
        // Matches none of the targets, so the action must end as if no fault stood: with 0, or
        // with 2 for the FindUser row that looks up an account without an entry.
        m.AddFault(c.operation, "nobody at all", kCode);
        EXPECT_EQ(FailureCode(c.action), c.baseline) << "fault for another target";
        m.ClearFaults();
    } else {
        EXPECT_EQ(FailureCode(c.action), c.baseline) << "without a fault";
    }
    m.AddFault(c.operation, "", kCode);
    EXPECT_EQ(FailureCode(c.action), kCode) << "fault for any target";
    m.ClearFaults();
    m.AddFault("QuotaState.put", "", kCode);  // another operation's fault changes nothing
    // For the QuotaState.put row the fault just added is its own, so the check would not hold
    // there.
    if (std::string(c.operation) != "QuotaState.put") {
        // Asks only for "not kCode" instead of the baseline, since earlier runs have changed the
        // machine. The row that adds Dave, for example, has already added him once and may now
        // fail for that reason.
        EXPECT_NE(FailureCode(c.action), kCode);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultOnEachOperation, ::testing::Range<size_t>(0, Cases().size()),
                         [](const auto& info) {
                             std::string name = Cases()[info.param].operation;
                             std::string out;
                             for (char ch : name) {
                                 // GoogleTest names may hold only letters, digits and underscores,
                                 // so the dot in "QuotaState.get" becomes an underscore. The cast
                                 // is needed because isalnum is undefined for negative char
                                 // values.
                                 out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             // The index keeps names unique where an operation has several rows:
                             // Initialize_1, Initialize_2 and Initialize_3.
                             return out + "_" + std::to_string(info.param);
                         });

// An operation added to Machine::FaultOperations() without a row in Cases() fails here. The
// opposite slip, a row with an unknown operation, shows when AddFault refuses it. The comparison
// is exact, including upper and lower case.
TEST(Faults, EveryKnownOperationHasACase) {
    std::set<std::string> covered;
    for (const FaultCase& c : Cases()) {
        covered.insert(c.operation);
    }
    for (const std::string& operation : Machine::FaultOperations()) {
        EXPECT_EQ(covered.count(operation), 1u) << operation;
    }
}

TEST(Faults, TableIsListedClearedAndChecked) {
    TempMachine temp;
    Machine& m = temp.machine();
    EXPECT_TRUE(m.Faults().empty());
    m.AddFault("FindUser", "SALES\\alice", 5);
    m.AddFault("bind", "", 53);
    std::vector<Fault> faults = m.Faults();
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].operation, "FindUser");
    EXPECT_EQ(faults[0].target, "SALES\\alice");
    EXPECT_EQ(faults[1].code, 53);
    EXPECT_EQ(temp.Export()["faults"].size(), 2u);

    // Neither the operation nor the target depends on case, and one match among the given targets
    // is enough.
    EXPECT_EQ(m.FaultFor("finduser", {"c:", "sales\\ALICE"}), 5);
    EXPECT_EQ(m.FaultFor("FindUser", {"c:", "SALES\\bob"}), std::nullopt);
    // A fault stored with an empty target applies even when the operation names no target at all.
    EXPECT_EQ(m.FaultFor("bind", {}), 53);
    // An unknown operation is refused when the fault is added, so it cannot sit in the table
    // without effect.
    EXPECT_EQ(FailureCode([&] { m.AddFault("Explode", "", 5); }), 87);

    m.ClearFaults();
    EXPECT_TRUE(m.Faults().empty());
    EXPECT_EQ(m.FaultFor("bind", {}), std::nullopt);
}

TEST(Faults, DriveTargetsMatchInEveryForm) {
    TempMachine temp;
    for (const char* stored : {"c", "C:", "c:\\"}) {
        temp.machine().AddFault("Initialize", stored, 21);
        for (const char* given : {"c", "c:", "C:\\"}) {
            EXPECT_EQ(temp.machine().FaultFor("Initialize", {given}), 21) << stored << given;
        }
        EXPECT_EQ(temp.machine().FaultFor("Initialize", {"d:"}), std::nullopt);
        // Without this the fault stored as "c" would still stand and answer for the later
        // spellings too.
        temp.machine().ClearFaults();
    }
}

TEST(Faults, AnotherConnectionsFaultIsSeenAtTheNextRead) {
    TempMachine temp;
    auto control = OpenC();
    // Opens the same file a second time and lets that connection go at once. The fault must reach
    // the control, opened earlier, through the file.
    Machine::Open(temp.path())->AddFault("QuotaState.get", "c:", 50);
    EXPECT_EQ(FailureCode([&] { control->QuotaState(); }), 50);
    Machine::Open(temp.path())->ClearFaults();
    EXPECT_EQ(FailureCode([&] { control->QuotaState(); }), 0);
}

TEST(Faults, FaultsFromTheDescriptionStand) {
    nlohmann::json description = Machine::DemoDescription();
    // Inside the raw string the two backslashes are a JSON escape, so the target read from the
    // description is "e:\".
    description["faults"] = nlohmann::json::parse(
        R"([{"operation": "GetVolumeInformationA", "target": "e:\\", "code": 1117}])");
    TempMachine temp(description);
    char label[16];
    EXPECT_EQ(
        win32::GetVolumeInformationA("E:\\", label, 16, nullptr, nullptr, nullptr, nullptr, 0), 0);
    // Has to be read before the next Win32 call, which may replace the thread's last error.
    EXPECT_EQ(win32::GetLastError(), 1117u);
    EXPECT_NE(
        win32::GetVolumeInformationA("C:\\", label, 16, nullptr, nullptr, nullptr, nullptr, 0), 0);
}
