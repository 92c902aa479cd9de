/*
 * Opens, creates and serves a machine file, an SQLite database holding a computer, its directory
 * scopes, drives, quota entries, messages and injected faults. Nearly every public method takes
 * the impl's mutex, runs one or more prepared queries and copies the rows into plain structs,
 * while changes run in a transaction that is committed last. Inside a read batch, ChildrenPage
 * keeps the page it read; FindAccount then moves that page's cursor to a child, and the entry
 * look-ups by SID or logon name answer for that child from one joined query. Whatever the page
 * cannot answer falls back to a query of its own. The mutex is not recursive, so helpers taking a
 * MachineImpl expect it held already.
 */
#include "platform/machine/Machine.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/machine/DemoMachine.h"
#include "platform/machine/MachineDescription.h"
#include "platform/machine/MachineImpl.h"

namespace {

// Current() hands out a plain reference into this pointer, so a caller that must outlast a later
// SetCurrent takes CurrentShared() instead.
std::shared_ptr<Machine> gCurrent;

// ForEachChild asks for this many children at a time and takes a shorter page as the end of the
// scope.
constexpr int32_t kChildPage = 512;

using Lock = std::lock_guard<std::mutex>;
using Query = MachineImpl::Query;
using Transaction = MachineImpl::Transaction;

// "c", "C", "c:" and "c:\" all name drive c; anything else names no drive.
std::string LetterOf(const std::string& text) {
    // The length is tested before each index, so text[1] and text[2] exist when they are read.
    // "c:\" passes, while "cd", "c:x" and "c:\dir" do not.
    if (text.empty() || text.size() > 3 || (text.size() >= 2 && text[1] != ':') ||
        (text.size() == 3 && text[2] != '\\')) {
        // The question mark is bound in queries like any letter, so a malformed name needs no
        // error path of its own: it ends where an unknown drive does, with no row found.
        return "?";
    }
    char c = text[0];
    if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c + 32);
    }
    return (c >= 'a' && c <= 'z') ? std::string(1, c) : "?";
}

// Called before the lock and the transaction are taken, so a bad value is refused without touching
// the file.
void CheckRange(int32_t value, const char* what) {
    if (value < 0 || value > 2) {
        throw PlatformError(ErrorCodes::kInvalidParameter,
                            std::string(what) + " must be 0, 1 or 2, not " + std::to_string(value));
    }
}

// Any finite figure is stored as given: -1 means none, and a negative warning level is the
// administrator's own business. Only what no file system could hold is refused.
void CheckBytes(double bytes) {
    // Refuses NaN and both infinities; negative figures pass, among them the -1 that means none.
    if (!std::isfinite(bytes)) {
        throw PlatformError(ErrorCodes::kInvalidParameter,
                            "a size must be a finite number of bytes");
    }
}

// The entry columns (STAVREL_ENTRY_COLUMNS) from column `first` on.
QuotaEntry EntryFrom(const Query& q, int first = 0) {
    // Reads nine columns by position, so the order here and in the column list must change
    // together.
    QuotaEntry e;
    e.rowId = q.ColumnInt(first);
    e.id = static_cast<int32_t>(q.ColumnInt(first + 1));
    e.sid = q.ColumnText(first + 2);
    e.logonName = q.ColumnText(first + 3);
    e.accountStatus = static_cast<int32_t>(q.ColumnInt(first + 4));
    e.used = q.ColumnReal(first + 5);
    e.limit = q.ColumnReal(first + 6);
    e.threshold = q.ColumnReal(first + 7);
    e.fullName = q.ColumnText(first + 8);
    return e;
}

// Nine columns in a fixed order, starting at `first`: AddEntry reads them from 0, and the joined
// drive query from 6, behind the drive's five columns and the flag telling whether there is a
// volume.
VolumeInfo VolumeFrom(const Query& q, int first) {
    VolumeInfo v;
    v.quotaState = static_cast<int32_t>(q.ColumnInt(first));
    v.defaultLimit = q.ColumnReal(first + 1);
    v.defaultThreshold = q.ColumnReal(first + 2);
    v.logLimit = q.ColumnInt(first + 3) != 0;
    v.logThreshold = q.ColumnInt(first + 4) != 0;
    v.nameResolution = static_cast<int32_t>(q.ColumnInt(first + 5));
    v.fileIncomplete = q.ColumnInt(first + 6) != 0;
    v.fileRebuilding = q.ColumnInt(first + 7) != 0;
    v.writable = q.ColumnInt(first + 8) != 0;
    return v;
}

DriveInfo DriveFrom(const Query& q) {
    DriveInfo d;
    d.letter = q.ColumnText(0);
    d.label = q.ColumnText(1);
    d.kind = q.ColumnText(2);
    d.queryError = static_cast<int32_t>(q.ColumnInt(4));
    // A drive that reports an error when queried shows no file system, even if the file records
    // one.
    d.fileSystem = d.queryError == 0 ? q.ColumnText(3) : std::string();
    return d;
}

// SIDs are kept in their canonical form, "S-" and digits, and compared exactly (fast).
std::string SidKey(const std::string& sid) {
    // Folds ASCII letters only, so "s-1-5-21" becomes "S-1-5-21". Look-ups and AddEntry both go
    // through this, which is what makes an exact comparison sufficient.
    std::string key = sid;
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return key;
}

Account AccountFrom(const Query& q) {
    return Account{q.ColumnText(0), q.ColumnText(1), q.ColumnText(2), q.ColumnText(3)};
}

