/*
 * Opens the volume of one drive for quota work, reads and writes its quota settings, and finds,
 * adds and lists its entries. Initialize must succeed before anything but Advise is used on a
 * control; it fixes the drive letter and the access mode that the later calls rely on. Settings
 * are not held here: each get reads the volume again, and each put runs its fault check, its
 * access check and the write inside one Machine::Put. The entries handed out are DIDiskQuotaUser
 * objects that inherit the drive and the access mode.
 */
#include "platform/quota/DiskQuotaControl.h"

#include <utility>

#include "platform/ErrorCodes.h"
#include "platform/PlatformError.h"
#include "platform/machine/Machine.h"

namespace {

// Fault names as std::string once, so that a check on the per-account path allocates nothing.
const std::string kCreate = "DiskQuotaControl.create";
const std::string kInitialize = "Initialize";
const std::string kQuotaStateGet = "QuotaState.get";
const std::string kQuotaStatePut = "QuotaState.put";
const std::string kFileIncompleteGet = "QuotaFileIncomplete.get";
const std::string kFileRebuildingGet = "QuotaFileRebuilding.get";
const std::string kLogLimitGet = "LogQuotaLimit.get";
const std::string kLogLimitPut = "LogQuotaLimit.put";
const std::string kLogThresholdGet = "LogQuotaThreshold.get";
const std::string kLogThresholdPut = "LogQuotaThreshold.put";
const std::string kDefaultLimitGet = "DefaultQuotaLimit.get";
const std::string kDefaultLimitPut = "DefaultQuotaLimit.put";
const std::string kDefaultThresholdGet = "DefaultQuotaThreshold.get";
const std::string kDefaultThresholdPut = "DefaultQuotaThreshold.put";
const std::string kResolutionGet = "UserNameResolution.get";
const std::string kResolutionPut = "UserNameResolution.put";
const std::string kTranslate = "TranslateLogonNameToSID";
const std::string kFindUser = "FindUser";
const std::string kAddUser = "AddUser";
const std::string kEnumerateUsers = "EnumerateUsers";
const std::string kAdvise = "Advise";

// Decides by shape alone whether a name is looked up as a SID or as a logon name. "S-1-5-18" and
// "s-1-5-18" pass; "S-" is too short, and "S-1\bob" counts as a logon name because of its
// backslash.
bool IsSidForm(const std::string& name) {
    return name.size() > 2 && (name[0] == 'S' || name[0] == 's') && name[1] == '-' &&
           name.find('\\') == std::string::npos;
}

// Shared by the two settings that take 0, 1 or 2; `what` opens the error text, so it is written as
// the start of a sentence.
void CheckRange(int32_t value, const char* what) {
    if (value < 0 || value > 2) {
        throw PlatformError(ErrorCodes::kInvalidParameter,
                            std::string(what) + " must be 0, 1 or 2, not " + std::to_string(value));
    }
}

}  // namespace

// The control is bound to the machine that is current now and keeps using it. The fault check has
// no targets, as no drive is chosen yet.
std::shared_ptr<DiskQuotaControl> DiskQuotaControl::Create() {
    Machine& machine = Machine::Current();
    machine.CheckFault(kCreate, {});
    return std::make_shared<DiskQuotaControl>(machine);
}

// The reference is what the methods use; the shared pointer beside it keeps the machine alive as
// long as the control, provided a shared_ptr owns the machine.
DiskQuotaControl::DiskQuotaControl(Machine& machine)
    : mMachine(machine), mKeepAlive(machine.weak_from_this().lock()) {}

