/*
 * Implements the WinNT directory provider on top of the process's current Machine. BindContainer
 * turns a path into a container that holds the scope's stored name, Enumerate chooses an
 * enumerator for the namespace or for a scope, and Next hands out IADs objects that carry their
 * own copy of a child's values. Operations pass through the machine's fault table, with object and
 * scope names as targets. The enumerators share ownership of the machine, while the other calls
 * look up the current one each time.
 */
#include "platform/directory/Directory.h"

#include <utility>
#include <vector>

#include "platform/ErrorCodes.h"
#include "platform/PlatformError.h"

namespace {

const std::string kCreate = "WinNTSystemInfo.create";
const std::string kComputerNameGet = "ComputerName.get";
const std::string kDomainNameGet = "DomainName.get";
const std::string kBind = "bind";
const std::string kEnumerate = "enumerate";
const std::string kClassGet = "Class.get";
const std::string kNameGet = "Name.get";
const std::string kGuidGet = "GUID.get";
const std::string kAdsPathGet = "ADsPath.get";
// Serves as the path to bind, as the scope value that marks the namespace container, and as a
// fault target.
const std::string kNamespace = "WinNT:";

// Also the end test of ScopeEnumerator: a page with fewer children than this is the last one.
constexpr int32_t kPage = 512;

// Folds only the letters A to Z, by adding 32 ('W' 87 becomes 'w' 119); other bytes must match
// exactly.
bool StartsIgnoringCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        char b = prefix[i];
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<char>(a + 32);
        }
        if (b >= 'A' && b <= 'Z') {
            b = static_cast<char>(b + 32);
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

// The namespace is small: its children are read at once.
class NamespaceEnumerator : public IADsContainer::Enumerator {
public:
    // The list is read through mMachine because the parameter has already been moved from; this
    // relies on mMachine being declared before mObjects.
    explicit NamespaceEnumerator(std::shared_ptr<Machine> machine)
        : mMachine(std::move(machine)), mObjects(mMachine->Namespace()) {}

    std::optional<IADs> Next() override {
        if (mNext >= mObjects.size()) {
            return std::nullopt;
        }
        const DirectoryObject& object = mObjects[mNext++];
        // The position has already advanced, so after a fault on this child another Next() goes on
        // with the following one.
        mMachine->CheckFault(kEnumerate, {kNamespace, object.name});
        return IADs(object, kNamespace);
    }

private:
    std::shared_ptr<Machine> mMachine;
    std::vector<DirectoryObject> mObjects;
    size_t mNext = 0;
};

// A scope may hold 100,000 accounts: read a page at a time, so that the children are never
// all in memory.
class ScopeEnumerator : public IADsContainer::Enumerator {
public:
    // The batch is built from the member, so mMachine must stay declared before mBatch.
    // Destruction runs the other way round, which ends the batch while the machine is still held.
    ScopeEnumerator(std::shared_ptr<Machine> machine, std::string scope)
        : mMachine(std::move(machine)), mBatch(mMachine), mScope(std::move(scope)) {}

    std::optional<IADs> Next() override {
        if (mNext >= mPage.size()) {
            if (mDone) {
                return std::nullopt;
            }
            mPage = mMachine->ChildrenPage(mScope, mAfter, kPage);
            mNext = 0;
            // With 1000 children the pages hold 512 and 488, and the second sets mDone. With 1024
            // both pages are full, so a third, empty read is what ends the walk.
            mDone = mPage.size() < static_cast<size_t>(kPage);
            if (mPage.empty()) {
                return std::nullopt;
            }
        }
        // The object is moved out of the page below, which is fine as each slot is visited once.
        // Its position is kept so that the next page starts after it.
        auto& [position, object] = mPage[mNext++];
        mAfter = position;
        mMachine->CheckFault(kEnumerate, {mScope, object.name});
        return IADs(std::move(object), mScope);
    }

private:
    std::shared_ptr<Machine> mMachine;
    // The caller looks each child up on the volume as it goes: one read transaction per page
    // serves all those reads.
    Machine::ReadBatch mBatch;
    std::string mScope;
    std::vector<std::pair<int64_t, DirectoryObject>> mPage;
    size_t mNext = 0;
    int64_t mAfter = 0;
    bool mDone = false;
};

}  // namespace

WinNTSystemInfo::WinNTSystemInfo() {
    Machine::Current().CheckFault(kCreate, {});
}

std::string WinNTSystemInfo::ComputerName() {
    Machine& machine = Machine::Current();
    // The name is read before the fault check because it is the check's target.
    std::string name = machine.ComputerName();
    machine.CheckFault(kComputerNameGet, {name});
    return name;
}

std::string WinNTSystemInfo::DomainName() {
    Machine& machine = Machine::Current();
    std::string name = machine.DomainName();
    machine.CheckFault(kDomainNameGet, {name});
    return name;
}

IADs::IADs(DirectoryObject object, std::string scope)
    : mObject(std::move(object)), mScope(std::move(scope)) {}

std::string IADs::Class() {
    // The value comes from the object's own copy; the current machine is consulted only for
    // faults.
    Machine::Current().CheckFault(kClassGet, {mObject.name, mScope});
    return mObject.className;
}

std::string IADs::Name() {
    Machine::Current().CheckFault(kNameGet, {mObject.name, mScope});
    return mObject.name;
}

std::string IADs::GUID() {
    Machine::Current().CheckFault(kGuidGet, {mObject.name, mScope});
    return mObject.guid;
}

std::string IADs::ADsPath() {
    Machine::Current().CheckFault(kAdsPathGet, {mObject.name, mScope});
    return mObject.adsPath;
}

IADsContainer::IADsContainer(std::string scope) : mScope(std::move(scope)) {}

std::unique_ptr<IADsContainer::Enumerator> IADsContainer::Enumerate() {
    std::shared_ptr<Machine> machine = Machine::CurrentShared();
    machine->CheckFault(kEnumerate, {mScope});
    if (mScope == kNamespace) {
        return std::make_unique<NamespaceEnumerator>(std::move(machine));
    }
    // The scope name is copied, so the enumerator does not depend on the container staying alive.
    return std::make_unique<ScopeEnumerator>(std::move(machine), mScope);
}

std::shared_ptr<IADsContainer> BindContainer(const std::string& path) {
    Machine& machine = Machine::Current();
    // Equal length plus a matching prefix makes this a comparison of the whole text, ignoring
    // case.
    if (path.size() == kNamespace.size() && StartsIgnoringCase(path, kNamespace)) {
        machine.CheckFault(kBind, {kNamespace});
        return std::make_shared<IADsContainer>(kNamespace);
    }
    if (!StartsIgnoringCase(path, "WinNT://")) {
        machine.CheckFault(kBind, {path});
        throw PlatformError(ErrorCodes::kInvalidParameter,
                            "\"" + path + "\" is not a path of the WinNT provider.");
    }
    std::string scope = path.substr(8);
    std::string stored;
    if (!scope.empty()) {
        try {
            stored = machine.ScopeName(scope);
        } catch (const PlatformError& error) {
            // An unknown scope is only noted, by leaving stored empty, so that the fault check
            // below still runs before error 53 is thrown. Other errors pass straight through.
            if (error.code() != ErrorCodes::kBadNetPath) {
                throw;
            }
        }
    }
    // Both spellings are targets: a fault can match the name as typed or as stored.
    machine.CheckFault(kBind, {scope, stored});
    if (stored.empty()) {
        throw PlatformError(ErrorCodes::kBadNetPath,
                            "The network path " + path + " was not found.");
    }
    return std::make_shared<IADsContainer>(std::move(stored));
}