// An unset or empty HOME falls back to the password database, and failing that to the root folder,
// so the result is never empty.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

}  // namespace

// --- where the file is ------------------------------------------------------------------------

std::string Machine::DefaultPath() {
    // A non-empty STAVREL_MACHINE is used exactly as given, even if it is relative or a bare file
    // name.
    const char* named = std::getenv("STAVREL_MACHINE");
    if (named != nullptr && *named != '\0') {
        return named;
    }
    const char* data = std::getenv("XDG_DATA_HOME");
    // The XDG rules ignore a relative XDG_DATA_HOME.
    std::string base =
        (data != nullptr && data[0] == '/') ? std::string(data) : HomeFolder() + "/.local/share";
    // With neither variable set and HOME=/home/u, this gives
    // /home/u/.local/share/stavrel/machine.db.
    return base + "/stavrel/machine.db";
}

// Creates the demo machine when nothing is at the default path, then opens whatever is there.
std::shared_ptr<Machine> Machine::OpenDefault() {
    std::string path = DefaultPath();
    struct stat info {};
    // lstat does not follow links, so a symbolic link whose target is missing counts as present:
    // no demo is created in its place, and Open gets to report on it.
    if (::lstat(path.c_str(), &info) != 0) {
        std::filesystem::path folder = std::filesystem::path(path).parent_path();
        // Stays clear when the path has no folder part, so a bare file name skips the creation and
        // passes the check below.
        std::error_code error;
        if (!folder.empty()) {
            std::filesystem::create_directories(folder, error);
        }
        if (error) {
            throw MachineFileError(ErrorCodes::kPathNotFound, path,
                                   "cannot be created: its folder " + folder.string() +
                                       " cannot be made (" + error.message() + ")");
        }
        try {
            CreateDemo(path);
        } catch (const MachineFileError& e) {
            // Another instance starting at the same moment made it first.
            if (e.code() != ErrorCodes::kAlreadyExists) {
                throw;
            }
        }
    }
    // Reached by the instance that lost the race as well, which then opens the file the other one
    // made.
    return Open(path);
}

// --- the process-wide machine -----------------------------------------------------------------

void Machine::SetCurrent(std::shared_ptr<Machine> machine) {
    // Drops only this reference to the previous machine; it lives on while others still share it,
    // for instance an open ReadBatch.
    gCurrent = std::move(machine);
}

Machine& Machine::Current() {
    if (!gCurrent) {
        throw PlatformError(ErrorCodes::kNotReady, "No machine is open.");
    }
    return *gCurrent;
}

std::shared_ptr<Machine> Machine::CurrentShared() {
    // Called only for its exception when no machine is open.
    Current();
    return gCurrent;
}

std::shared_ptr<Machine> Machine::CurrentSharedOrNull() {
    return gCurrent;
}

// --- files ------------------------------------------------------------------------------------

Machine::Machine(std::unique_ptr<MachineImpl> impl) : mImpl(std::move(impl)) {}
Machine::~Machine() = default;

// The shared ownership set up here is what lets ForEachChild find its own shared pointer and open
// a batch.
std::shared_ptr<Machine> Machine::Open(const std::string& path) {
    return std::shared_ptr<Machine>(new Machine(MachineImpl::Open(path)));
}

void Machine::CreateFromJson(const std::string& path, const nlohmann::json& description) {
    // Everything is checked before the file is touched.
    MachineContent content = MachineDescription::Read(description);
    // The content is captured by reference, so the callback must run before Create returns.
    MachineImpl::Create(path, [&content](MachineImpl& impl) { impl.Store(content); });
}

void Machine::CreateDemo(const std::string& path) {
    CreateFromJson(path, DemoDescription());
}

nlohmann::json Machine::DemoDescription() {
    return DemoMachine::Description();
}

nlohmann::json Machine::GeneratedDescription(int32_t users, int32_t withEntries) {
    return MachineDescription::Write(DemoMachine::Generated(users, withEntries));
}

// Stores the generated content directly, without the detour through JSON that GeneratedDescription
// followed by CreateFromJson would take; the checks of MachineDescription::Read therefore do not
// run on it.
void Machine::CreateGenerated(const std::string& path, int32_t users, int32_t withEntries) {
    MachineContent content = DemoMachine::Generated(users, withEntries);
    MachineImpl::Create(path, [&content](MachineImpl& impl) { impl.Store(content); });
}

nlohmann::json Machine::ParseJson(const std::string& text) {
    return MachineDescription::Parse(text);
}

const std::string& Machine::Path() const {
    return mImpl->Path();
}

bool Machine::ReadOnly() const {
    return mImpl->ReadOnly();
}

nlohmann::json Machine::Export() {
    // Declared outside the block so that the lock covers only the loading; turning the content
    // into JSON happens after other threads may go on. The transaction makes all the reads of Load
    // see one state of the file.
    MachineContent content;
    {
        Lock lock(mImpl->mutex);
        Transaction transaction(*mImpl, false);
        content = mImpl->Load();
        transaction.Commit();
    }
    return MachineDescription::Write(content);
}

void Machine::Import(const nlohmann::json& description) {
    // Reading the description comes first, so a malformed one throws before the lock is taken and
    // before any stored data is replaced.
    MachineContent content = MachineDescription::Read(description);
    Lock lock(mImpl->mutex);
    Transaction transaction(*mImpl, true);
    mImpl->Store(content);
    transaction.Commit();
}

