#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "platform/machine/MachineContent.h"

// The statements of the store, each prepared once per connection on first use.
enum class Sql : int {
    BeginRead,
    BeginWrite,
    Commit,
    Rollback,
    DataVersion,
    FaultList,
    FaultAdd,
    FaultClear,
    Computer,
    Network,
    ScopeName,
    ChildrenChunk,
    AccountByName,
    AccountBySid,
    DriveList,
    DriveOne,
    DriveWithVolume,
    VolumeOne,
    SetQuotaState,
    SetDefaultLimit,
    SetDefaultThreshold,
    SetLogLimit,
    SetLogThreshold,
    SetNameResolution,
    SetFileFlags,
    EntryBySid,
    EntryByLogon,
    EntryByRowId,
    EntryList,
    EntryMaxId,
    EntryFreeId,
    EntryInsert,
    SetEntryLimit,
    SetEntryThreshold,
    MessageText,
    LibraryPresent,
    BaselineScan,
    PageEntries,
    Count
};

// The SQLite side of a Machine: the one connection, its prepared statements, the mapping of
// SQLite failures to PlatformError codes, the fault cache, and the reading and writing of a
// whole MachineContent. A MachineImpl is used from one thread at a time; Machine serialises
// its callers with `mutex`.
class MachineImpl {
public:
    // Checks the file's SQLite header before SQLite sees it, then opens it (read-only when the
    // file or its disk cannot be written). Throws MachineFileError naming the file.
    static std::unique_ptr<MachineImpl> Open(const std::string& path);
    // Creates a new machine file at `path` in one transaction: the schema, then `fill` writes
    // the content. The file appears under its name only when complete; on any failure nothing
    // is left. Throws MachineFileError(183) when the file exists.
    static void Create(const std::string& path, const std::function<void(MachineImpl&)>& fill);

    ~MachineImpl();
    MachineImpl(const MachineImpl&) = delete;
    MachineImpl& operator=(const MachineImpl&) = delete;

    const std::string& Path() const { return mPath; }
    bool ReadOnly() const { return mReadOnly; }

    // One use of a cached statement: bound, stepped, and reset when the Query goes away.
    class Query {
    public:
        Query(MachineImpl& impl, Sql sql);
        ~Query();
        Query(const Query&) = delete;
        Query& operator=(const Query&) = delete;

        Query& Text(int index, std::string_view value);
        Query& Int(int index, int64_t value);
        Query& Real(int index, double value);
        Query& Null(int index);
        // True while a row is there; throws PlatformError on failure.
        bool Step();
        // Runs a statement that returns no rows.
        void Run();

        int64_t ColumnInt(int column) const;
        double ColumnReal(int column) const;
        std::string ColumnText(int column) const;
        bool ColumnNull(int column) const;

    private:
        MachineImpl& mImpl;
        sqlite3_stmt* mStmt;
    };

    // A transaction on the connection; rolled back unless committed. A write transaction is
    // BEGIN IMMEDIATE, so it waits (busy timeout) for another writer instead of failing.
    class Transaction {
    public:
        Transaction(MachineImpl& impl, bool write);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void Commit();

    private:
        MachineImpl& mImpl;
        bool mOpen = true;
        bool mJoined = false;  // a write inside an open put: the put's transaction is used
    };

    // --- puts -----------------------------------------------------------------------------
    // A put's own write transaction, opened before the facade's checks (the fault table, a
    // control opened for reading only) so that its fault check sees every commit of every
    // process without a read transaction of its own; the writes made while it is open join
    // it. BeginPut throws like a write Transaction; EndPut commits or rolls back.
    void BeginPut();
    void EndPut(bool commit);

    // Throws the PlatformError that an SQLite result code stands for, naming the file.
    [[noreturn]] void Fail(int rc, std::string_view doing);
    sqlite3* Db() { return mDb; }

