// The WinNT provider on the demo machine: system info, binding, and enumerating containers.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/PlatformTestSupport.h"
#include "platform/directory/Directory.h"
#include "platform/machine/Machine.h"
#include "platform/quota/DiskQuotaControl.h"
#include "testing/TempMachine.h"

using namespace platform_test;

namespace {

// Each child is written as "Class:Name", so one comparison of lists checks kind, name and order
// together.
std::vector<std::string> Children(const std::string& path) {
    std::vector<std::string> out;
    auto enumerator = BindContainer(path)->Enumerate();
    // An empty optional marks the end of the walk. The container is a temporary that is gone by
    // now, so the enumerator has to work without it.
    while (auto child = enumerator->Next()) {
        out.push_back(child->Class() + ":" + child->Name());
    }
    return out;
}

}  // namespace

// The info object is made once and asked again after the import. It must look at the machine on
// each call, not remember the domain it found first.
TEST(Directory, SystemInfoReportsTheComputer) {
    TempMachine temp;
    WinNTSystemInfo info;
    EXPECT_EQ(info.ComputerName(), "HOST1");
    EXPECT_EQ(info.DomainName(), "SALES");

    nlohmann::json description = MinimalDescription();
    description["computer"]["domain"] = "";
    temp.machine().Import(description);
    EXPECT_EQ(info.DomainName(), "");
}

TEST(Directory, BindTakesTheNamespaceOrAScope) {
    TempMachine temp;
    struct Case {
        const char* path;
        int32_t code;
        const char* scope;
    };
    // 87 means that the path is not of the WinNT form at all, as with "WinNT:/SALES" and its
    // single slash. 53 means that the form is right but no scope can be bound. HOME is such a
    // case: it is listed under the namespace as a workgroup and still does not bind.
    const Case cases[] = {
        {"WinNT:", 0, "WinNT:"},
        {"winnt:", 0, "WinNT:"},
        {"WinNT://SALES", 0, "SALES"},
        {"WinNT://sales", 0, "SALES"},
        {"WINNT://host1", 0, "HOST1"},
        {"WinNT://NOWHERE", 53, ""},
        {"WinNT://", 53, ""},
        {"WinNT://SALES/alice", 53, ""},
        {"WinNT://HOME", 53, ""},
        {"LDAP://SALES", 87, ""},
        {"", 87, ""},
        {"WinNT:/SALES", 87, ""},
    };
    for (const Case& c : cases) {
        std::shared_ptr<IADsContainer> container;
        EXPECT_EQ(FailureCode([&] { container = BindContainer(c.path); }), c.code) << c.path;
        if (container) {
            EXPECT_EQ(container->Scope(), c.scope);
        }
    }
}

TEST(Directory, ContainersListTheirChildrenInStoredOrder) {
    TempMachine temp;
    EXPECT_EQ(Children("WinNT:"),
              (std::vector<std::string>{"Domain:SALES", "Domain:ENGINEERING", "Workgroup:HOME"}));
    // The expected list is built from the export, so the test holds the order to the description's
    // own and does not repeat the names here.
    std::vector<std::string> expected;
    const nlohmann::json exported = temp.Export();
    for (const auto& child : exported["scopes"][1]["children"]) {
        expected.push_back(child["class"].get<std::string>() + ":" +
                           child["name"].get<std::string>());
    }
    EXPECT_EQ(Children("WinNT://engineering"), expected);

    auto enumerator = BindContainer("WinNT://SALES")->Enumerate();
    auto alice = enumerator->Next();
    ASSERT_TRUE(alice.has_value());
    EXPECT_EQ(alice->ADsPath(), "WinNT://SALES/alice");
    // A GUID in text form has 36 characters, and the two braces make 38.
    EXPECT_EQ(alice->GUID().size(), 38u);
    EXPECT_EQ(alice->GUID().front(), '{');
}

TEST(Directory, EnumeratorStreamsALargeScopeInOrder) {
    // Declared first, the directory is destroyed last, after the enumerator that was reading from
    // the database in it.
    TempDir dir;
    Machine::CreateGenerated(dir / "g.db", 1300, 0);  // more than two pages
    // No TempMachine is used here, so the current machine is remembered and put back by hand at
    // the end.
    auto previous = Machine::CurrentSharedOrNull();
    Machine::SetCurrent(Machine::Open(dir / "g.db"));
    auto enumerator = BindContainer("WinNT://GENERATED")->Enumerate();
    int count = 0;
    bool inOrder = true;
    char expected[32];
    while (auto child = enumerator->Next()) {
        // The counter goes up before it is formatted, so the first name expected is "user000001".
        // A missing, repeated or misplaced child at a page boundary breaks the match.
        std::snprintf(expected, sizeof expected, "user%06d", ++count);
        inOrder = inOrder && child->Name() == expected;
    }
    EXPECT_EQ(count, 1300);
    EXPECT_TRUE(inOrder);
    // Asking again after the end must give another empty result, not an error or a restart.
    EXPECT_FALSE(enumerator->Next().has_value());
    Machine::SetCurrent(previous);
}

// The import replaces the scope while the child is held. Its name, class and path must be its own
// values, not lookups made when they are asked for.
TEST(Directory, ChildKeepsTheValuesOfItsEnumeration) {
    TempMachine temp;
    auto enumerator = BindContainer("WinNT://SALES")->Enumerate();
    auto alice = enumerator->Next();
    temp.machine().Import(MinimalDescription());
    EXPECT_EQ(alice->Name(), "alice");
    EXPECT_EQ(alice->Class(), "User");
    EXPECT_EQ(alice->ADsPath(), "WinNT://SALES/alice");
}

// The enumerator stays open across all these writes, so it must not hold the database in a way
// that blocks them or pins later reads to an old state.
TEST(Directory, WritesDuringAnEnumerationAreSeen) {
    TempMachine temp;
    auto control = DiskQuotaControl::Create();
    control->Initialize("C:\\", true);
    auto enumerator = BindContainer("WinNT://SALES")->Enumerate();
    ASSERT_TRUE(enumerator->Next().has_value());
    // Puts in the middle of the walk, then reads in the walk and after it.
    control->FindUser(kBobSid)->SetQuotaLimit(3 * kMB);
    EXPECT_EQ(control->FindUser(kBobSid)->QuotaLimit(), 3 * kMB);
    EXPECT_FALSE(control->QuotaFileRebuilding());
    temp.machine().SetFileFlags("c", std::nullopt, true);
    EXPECT_TRUE(control->QuotaFileRebuilding());
    EXPECT_EQ(control->DefaultQuotaThreshold(), 90 * kMB);
    control->SetDefaultQuotaThreshold(80 * kMB);
    EXPECT_EQ(control->DefaultQuotaThreshold(), 80 * kMB);
    // This write comes through a second machine on the same file, which is the harder case: a
    // reader left open could keep the first one from seeing it.
    auto other = Machine::Open(temp.path());
    other->SetDefaultLimit("c", 4 * kMB);
    while (enumerator->Next()) {
    }
    // The walk is finished and its enumerator released before the last read, which must show the 4
    // MB set from outside.
    enumerator.reset();
    EXPECT_EQ(control->DefaultQuotaLimit(), 4 * kMB);
}