// --- faults -----------------------------------------------------------------------------------

const std::vector<std::string>& Machine::FaultOperations() {
    return MachineDescription::FaultOperations();
}

void Machine::AddFault(const std::string& operation, const std::string& target, int32_t code) {
    // An unknown operation is refused here, as a fault stored under a misspelt name would never
    // match a check.
    if (!MachineDescription::IsFaultOperation(operation)) {
        throw PlatformError(ErrorCodes::kInvalidParameter,
                            "No operation named \"" + operation + "\" can be made to fail.");
    }
    Lock lock(mImpl->mutex);
    Transaction transaction(*mImpl, true);
    Query(*mImpl, Sql::FaultAdd).Text(1, operation).Text(2, target).Int(3, code).Run();
    transaction.Commit();
    // Told after the commit but still under the mutex, so no fault look-up through this object can
    // slip in between the stored change and the notice. ClearFaults keeps the same order.
    mImpl->FaultsChanged();
}

void Machine::ClearFaults() {
    Lock lock(mImpl->mutex);
    Transaction transaction(*mImpl, true);
    Query(*mImpl, Sql::FaultClear).Run();
    transaction.Commit();
    mImpl->FaultsChanged();
}

std::vector<Fault> Machine::Faults() {
    Lock lock(mImpl->mutex);
    std::vector<Fault> faults;
    Query q(*mImpl, Sql::FaultList);
    while (q.Step()) {
        faults.push_back({q.ColumnText(0), q.ColumnText(1), static_cast<int32_t>(q.ColumnInt(2))});
    }
    return faults;
}

// Reports a matching fault without throwing, for callers that want the code itself; CheckFault
// turns the same answer into an exception.
std::optional<int32_t> Machine::FaultFor(const std::string& operation,
                                         std::initializer_list<std::string_view> targets) {
    Lock lock(mImpl->mutex);
    return mImpl->FaultFor(operation, targets, false);
}

void Machine::CheckFault(const std::string& operation,
                         std::initializer_list<std::string_view> targets) {
    // Kept outside the block so that the exception is built and thrown with the mutex already
    // released.
    std::optional<int32_t> code;
    {
        Lock lock(mImpl->mutex);
        code = mImpl->FaultFor(operation, targets, false);
    }
    if (code) {
        throw PlatformError(*code, operation + " failed (fault " + std::to_string(*code) + ")");
    }
}

// Differs from CheckFault only in the last argument, which asks the impl for a fresh look. The put
// on a read-only machine uses this form.
void Machine::CheckFaultFresh(const std::string& operation,
                              std::initializer_list<std::string_view> targets) {
    std::optional<int32_t> code;
    {
        Lock lock(mImpl->mutex);
        code = mImpl->FaultFor(operation, targets, true);
    }
    if (code) {
        throw PlatformError(*code, operation + " failed (fault " + std::to_string(*code) + ")");
    }
}

// Opens a put that spans several later calls: the setters made before Commit belong to it. The
// mutex is held only while the put begins, because each of those setters locks it again and would
// otherwise deadlock.
Machine::Put::Put(Machine& machine, const std::string& operation,
                  std::initializer_list<std::string_view> targets)
    : mMachine(machine) {
    // A read-only machine can still fail by an injected fault, but no put is begun, so Commit and
    // the destructor have nothing to end.
    if (machine.ReadOnly()) {
        machine.CheckFaultFresh(operation, targets);
        return;
    }
    std::optional<int32_t> code;
    {
        Lock lock(machine.mImpl->mutex);
        machine.mImpl->BeginPut();
        mOpen = true;
        // The fault is looked up after the put has begun, so the check and the writes that follow
        // belong to the same unit.
        try {
            code = machine.mImpl->FaultFor(operation, targets, false);
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the put has
            // to be ended here or it would stay open. The fault case below ends it for the same
            // reason.
            machine.mImpl->EndPut(false);
            mOpen = false;
            throw;
        }
        if (code) {
            machine.mImpl->EndPut(false);
            mOpen = false;
        }
    }
    if (code) {
        throw PlatformError(*code, operation + " failed (fault " + std::to_string(*code) + ")");
    }
}

// A put left without Commit, such as by an exception between its writes, is ended as not
// committed.
Machine::Put::~Put() {
    if (mOpen) {
        Lock lock(mMachine.mImpl->mutex);
        mMachine.mImpl->EndPut(false);
    }
}

void Machine::Put::Commit() {
    if (!mOpen) {
        return;
    }
    // Cleared before the put is ended, so that if ending it throws, the destructor does not try to
    // end it a second time. It also makes a repeated Commit do nothing.
    mOpen = false;
    Lock lock(mMachine.mImpl->mutex);
    mMachine.mImpl->EndPut(true);
}

// --- batches of reads ------------------------------------------------------------------------

void Machine::BeginReadBatch() {
    Lock lock(mImpl->mutex);
    mImpl->BeginBatch();
}

void Machine::EndReadBatch() {
    Lock lock(mImpl->mutex);
    mImpl->EndBatch();
}

// Holding a shared pointer keeps the machine alive until the destructor has ended the batch, even
// if SetCurrent replaces it meanwhile. Each batch begun is thus ended exactly once.
Machine::ReadBatch::ReadBatch(std::shared_ptr<Machine> machine) : mMachine(std::move(machine)) {
    mMachine->BeginReadBatch();
}

Machine::ReadBatch::~ReadBatch() {
    mMachine->EndReadBatch();
}