    // --- read batches ---------------------------------------------------------------------
    // While a batch is open, reads outside transactions share one read transaction (the
    // "snapshot"), begun by the first read and ended by RenewSnapshot, by any transaction,
    // by a fresh fault check, when it is older than kSnapshotAge, and when the last batch
    // closes.
    void BeginBatch() { ++mBatchHolders; }
    void EndBatch();
    void RenewSnapshot() { EndSnapshot(); }
    static constexpr std::chrono::milliseconds kSnapshotAge{100};
    // A drive's state as read in the current snapshot, or null. Within one read transaction
    // the file cannot change under us, so serving it again is the same as reading it again;
    // a walk over a scope opens the same volume once per account.
    const DriveState* SnapshotDrive(const std::string& letter);
    void KeepSnapshotDrive(const std::string& letter, const std::optional<DriveState>& state);

    // The page of a scope's children read last in the current snapshot, kept with what a walk
    // over it looks up for each child next: its account (read with the page) and its entries
    // on one volume (read for the whole page in one joined query at the first look-up that
    // needs them). As with the drive above, within one read transaction answering from it is
    // the same as reading again; it goes with the snapshot.
    struct PageChild {
        std::string name;  // as stored
        std::string sid;   // canonical; empty when the object has none
        bool hasSid = false;
        std::string fullName;  // empty when none
    };
    struct SnapshotPage {
        uint64_t snapshot = 0;  // the snapshot it was read in; 0 for none
        int64_t scopeId = 0;
        std::string scopeName;      // as stored
        int64_t afterPosition = 0;  // the page holds the positions after this one ...
        int64_t lastPosition = 0;   // ... up to this one
        std::vector<int64_t> positions;
        std::vector<PageChild> children;
        std::size_t cursor = 0;  // the child looked up last
        // Entries on one volume, per child, once read: by the child's SID; and by its logon
        // name (scope, "\\" and name: the entry of lowest ID of that name), read only for the
        // children without an entry for their SID, as a walk looks them up.
        std::string entriesLetter;
        bool entriesRead = false;
        std::vector<std::optional<QuotaEntry>> bySid;
        std::vector<std::optional<QuotaEntry>> byLogon;
        std::vector<char> byLogonRead;
        // A walk looks each child up once: the answer is handed over, not copied, and a
        // second look-up of the same child reads the file again.
        std::vector<char> bySidTaken;
        std::vector<char> byLogonTaken;
    };
    // The current snapshot's page, or null when there is none or it has gone stale.
    SnapshotPage* CurrentPage();
    // An emptied page for the current snapshot, to be filled by the caller; null outside a
    // snapshot (nothing is kept then).
    SnapshotPage* NewPage();

    // --- faults --------------------------------------------------------------------------
    std::optional<int32_t> FaultFor(std::string_view operation,
                                    std::initializer_list<std::string_view> targets, bool fresh);
    void FaultsChanged() { mFaultsLoaded = false; }

    // --- whole content -------------------------------------------------------------------
    // Replaces everything with `content` (inside the caller's write transaction).
    void Store(const MachineContent& content);
    // Reads everything (inside the caller's read transaction).
    MachineContent Load();

    std::mutex mutex;

private:
    MachineImpl(std::string path, sqlite3* db, bool readOnly);
    static sqlite3* OpenConnection(const std::string& path, bool readOnly, bool immutable);
    void Probe();
    void ReloadFaults();
    sqlite3_stmt* Statement(Sql sql);
    void BeforeStatement();
    void EndSnapshot();

    struct CachedFault {
        std::string operation;  // lower case
        std::string target;     // lower case, drives as "c:"; empty for any
        int32_t code = 0;
    };

    std::string mPath;
    sqlite3* mDb = nullptr;
    bool mReadOnly = false;
    std::array<sqlite3_stmt*, static_cast<size_t>(Sql::Count)> mStatements{};

    int mBatchHolders = 0;
    bool mInPut = false;
    bool mSnapshot = false;
    bool mInTransaction = false;
    std::chrono::steady_clock::time_point mSnapshotStart;
    uint64_t mSnapshotNumber = 0;  // which snapshot mSnapshotDrive belongs to
    uint64_t mSnapshotDriveNumber = 0;
    std::string mSnapshotDriveLetter;
    std::optional<DriveState> mSnapshotDrive;
    SnapshotPage mSnapshotPage;

    bool mFaultsLoaded = false;
    unsigned int mFaultVersion = 0;
    uint64_t mFaultSnapshot = 0;  // the snapshot in which the fault table was last checked
    std::vector<CachedFault> mFaults;
};