void DiskQuotaControl::Initialize(const std::string& path, bool readWrite) {
    // Cleared first, so a failed second Initialize leaves the control closed and not still open on
    // the earlier drive.
    mInitialized = false;
    // A path of any other length gives '\0', which fails the letter test below before path[1] and
    // path[2] are looked at.
    char c = path.size() == 3 ? path[0] : '\0';
    if (c >= 'A' && c <= 'Z') {
        // The distance between the cases in ASCII is 32: 'C' (67) becomes 'c' (99). Thus "C:\" and
        // "c:\" give the same letter "c" and the same fault target "c:".
        c = static_cast<char>(c + 32);
    }
    if (c < 'a' || c > 'z' || path[1] != ':' || path[2] != '\\') {
        // No drive can be derived here, so the path as given is the target, and a matching fault
        // takes precedence over the path error.
        mMachine.CheckFault(kInitialize, {path});
        throw PlatformError(ErrorCodes::kPathNotFound,
                            "\"" + path + "\" is not the root of a volume, such as C:\\.");
    }
    std::string letter(1, c);
    std::string drive = letter + ":";
    // Read before the fault check, as in the property gets. The result is judged only afterwards,
    // so a fault set for this drive wins even when the drive does not exist.
    std::optional<DriveState> state = mMachine.DriveWithVolume(letter);
    mMachine.CheckFault(kInitialize, {drive});
    if (!state) {
        throw PlatformError(ErrorCodes::kPathNotFound, "There is no drive " + drive + ".");
    }
    // The drive's own error code is passed on to the caller; it is tested before the volume, so it
    // wins over the missing-quota error.
    if (state->drive.queryError != 0) {
        throw PlatformError(state->drive.queryError,
                            "The volume of drive " + drive + " cannot be queried.");
    }
    if (!state->volume) {
        throw PlatformError(ErrorCodes::kNotSupported,
                            "The file system of drive " + drive + " has no disk quotas.");
    }
    if (readWrite && !state->volume->writable) {
        throw PlatformError(ErrorCodes::kAccessDenied,
                            "The volume of drive " + drive + " cannot be opened for writing.");
    }
    // The members change only once every check has passed, and the flag is set last.
    mLetter = std::move(letter);
    mDrive = std::move(drive);
    mReadWrite = readWrite;
    mInitialized = true;
}

// Comes first in the calls that need the drive, since mLetter and mDrive mean nothing until
// Initialize has succeeded. The name comes as a C string, so the message is built only on failure.
void DiskQuotaControl::RequireOpen(const char* operation) {
    if (!mInitialized) {
        throw PlatformError(ErrorCodes::kNotReady,
                            std::string(operation) + ": the quota control is not initialised.");
    }
}

// Judges the mode asked for in Initialize, not the volume's present state.
void DiskQuotaControl::RequireWritable(const char* operation) {
    if (!mReadWrite) {
        throw PlatformError(ErrorCodes::kAccessDenied, std::string(operation) +
                                                           ": the volume of drive " + mDrive +
                                                           " was opened for reading only.");
    }
}

namespace {
// A property get: the volume read afresh, then the fault check (after the read, which has
// brought the view of the file up to date).
VolumeInfo ReadVolume(Machine& machine, const std::string& letter, const std::string& drive,
                      const std::string& operation) {
    VolumeInfo volume = machine.Volume(letter);
    machine.CheckFault(operation, {drive});
    return volume;
}
}  // namespace

int32_t DiskQuotaControl::QuotaState() {
    RequireOpen(kQuotaStateGet.c_str());
    return ReadVolume(mMachine, mLetter, mDrive, kQuotaStateGet).quotaState;
}

void DiskQuotaControl::SetQuotaState(int32_t value) {
    RequireOpen(kQuotaStatePut.c_str());
    // Every put is one write transaction: its fault check (which then needs no read of its
    // own to see other processes' faults), the checks below and the write.
    Machine::Put put(mMachine, kQuotaStatePut, {mDrive});
    // The order decides which error is seen: a fault first, then read-only access, then a value
    // out of range. A throw from either check skips the Commit.
    RequireWritable(kQuotaStatePut.c_str());
    CheckRange(value, "The quota state");
    mMachine.SetQuotaState(mLetter, value);
    put.Commit();
}

bool DiskQuotaControl::QuotaFileIncomplete() {
    RequireOpen(kFileIncompleteGet.c_str());
    return ReadVolume(mMachine, mLetter, mDrive, kFileIncompleteGet).fileIncomplete;
}

bool DiskQuotaControl::QuotaFileRebuilding() {
    RequireOpen(kFileRebuildingGet.c_str());
    return ReadVolume(mMachine, mLetter, mDrive, kFileRebuildingGet).fileRebuilding;
}

bool DiskQuotaControl::LogQuotaLimit() {
    RequireOpen(kLogLimitGet.c_str());
    return ReadVolume(mMachine, mLetter, mDrive, kLogLimitGet).logLimit;
}