// --- computer and directory -------------------------------------------------------------------

namespace {
// The caller holds the mutex. Column 0 is the computer's name, 1 its domain and 2 the current
// drive; a file without the computer row is reported as corrupt.
std::string ComputerColumn(MachineImpl& impl, int column) {
    Query q(impl, Sql::Computer);
    if (!q.Step()) {
        impl.Fail(SQLITE_CORRUPT, "reading the computer");
    }
    return q.ColumnText(column);
}
}  // namespace

std::string Machine::ComputerName() {
    Lock lock(mImpl->mutex);
    return ComputerColumn(*mImpl, 0);
}

std::string Machine::DomainName() {
    Lock lock(mImpl->mutex);
    return ComputerColumn(*mImpl, 1);
}

std::string Machine::CurrentDrive() {
    Lock lock(mImpl->mutex);
    return ComputerColumn(*mImpl, 2);
}

std::vector<DirectoryObject> Machine::Namespace() {
    Lock lock(mImpl->mutex);
    std::vector<DirectoryObject> objects;
    Query q(*mImpl, Sql::Network);
    while (q.Step()) {
        DirectoryObject object;
        object.className = q.ColumnText(0);
        object.name = q.ColumnText(1);
        object.guid = MachineDescription::DerivedGuid("WinNT:", object.name);
        object.adsPath = "WinNT://" + object.name;
        objects.push_back(std::move(object));
    }
    return objects;
}

bool Machine::ScopeExists(const std::string& scope) {
    Lock lock(mImpl->mutex);
    return Query(*mImpl, Sql::ScopeName).Text(1, scope).Step();
}

// Returns the name from the row found, not the argument, and unlike ScopeExists treats a missing
// scope as an error.
std::string Machine::ScopeName(const std::string& scope) {
    Lock lock(mImpl->mutex);
    Query q(*mImpl, Sql::ScopeName);
    q.Text(1, scope);
    if (!q.Step()) {
        throw PlatformError(ErrorCodes::kBadNetPath, "There is no scope named " + scope + ".");
    }
    return q.ColumnText(0);
}

// Reads one page of a scope's children, each with the position a caller passes back as
// `afterPosition` to get the next page.
std::vector<std::pair<int64_t, DirectoryObject>> Machine::ChildrenPage(const std::string& scope,
                                                                       int64_t afterPosition,
                                                                       int32_t count) {
    Lock lock(mImpl->mutex);
    // Has to come before the query, so that the page and the look-ups answered from it belong to
    // the renewed snapshot.
    mImpl->RenewSnapshot();
    std::vector<std::pair<int64_t, DirectoryObject>> page;
    // A negative count would turn into a huge size_t and make reserve throw, hence the floor of 0.
    page.reserve(static_cast<size_t>(std::max(count, 0)));
    Query q(*mImpl, Sql::ChildrenChunk);
    q.Text(1, scope).Int(2, afterPosition).Int(3, count);
    // In a batch, the page is kept with its snapshot for the look-ups that follow it.
    MachineImpl::SnapshotPage* kept = nullptr;
    while (q.Step()) {
        // The kept page is made at the first row, because the scope's ID and stored name come with
        // the rows; an empty result makes none.
        if (page.empty()) {
            kept = mImpl->NewPage();
            if (kept != nullptr) {
                kept->scopeId = q.ColumnInt(7);
                kept->scopeName = q.ColumnText(8);
                kept->afterPosition = afterPosition;
                kept->positions.reserve(static_cast<size_t>(std::max(count, 0)));
                kept->children.reserve(static_cast<size_t>(std::max(count, 0)));
            }
        }
        const int64_t position = q.ColumnInt(0);
        page.emplace_back(position, DirectoryObject{q.ColumnText(1), q.ColumnText(2),
                                                    q.ColumnText(3), q.ColumnText(4)});
        if (kept != nullptr) {
            MachineImpl::PageChild child;
            child.name = page.back().second.name;
            // Kept apart from the text, since a NULL SID marks a child that is no account, and
            // FindAccount must tell that from a stored value.
            child.hasSid = !q.ColumnNull(5);
            child.sid = q.ColumnText(5);
            child.fullName = q.ColumnText(6);
            kept->positions.push_back(position);
            kept->children.push_back(std::move(child));
            // Ends as the position of the last row. Together with `afterPosition` it bounds the
            // joined query of ReadPageEntries to this page's children.
            kept->lastPosition = position;
        }
    }
    return page;
}

// Walks the scope page by page until `visit` returns false or the children run out. The mutex is
// free during each visit, so the visitor may call other methods of this machine, and in a batch
// its look-ups can be answered from the kept page.
void Machine::ForEachChild(const std::string& scope,
                           const std::function<bool(const DirectoryObject&)>& visit) {
    std::optional<ReadBatch> batch;
    // Empty when no shared pointer owns the machine; the walk then runs without a batch and gives
    // up only the kept pages.
    if (auto self = weak_from_this().lock()) {
        batch.emplace(std::move(self));
    }
    int64_t after = 0;
    for (;;) {
        auto page = ChildrenPage(scope, after, kChildPage);
        for (const auto& [position, object] : page) {
            if (!visit(object)) {
                return;
            }
            after = position;
        }
        // 600 children take two pages, 512 and 88. Exactly 1024 take three, as only the empty
        // third one shows that the second was the last.
        if (page.size() < static_cast<size_t>(kChildPage)) {
            return;
        }
    }
}

namespace {

// SQLite's NOCASE: ASCII letters fold, nothing else does.
bool SameNoCase(std::string_view a, std::string_view b) {
    // Folding never changes the length, so different sizes already settle it.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x + 32);
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y + 32);
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// The child of the kept page named `name` (ignoring case), searched from the child looked up
// last onwards, as a walk over the page asks for them; it becomes the one looked up last.
// Null when the page is not of that scope or does not hold the name there.
const MachineImpl::PageChild* LocateChild(MachineImpl::SnapshotPage& page, std::string_view scope,
                                          std::string_view name) {
    if (!SameNoCase(scope, page.scopeName)) {
        return nullptr;
    }
    // Starting at the cursor keeps a whole walk linear and still finds the same child when it is
    // asked for again. With the cursor at 5, a name at index 3 is not found, and the caller falls
    // back to its query. A failed search leaves the cursor where it was.
    for (size_t i = page.cursor; i < page.children.size(); ++i) {
        if (SameNoCase(page.children[i].name, name)) {
            page.cursor = i;
            return &page.children[i];
        }
    }
    return nullptr;
}

// Whether `logonName` is the logon name of the kept page's current child ("SCOPE\\name",
// ignoring case).
bool IsCurrentChildLogon(const MachineImpl::SnapshotPage& page, std::string_view logonName) {
    if (page.cursor >= page.children.size()) {
        return false;
    }
    const std::string& name = page.children[page.cursor].name;
    const std::string& scope = page.scopeName;
    // The length test comes first and keeps the index of the backslash in range. For scope SALES
    // and child user7, the name must have 5 + 1 + 5 = 11 characters, with the backslash at index
    // 5.
    return logonName.size() == scope.size() + 1 + name.size() && logonName[scope.size()] == '\\' &&
           SameNoCase(logonName.substr(0, scope.size()), scope) &&
           SameNoCase(logonName.substr(scope.size() + 1), name);
}

// One entry of the page query: eight columns from `first` on, and the full name.
QuotaEntry PageEntryFrom(const Query& q, int first, int fullName) {
    // The full name has its own column number because the two halves of a row place it
    // differently: the entry found by SID is in columns 2 to 9 with its name in 1, the one found
    // by logon name in 10 to 17 with its name in 18.
    QuotaEntry e;
    e.rowId = q.ColumnInt(first);
    e.id = static_cast<int32_t>(q.ColumnInt(first + 1));
    e.sid = q.ColumnText(first + 2);
    e.logonName = q.ColumnText(first + 3);
    e.accountStatus = static_cast<int32_t>(q.ColumnInt(first + 4));
    e.used = q.ColumnReal(first + 5);
    e.limit = q.ColumnReal(first + 6);
    e.threshold = q.ColumnReal(first + 7);
    e.fullName = q.ColumnText(fullName);
    return e;
}

// Reads the entries of every child of the kept page on `letter` in one joined query.
void ReadPageEntries(MachineImpl& impl, MachineImpl::SnapshotPage& page,
                     const std::string& letter) {
    const size_t count = page.children.size();
    page.entriesLetter = letter;
    // Set to true only after the last row. If the query throws halfway, the next look-up reads
    // everything again instead of trusting half-filled answers.
    page.entriesRead = false;
    page.bySid.assign(count, std::nullopt);
    page.byLogon.assign(count, std::nullopt);
    page.byLogonRead.assign(count, 0);
    page.bySidTaken.assign(count, 0);
    page.byLogonTaken.assign(count, 0);
    Query q(impl, Sql::PageEntries);
    q.Text(1, letter).Int(2, page.scopeId).Int(3, page.afterPosition).Int(4, page.lastPosition);
    q.Text(5, page.scopeName);
    while (q.Step()) {
        const int64_t position = q.ColumnInt(0);
        // The binary search needs the page's positions in ascending order. A row whose position is
        // not on the page is skipped.
        const auto at = std::lower_bound(page.positions.begin(), page.positions.end(), position);
        if (at == page.positions.end() || *at != position) {
            continue;
        }
        const size_t i = static_cast<size_t>(at - page.positions.begin());
        // A child with an entry for its SID gets no answer by logon name: byLogonRead stays 0, and
        // such a question goes to the separate query.
        if (!q.ColumnNull(2)) {
            page.bySid[i] = PageEntryFrom(q, 2, 1);
            continue;
        }
        // Set even when no entry carries the name, so that "looked, and there is none" differs
        // from "not looked up".
        page.byLogonRead[i] = 1;
        // Several entries may carry the name: the one of lowest ID is the one.
        if (!q.ColumnNull(10) && (!page.byLogon[i] || q.ColumnInt(11) < page.byLogon[i]->id)) {
            // With entries of IDs 300 and 270 under one name, 270 is kept in whichever order the
            // rows arrive.
            page.byLogon[i] = PageEntryFrom(q, 10, 18);
        }
    }
    page.entriesRead = true;
}

// The kept page's answer for its current child on `letter`, handed over; empty when the page
// cannot answer (by logon name it answers only for a child without an entry for its SID, and
// each answer only once). Reads the page's entries at the first need.
std::optional<std::optional<QuotaEntry>> TakePageEntry(MachineImpl& impl,
                                                       MachineImpl::SnapshotPage& page,
                                                       const std::string& letter, bool byLogon) {
    // Asking about another drive discards the answers held for the previous one, including the
    // marks of those already taken.
    if (!page.entriesRead || page.entriesLetter != letter) {
        ReadPageEntries(impl, page, letter);
    }
    // The callers have checked that the cursor is within the page.
    const size_t i = page.cursor;
    if (byLogon ? (page.byLogonRead[i] == 0 || page.byLogonTaken[i] != 0)
                : page.bySidTaken[i] != 0) {
        // An empty outer optional sends the caller to its own query; an empty inner one is a final
        // answer, that there is no entry.
        return std::nullopt;
    }
    (byLogon ? page.byLogonTaken : page.bySidTaken)[i] = 1;
    // The answer is moved out, which leaves an entry with unspecified strings behind. The taken
    // mark set just before keeps it from being handed out again.
    return std::move((byLogon ? page.byLogon : page.bySid)[i]);
}

}  // namespace