void DiskQuotaControl::SetLogQuotaLimit(bool value) {
    RequireOpen(kLogLimitPut.c_str());
    // Opened before the access check, so a fault set for this put is reported even on a control
    // opened for reading only.
    Machine::Put put(mMachine, kLogLimitPut, {mDrive});
    RequireWritable(kLogLimitPut.c_str());
    mMachine.SetLogLimit(mLetter, value);
    put.Commit();
}

bool DiskQuotaControl::LogQuotaThreshold() {
    RequireOpen(kLogThresholdGet.c_str());
    return ReadVolume(mMachine, mLetter, mDrive, kLogThresholdGet).logThreshold;
}

void DiskQuotaControl::SetLogQuotaThreshold(bool value) {
    RequireOpen(kLogThresholdPut.c_str());
    Machine::Put put(mMachine, kLogThresholdPut, {mDrive});
    RequireWritable(kLogThresholdPut.c_str());
    mMachine.SetLogThreshold(mLetter, value);
    put.Commit();
}

double DiskQuotaControl::DefaultQuotaLimit() {
    RequireOpen(kDefaultLimitGet.c_str());
    return ReadVolume(mMachine, mLetter, mDrive, kDefaultLimitGet).defaultLimit;
}

void DiskQuotaControl::SetDefaultQuotaLimit(double bytes) {
    RequireOpen(kDefaultLimitPut.c_str());
    Machine::Put put(mMachine, kDefaultLimitPut, {mDrive});
    RequireWritable(kDefaultLimitPut.c_str());
    // The size is handed on as given; unlike the quota state, it gets no range check in this
    // method.
    mMachine.SetDefaultLimit(mLetter, bytes);
    put.Commit();
}

double DiskQuotaControl::DefaultQuotaThreshold() {
    RequireOpen(kDefaultThresholdGet.c_str());
    return ReadVolume(mMachine, mLetter, mDrive, kDefaultThresholdGet).defaultThreshold;
}

void DiskQuotaControl::SetDefaultQuotaThreshold(double bytes) {
    RequireOpen(kDefaultThresholdPut.c_str());
    Machine::Put put(mMachine, kDefaultThresholdPut, {mDrive});
    RequireWritable(kDefaultThresholdPut.c_str());
    mMachine.SetDefaultThreshold(mLetter, bytes);
    put.Commit();
}

int32_t DiskQuotaControl::UserNameResolution() {
    RequireOpen(kResolutionGet.c_str());
    return ReadVolume(mMachine, mLetter, mDrive, kResolutionGet).nameResolution;
}

void DiskQuotaControl::SetUserNameResolution(int32_t value) {
    RequireOpen(kResolutionPut.c_str());
    Machine::Put put(mMachine, kResolutionPut, {mDrive});
    RequireWritable(kResolutionPut.c_str());
    // On a control opened for reading only, a value such as 7 gives the access error, because this
    // check comes second.
    CheckRange(value, "The user name resolution");
    mMachine.SetNameResolution(mLetter, value);
    put.Commit();
}

std::string DiskQuotaControl::TranslateLogonNameToSID(const std::string& logonName) {
    RequireOpen(kTranslate.c_str());
    size_t slash = logonName.find('\\');
    std::optional<Account> account;
    // Accepts exactly one backslash with text on both sides. "SALES\alice" splits into "SALES" and
    // "alice"; "alice", "\alice", "SALES\" and "A\B\C" skip the look-up and end as not mapped.
    if (slash != std::string::npos && slash > 0 && slash + 1 < logonName.size() &&
        logonName.find('\\', slash + 1) == std::string::npos) {
        account = mMachine.FindAccount(logonName.substr(0, slash), logonName.substr(slash + 1));
    }
    // Follows the look-up because a fault may be set for the account's SID; without an account
    // that target is an empty string.
    mMachine.CheckFault(kTranslate, {mDrive, logonName, account ? account->sid : std::string()});
    if (!account) {
        throw PlatformError(ErrorCodes::kNoneMapped, "No account is named \"" + logonName + "\".");
    }
    return std::move(account->sid);
}

// The throwing form of the look-up: a fault wins over a missing entry, and each becomes a
// PlatformError.
std::shared_ptr<DIDiskQuotaUser> DiskQuotaControl::FindUser(const std::string& name) {
    std::optional<int32_t> fault;
    std::shared_ptr<DIDiskQuotaUser> user = Find(name, fault);
    if (fault) {
        throw PlatformError(*fault, kFindUser + " failed (fault " + std::to_string(*fault) + ")");
    }
    if (!user) {
        throw PlatformError(ErrorCodes::kFileNotFound, "The volume of drive " + mDrive +
                                                           " has no entry for \"" + name + "\".");
    }
    return user;
}