std::optional<Account> Machine::FindAccount(const std::string& scope, const std::string& name) {
    Lock lock(mImpl->mutex);
    // Finding the child also moves the page's cursor to it, and the entry look-ups answer from the
    // page only for the child at the cursor. Calling this first is what makes them cheap during a
    // walk.
    if (MachineImpl::SnapshotPage* page = mImpl->CurrentPage()) {
        // Names are unique in a scope (ignoring case): the page's child is the account.
        if (const MachineImpl::PageChild* child = LocateChild(*page, scope, name)) {
            // The page already shows that the name belongs to a child without a SID, so no query
            // is needed to answer that there is no account.
            if (!child->hasSid) {
                return std::nullopt;
            }
            return Account{page->scopeName, child->name, child->sid, child->fullName};
        }
    }
    Query q(*mImpl, Sql::AccountByName);
    q.Text(1, scope).Text(2, name);
    if (!q.Step()) {
        return std::nullopt;
    }
    return AccountFrom(q);
}

std::optional<Account> Machine::FindAccountBySid(const std::string& sid) {
    Lock lock(mImpl->mutex);
    Query q(*mImpl, Sql::AccountBySid);
    q.Text(1, SidKey(sid));
    if (!q.Step()) {
        return std::nullopt;
    }
    return AccountFrom(q);
}

// --- drives and volumes -----------------------------------------------------------------------

std::vector<DriveInfo> Machine::Drives() {
    Lock lock(mImpl->mutex);
    std::vector<DriveInfo> drives;
    Query q(*mImpl, Sql::DriveList);
    while (q.Step()) {
        drives.push_back(DriveFrom(q));
    }
    return drives;
}

std::optional<DriveInfo> Machine::Drive(const std::string& letter) {
    Lock lock(mImpl->mutex);
    Query q(*mImpl, Sql::DriveOne);
    q.Text(1, LetterOf(letter));
    if (!q.Step()) {
        return std::nullopt;
    }
    return DriveFrom(q);
}

namespace {
// Shared by DriveWithVolume and Volume, which hold the mutex and pass an already normalised
// letter. A state kept with the snapshot is returned without a query.
std::optional<DriveState> ReadDriveWithVolume(MachineImpl& impl, const std::string& letter) {
    if (const DriveState* kept = impl.SnapshotDrive(letter)) {
        return *kept;
    }
    std::optional<DriveState> state;
    {
        Query q(impl, Sql::DriveWithVolume);
        q.Text(1, letter);
        if (q.Step()) {
            state.emplace();
            state->drive = DriveFrom(q);
            // Column 5 tells whether the drive has a volume; without one, the columns from 6 on
            // are not read and `volume` stays empty.
            if (q.ColumnInt(5) != 0) {
                state->volume = VolumeFrom(q, 6);
            }
        }
    }
    impl.KeepSnapshotDrive(letter, state);
    return state;
}
}  // namespace

std::optional<DriveState> Machine::DriveWithVolume(const std::string& letter) {
    Lock lock(mImpl->mutex);
    return ReadDriveWithVolume(*mImpl, LetterOf(letter));
}

VolumeInfo Machine::Volume(const std::string& letter) {
    Lock lock(mImpl->mutex);
    std::optional<DriveState> state = ReadDriveWithVolume(*mImpl, LetterOf(letter));
    // An unknown drive and a drive without a volume give the same error.
    if (!state || !state->volume) {
        throw PlatformError(ErrorCodes::kFileNotFound,
                            "Drive " + letter + " has no volume of quotas.");
    }
    return *state->volume;
}

namespace {
// Common path of the volume setters, called with the mutex held. The drive is bound as parameter 1
// here, and `bind` supplies the values from 2 on.
template <typename Bind>
void UpdateVolume(MachineImpl& impl, Sql sql, const std::string& letter, Bind bind) {
    Transaction transaction(impl, true);
    Query q(impl, sql);
    q.Text(1, LetterOf(letter));
    bind(q);
    q.Run();
    // SQLite counts a matched row as changed even if it already held the value, so zero means that
    // no volume matched, not that the setting was the same. The throw leaves before Commit.
    if (sqlite3_changes(impl.Db()) == 0) {
        throw PlatformError(ErrorCodes::kFileNotFound,
                            "Drive " + letter + " has no volume of quotas.");
    }
    transaction.Commit();
}
}  // namespace

void Machine::SetQuotaState(const std::string& letter, int32_t value) {
    CheckRange(value, "The quota state");
    Lock lock(mImpl->mutex);
    UpdateVolume(*mImpl, Sql::SetQuotaState, letter, [value](Query& q) { q.Int(2, value); });
}

void Machine::SetDefaultLimit(const std::string& letter, double bytes) {
    CheckBytes(bytes);
    Lock lock(mImpl->mutex);
    UpdateVolume(*mImpl, Sql::SetDefaultLimit, letter, [bytes](Query& q) { q.Real(2, bytes); });
}

void Machine::SetDefaultThreshold(const std::string& letter, double bytes) {
    CheckBytes(bytes);
    Lock lock(mImpl->mutex);
    UpdateVolume(*mImpl, Sql::SetDefaultThreshold, letter, [bytes](Query& q) { q.Real(2, bytes); });
}

void Machine::SetLogLimit(const std::string& letter, bool value) {
    Lock lock(mImpl->mutex);
    UpdateVolume(*mImpl, Sql::SetLogLimit, letter, [value](Query& q) { q.Int(2, value); });
}

void Machine::SetLogThreshold(const std::string& letter, bool value) {
    Lock lock(mImpl->mutex);
    UpdateVolume(*mImpl, Sql::SetLogThreshold, letter, [value](Query& q) { q.Int(2, value); });
}

void Machine::SetNameResolution(const std::string& letter, int32_t value) {
    CheckRange(value, "The name resolution");
    Lock lock(mImpl->mutex);
    UpdateVolume(*mImpl, Sql::SetNameResolution, letter, [value](Query& q) { q.Int(2, value); });
}

void Machine::SetFileFlags(const std::string& letter, std::optional<bool> incomplete,
                           std::optional<bool> rebuilding) {
    Lock lock(mImpl->mutex);
    UpdateVolume(*mImpl, Sql::SetFileFlags, letter, [&](Query& q) {
        // An absent flag is bound as NULL, which the statement can tell from false, bound as 0.
        incomplete ? q.Int(2, *incomplete) : q.Null(2);
        rebuilding ? q.Int(3, *rebuilding) : q.Null(3);
    });
}

bool Machine::FileRebuilding(const std::string& letter) {
    // Takes no lock itself, because Volume does and the mutex cannot be locked twice by one
    // thread.
    return Volume(letter).fileRebuilding;
}

bool Machine::FileIncomplete(const std::string& letter) {
    return Volume(letter).fileIncomplete;
}

// --- quota entries ----------------------------------------------------------------------------

std::optional<QuotaEntry> Machine::FindEntryBySid(const std::string& letter,
                                                  const std::string& sid) {
    const std::string drive = LetterOf(letter);
    const std::string key = SidKey(sid);
    Lock lock(mImpl->mutex);
    if (MachineImpl::SnapshotPage* page = mImpl->CurrentPage()) {
        // The page can answer only for the child that FindAccount located last, and only if the
        // SID asked for is that child's own.
        if (page->cursor < page->children.size() && page->children[page->cursor].hasSid &&
            page->children[page->cursor].sid == key) {
            if (auto answer = TakePageEntry(*mImpl, *page, drive, false)) {
                // This may well be an empty optional: the page knows that the volume has no entry
                // for the SID, and the query below is not run.
                return std::move(*answer);
            }
        }
    }
    Query q(*mImpl, Sql::EntryBySid);
    q.Text(1, drive).Text(2, key);
    if (!q.Step()) {
        return std::nullopt;
    }
    return EntryFrom(q);
}

std::optional<QuotaEntry> Machine::FindEntryByLogon(const std::string& letter,
                                                    const std::string& logonName) {
    if (logonName.empty()) {
        return std::nullopt;  // entries whose name was never resolved carry none
    }
    const std::string drive = LetterOf(letter);
    Lock lock(mImpl->mutex);
    if (MachineImpl::SnapshotPage* page = mImpl->CurrentPage()) {
        // Meant for the question that follows a failed look-up by SID; for a child that has an
        // entry for its SID, the page declines and the query answers.
        if (IsCurrentChildLogon(*page, logonName)) {
            if (auto answer = TakePageEntry(*mImpl, *page, drive, true)) {
                return std::move(*answer);
            }
        }
    }
    Query q(*mImpl, Sql::EntryByLogon);
    q.Text(1, drive).Text(2, logonName);
    if (!q.Step()) {
        return std::nullopt;
    }
    return EntryFrom(q);
}

std::optional<QuotaEntry> Machine::EntryByRowId(int64_t rowId) {
    Lock lock(mImpl->mutex);
    Query q(*mImpl, Sql::EntryByRowId);
    q.Int(1, rowId);
    if (!q.Step()) {
        return std::nullopt;
    }
    return EntryFrom(q);
}