// Reports a fault or a missing entry through `error`, which may be null, and sets it to 0 on
// success. A control that is not initialised still throws, from RequireOpen in Find.
std::shared_ptr<DIDiskQuotaUser> DiskQuotaControl::TryFindUser(const std::string& name,
                                                               int32_t* error) {
    std::optional<int32_t> fault;
    std::shared_ptr<DIDiskQuotaUser> user = Find(name, fault);
    if (error != nullptr) {
        *error = fault ? *fault : (user ? 0 : ErrorCodes::kFileNotFound);
    }
    return fault ? nullptr : user;
}

// Common to FindUser and TryFindUser. A fault is handed back and not thrown, so each caller can
// report it in its own way; a null result with no fault means that there is no entry.
std::shared_ptr<DIDiskQuotaUser> DiskQuotaControl::Find(const std::string& name,
                                                        std::optional<int32_t>& fault) {
    RequireOpen(kFindUser.c_str());
    std::optional<QuotaEntry> entry;
    // An empty name is never looked up; it goes on as a missing entry and still gets its fault
    // check.
    if (!name.empty()) {
        entry = IsSidForm(name) ? mMachine.FindEntryBySid(mLetter, name)
                                : mMachine.FindEntryByLogon(mLetter, name);
    }
    if (!entry) {
        fault = mMachine.FaultFor(kFindUser, {mDrive, name});
        return nullptr;
    }
    // With the entry at hand, its logon name and SID are targets too, so a fault set for the SID
    // also strikes a search by logon name.
    fault = mMachine.FaultFor(kFindUser, {mDrive, name, entry->logonName, entry->sid});
    if (fault) {
        return nullptr;
    }
    return std::make_shared<DIDiskQuotaUser>(mMachine, mDrive, mReadWrite, std::move(*entry));
}

std::shared_ptr<DIDiskQuotaUser> DiskQuotaControl::AddUser(const std::string& sid) {
    RequireOpen(kAddUser.c_str());
    std::optional<Account> account;
    // Text that is not in SID form leaves the account empty; the error for it comes only after the
    // fault and access checks.
    if (IsSidForm(sid)) {
        account = mMachine.FindAccountBySid(sid);
    }
    // Built before the fault check, which takes it as a target, and used again for the new entry.
    std::string logonName = account ? account->scope + "\\" + account->name : std::string();
    mMachine.CheckFaultFresh(kAddUser, {mDrive, sid, logonName});
    RequireWritable(kAddUser.c_str());
    if (!account) {
        throw PlatformError(ErrorCodes::kNoneMapped, "\"" + sid + "\" is no account's SID.");
    }
    // Takes the SID from the account found, not the caller's text. The returned entry supplies the
    // new object's first values, so no second read is needed.
    QuotaEntry entry = mMachine.AddEntry(mLetter, account->sid, logonName);
    return std::make_shared<DIDiskQuotaUser>(mMachine, mDrive, mReadWrite, std::move(entry));
}

std::vector<std::shared_ptr<DIDiskQuotaUser>> DiskQuotaControl::EnumerateUsers() {
    RequireOpen(kEnumerateUsers.c_str());
    // One call fetches all entries, and each object starts with its values, so walking the list
    // reads nothing more until an object is invalidated.
    std::vector<QuotaEntry> entries = mMachine.Entries(mLetter);
    mMachine.CheckFault(kEnumerateUsers, {mDrive});
    std::vector<std::shared_ptr<DIDiskQuotaUser>> users;
    users.reserve(entries.size());
    // Taken by non-const reference so that the strings of each entry can be moved into its object;
    // `entries` is not used afterwards.
    for (QuotaEntry& entry : entries) {
        users.push_back(
            std::make_shared<DIDiskQuotaUser>(mMachine, mDrive, mReadWrite, std::move(entry)));
    }
    return users;
}

// Does not require an initialised control. The new sink replaces the earlier one, and a fault
// throws before that, leaving the earlier one in place.
void DiskQuotaControl::Advise(std::shared_ptr<IDiskQuotaControlEvents> sink) {
    mMachine.CheckFault(kAdvise, {mDrive});
    mSink = std::move(sink);
}