// Adds an entry with the volume's current default limit and warning level and returns it as
// stored. The volume check, the duplicate check, the choice of ID and the insert share one
// transaction, so the checks still hold when the row is written.
QuotaEntry Machine::AddEntry(const std::string& letter, const std::string& sidText,
                             const std::string& logonName) {
    std::string drive = LetterOf(letter);
    std::string sid = SidKey(sidText);
    Lock lock(mImpl->mutex);
    Transaction transaction(*mImpl, true);
    VolumeInfo volume;
    {
        Query q(*mImpl, Sql::VolumeOne);
        q.Text(1, drive);
        if (!q.Step()) {
            throw PlatformError(ErrorCodes::kFileNotFound,
                                "Drive " + letter + " has no volume of quotas.");
        }
        volume = VolumeFrom(q, 0);
    }
    if (Query(*mImpl, Sql::EntryBySid).Text(1, drive).Text(2, sid).Step()) {
        throw PlatformError(ErrorCodes::kAlreadyExists,
                            "The volume already has an entry for " + sid + ".");
    }
    // IDs start at 256. An empty volume yields a NULL maximum and keeps 256; a highest ID of 300
    // gives 301.
    int64_t id = 256;
    {
        Query max(*mImpl, Sql::EntryMaxId);
        max.Text(1, drive);
        if (max.Step() && !max.ColumnNull(0)) {
            id = std::max<int64_t>(256, max.ColumnInt(0) + 1);
        }
    }
    // The arithmetic is in 64 bits, so a highest ID of 2147483647 gives 2147483648 here instead of
    // overflowing, and the search for a gap takes over.
    if (id > std::numeric_limits<int32_t>::max()) {
        // The top ID is taken: look for a gap instead.
        Query gap(*mImpl, Sql::EntryFreeId);
        gap.Text(1, drive);
        if (!gap.Step()) {
            throw PlatformError(ErrorCodes::kDiskFull, "The volume has no free entry ID left.");
        }
        id = gap.ColumnInt(0);
    }
    int64_t rowId = 0;
    {
        Query insert(*mImpl, Sql::EntryInsert);
        insert.Text(1, drive)
            .Int(2, id)
            .Text(3, sid)
            .Text(4, logonName)
            .Int(5, 0)
            .Real(6, 0)
            .Real(7, volume.defaultLimit)
            .Real(8, volume.defaultThreshold);
        // The insert hands back the new row ID as a result row, so it is stepped once to read that
        // before it is run to its end.
        if (insert.Step()) {
            rowId = insert.ColumnInt(0);
        }
        insert.Run();
    }
    QuotaEntry entry;
    {
        // Read back rather than assembled from the arguments, as the entry also carries a full
        // name that the insert was not given.
        Query q(*mImpl, Sql::EntryByRowId);
        q.Int(1, rowId);
        q.Step();
        entry = EntryFrom(q);
    }
    transaction.Commit();
    return entry;
}

namespace {
// Called with the mutex held. The entry is addressed by row ID, and no changed row means it has
// gone since the caller read it.
void UpdateEntry(MachineImpl& impl, Sql sql, int64_t rowId, double bytes) {
    CheckBytes(bytes);
    Transaction transaction(impl, true);
    Query(impl, sql).Int(1, rowId).Real(2, bytes).Run();
    if (sqlite3_changes(impl.Db()) == 0) {
        throw PlatformError(ErrorCodes::kFileNotFound, "The quota entry no longer exists.");
    }
    transaction.Commit();
}
}  // namespace

void Machine::SetEntryLimit(int64_t rowId, double bytes) {
    Lock lock(mImpl->mutex);
    UpdateEntry(*mImpl, Sql::SetEntryLimit, rowId, bytes);
}

void Machine::SetEntryThreshold(int64_t rowId, double bytes) {
    Lock lock(mImpl->mutex);
    UpdateEntry(*mImpl, Sql::SetEntryThreshold, rowId, bytes);
}

// An unknown or malformed drive gives an empty list here, not an error as Volume does.
std::vector<QuotaEntry> Machine::Entries(const std::string& letter) {
    Lock lock(mImpl->mutex);
    std::vector<QuotaEntry> entries;
    Query q(*mImpl, Sql::EntryList);
    q.Text(1, LetterOf(letter));
    while (q.Step()) {
        entries.push_back(EntryFrom(q));
    }
    return entries;
}

// --- message tables ---------------------------------------------------------------------------

bool Machine::LibraryPresent(const std::string& library) {
    Lock lock(mImpl->mutex);
    Query q(*mImpl, Sql::LibraryPresent);
    q.Text(1, library);
    // A library without a row counts as absent, the same as one recorded with 0.
    return q.Step() && q.ColumnInt(0) != 0;
}

std::optional<std::string> Machine::Message(const std::string& table, int32_t code) {
    Lock lock(mImpl->mutex);
    Query q(*mImpl, Sql::MessageText);
    q.Text(1, table).Int(2, code);
    // No row gives an empty optional, so a caller can tell a missing message from one whose text
    // is empty.
    if (!q.Step()) {
        return std::nullopt;
    }
    return q.ColumnText(0);
}

// --- benchmarks -------------------------------------------------------------------------------

std::vector<Machine::ScanRow> Machine::BaselineScan(const std::string& scope,
                                                    const std::string& letter) {
    // Reads the scope's children together with their entries on the drive in a single statement,
    // using neither pages nor the kept snapshot. The mutex is held for the whole scan.
    Lock lock(mImpl->mutex);
    std::vector<ScanRow> rows;
    Query q(*mImpl, Sql::BaselineScan);
    q.Text(1, scope).Text(2, LetterOf(letter));
    while (q.Step()) {
        ScanRow row;
        row.className = q.ColumnText(0);
        row.name = q.ColumnText(1);
        row.guid = q.ColumnText(2);
        row.adsPath = q.ColumnText(3);
        // Without an entry, columns 4 to 8 are not read and the row's figures keep their initial
        // values, so `found` has to be checked before they are used.
        row.found = q.ColumnInt(9) != 0;
        if (row.found) {
            row.id = static_cast<int32_t>(q.ColumnInt(4));
            row.accountStatus = static_cast<int32_t>(q.ColumnInt(5));
            row.used = q.ColumnReal(6);
            row.limit = q.ColumnReal(7);
            row.threshold = q.ColumnReal(8);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
