#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/machine/MachineErrors.h"

// The simulated computer: one SQLite file holding the computer's name and domain, the
// network, the directory, the drives and volumes with their quota entries, the message tables
// and the fault table. Only this folder touches SQLite and knows the file's format; the
// facades in platform/quota, platform/directory and platform/win32 reach it through the
// narrow calls below.
//
// Every failure is a PlatformError; a file that is not a machine, or of another schema
// version, or cannot be opened, fails with MachineFileError (a PlatformError) whose message
// names the file, and the file is left untouched.
//
// One connection per process is shared underneath the facades (Current()). Every read goes to
// the file (a write of another process is seen at the next read) except the fault table,
// which is cached and re-read when the file changed, and reads inside a read batch (below).
// Every write is its own transaction; a writer waits up to 10 s for another one. A Machine is used
// from one thread at a time (its calls are serialised); set the current machine before the facades
// are used.
//
// Drive letters may be given as "c", "C", "c:" or "c:\"; texts compare ignoring case (ASCII).
class MachineImpl;

struct DriveInfo {
    std::string letter;      // lower case, "c"
    std::string label;       // may be empty
    std::string kind;        // "fixed", "removable", "cd", "network"
    std::string fileSystem;  // "NTFS", "FAT32", ...; empty when the query fails
    int32_t queryError = 0;  // Win32 code the volume query fails with, 0 when it succeeds
};

struct VolumeInfo {
    int32_t quotaState = 0;        // 0 disabled, 1 tracked, 2 enforced
    double defaultLimit = -1;      // bytes; -1 no limit
    double defaultThreshold = -1;  // bytes; -1 none
    bool logLimit = false;
    bool logThreshold = false;
    int32_t nameResolution = 0;  // 0 none, 1 synchronous, 2 asynchronous
    bool fileIncomplete = false;
    bool fileRebuilding = false;
    bool writable = true;  // whether the current user may open it read-write
};

struct QuotaEntry {
    int64_t rowId = 0;  // the store's own key for the entry
    int32_t id = 0;     // the component's 32-bit entry ID
    std::string sid;
    std::string logonName;
    int32_t accountStatus = 0;  // 0 resolved .. 5 unresolved
    double used = 0;            // bytes
    double limit = -1;          // bytes; -1 no limit
    double threshold = -1;      // bytes; -1 none
    std::string fullName;       // of the account the SID belongs to; empty when none
};

struct DirectoryObject {
    std::string className;  // "User", "Group", "Computer", "Domain", ...
    std::string name;
    std::string guid;     // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
    std::string adsPath;  // "WinNT://SALES/alice"
};

struct Account {
    std::string scope;
    std::string name;
    std::string sid;
    std::string fullName;
};

// A drive with its quota volume, as one read of the file gives them.
struct DriveState {
    DriveInfo drive;
    std::optional<VolumeInfo> volume;  // empty when the drive has no volume of quotas
};

// One standing fault of the fault table.
struct Fault {
    std::string operation;  // the facade's operation name, "FindUser", "QuotaLimit.put", ...
    std::string target;     // empty for any target
    int32_t code = 0;       // the code the operation fails with
};

class Machine : public std::enable_shared_from_this<Machine> {
public:
    // --- where the file is -------------------------------------------------------------
    // $STAVREL_MACHINE when set; else $XDG_DATA_HOME/stavrel/machine.db, by default
    // ~/.local/share/stavrel/machine.db.
    static std::string DefaultPath();
    // Opens DefaultPath(), first creating it from the built-in demo machine when it does not
    // exist (and creating its folder).
    static std::shared_ptr<Machine> OpenDefault();

    // --- the process-wide machine ------------------------------------------------------
    // The facades use Current(). It throws PlatformError when no machine is set.
    static void SetCurrent(std::shared_ptr<Machine> machine);
    static Machine& Current();
    static std::shared_ptr<Machine> CurrentShared();
    // The current machine, or null when none is set; never throws.
    static std::shared_ptr<Machine> CurrentSharedOrNull();

    // --- files -------------------------------------------------------------------------
    // Opens an existing machine file. Throws MachineFileError naming the file when it is
    // missing, not a machine, of another version, or unreadable; the file is not changed.
    static std::shared_ptr<Machine> Open(const std::string& path);
    // Writes a new machine file from a JSON description (the README's "The machine description
    // (JSON)"). Throws MachineFileError when the file exists; JsonError (a PlatformError naming the
    // line and the field) for a bad description, in which case no file is left behind.
    static void CreateFromJson(const std::string& path, const nlohmann::json& description);
    static void CreateDemo(const std::string& path);
    // The built-in demo machine as a JSON description.
    static nlohmann::json DemoDescription();
    // A machine GENHOST in the domain GENERATED, whose one scope GENERATED holds `users`
    // accounts, `withEntries` of them (evenly spread) with quota entries on c: cycling through
    // well under the limit, over it and no limit. Throws PlatformError(87) unless
    // 0 <= withEntries <= users.
    static nlohmann::json GeneratedDescription(int32_t users, int32_t withEntries);
    // The same machine as GeneratedDescription, written straight into a new file (fast enough
    // for 100,000 users). Throws MachineFileError when the file exists.
    static void CreateGenerated(const std::string& path, int32_t users, int32_t withEntries);
    // Parses a JSON text; on a syntax error throws JsonError naming the line and column.
    static nlohmann::json ParseJson(const std::string& text);

    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const std::string& Path() const;
    // Whether the file could only be opened for reading (every write then fails with 5).
    bool ReadOnly() const;
    // The whole machine as a JSON description that CreateFromJson takes back unchanged.
    nlohmann::json Export();
    // Replaces the whole content with a description, in one transaction: on a bad description
    // nothing changes.
    void Import(const nlohmann::json& description);

    // --- faults ------------------------------------------------------------------------
    // While a fault stands, `operation` fails with `code` for `target` (any target when
    // empty). Operation names are the facades' own: "Initialize", "FindUser",
    // "QuotaLimit.put", "QuotaState.get", "bind", "enumerate", "GetVolumeInformationA", ...
    void AddFault(const std::string& operation, const std::string& target, int32_t code);
    void ClearFaults();
    // The standing faults in the order they were added.
    std::vector<Fault> Faults();
    // The code of a standing fault for the operation and any of the targets, if any. Cheap:
    // the table is cached and re-read only when the file changed.
    std::optional<int32_t> FaultFor(const std::string& operation,
                                    std::initializer_list<std::string_view> targets);
    // Throws PlatformError(code) when FaultFor finds one.
    void CheckFault(const std::string& operation, std::initializer_list<std::string_view> targets);
    // CheckFault after first looking whether another process changed the file (one read of
    // the file): for writes, so that a fault just added elsewhere stops the very next write.
    // CheckFault alone sees such a fault from this process's next read of the file on.
    void CheckFaultFresh(const std::string& operation,
                         std::initializer_list<std::string_view> targets);
    // A put of a facade as one write transaction: the constructor opens it and checks the
    // fault table inside it, as CheckFaultFresh would (the transaction sees every commit of
    // every process, so no read of its own is needed), and throws PlatformError(code) for a
    // standing fault; the facade's own checks follow; the writes of this machine made while
    // the put lives join its transaction, and Commit ends it. Destroyed without Commit (a
    // check or a write failed), nothing is written. On a file opened read-only the fault
    // check is CheckFaultFresh's, and the writes fail as they always do there.
    class Put {
    public:
        Put(Machine& machine, const std::string& operation,
            std::initializer_list<std::string_view> targets);
        ~Put();
        Put(const Put&) = delete;
        Put& operator=(const Put&) = delete;
        void Commit();

    private:
        Machine& mMachine;
        bool mOpen = false;
    };

    // The operation names the fault table knows; AddFault refuses others with 87.
    static const std::vector<std::string>& FaultOperations();

    // --- batches of reads ---------------------------------------------------------------
    // While a batch is open, the reads of this process share one read transaction, renewed at
    // each page of children (ChildrenPage), at least every 100 ms, and before every write:
    // a walk over a scope with a look-up per account then costs the file's locks once per
    // page instead of once per read. Reads in a batch see the file as it was at most 100 ms
    // (or one page of children) ago. Batches nest; the directory's enumerators hold one.
    void BeginReadBatch();
    void EndReadBatch();
    class ReadBatch {
    public:
        explicit ReadBatch(std::shared_ptr<Machine> machine);
        ~ReadBatch();
        ReadBatch(const ReadBatch&) = delete;
        ReadBatch& operator=(const ReadBatch&) = delete;

    private:
        std::shared_ptr<Machine> mMachine;
    };

    // --- computer and directory --------------------------------------------------------
    std::string ComputerName();
    std::string DomainName();
    std::string CurrentDrive();                       // "c"
    std::vector<DirectoryObject> Namespace();         // children of "WinNT:", in order
    bool ScopeExists(const std::string& scope);       // ignoring case
    std::string ScopeName(const std::string& scope);  // the stored spelling
    // Children of a scope in stored order; `visit` returns false to stop. Read in pages, so
    // `visit` may call back into the machine.
    void ForEachChild(const std::string& scope,
                      const std::function<bool(const DirectoryObject&)>& visit);
    // At most `count` children of a scope after the one at `afterPosition` (0: from the
    // start), each with its position, in stored order.
    std::vector<std::pair<int64_t, DirectoryObject>> ChildrenPage(const std::string& scope,
                                                                  int64_t afterPosition,
                                                                  int32_t count);
    // The account (a child of class User) of that name in that scope, both ignoring case; or
    // the account a SID belongs to (SIDs compare ignoring case). Empty when there is none.
    std::optional<Account> FindAccount(const std::string& scope, const std::string& name);
    std::optional<Account> FindAccountBySid(const std::string& sid);

    // --- drives and volumes ------------------------------------------------------------
    std::vector<DriveInfo> Drives();
    std::optional<DriveInfo> Drive(const std::string& letter);  // ignoring case
    // The drive and its volume in one read; empty when there is no such drive.
    std::optional<DriveState> DriveWithVolume(const std::string& letter);
    // Throws PlatformError(2) when the drive has no volume of quotas.
    VolumeInfo Volume(const std::string& letter);
    // The setters throw PlatformError(2) when the drive has no volume, 87 for a state or a
    // resolution outside 0..2 or a size that is neither -1 nor a finite number of bytes.
    void SetQuotaState(const std::string& letter, int32_t value);
    void SetDefaultLimit(const std::string& letter, double bytes);
    void SetDefaultThreshold(const std::string& letter, double bytes);
    void SetLogLimit(const std::string& letter, bool value);
    void SetLogThreshold(const std::string& letter, bool value);
    void SetNameResolution(const std::string& letter, int32_t value);
    void SetFileFlags(const std::string& letter, std::optional<bool> incomplete,
                      std::optional<bool> rebuilding);
    bool FileRebuilding(const std::string& letter);
    bool FileIncomplete(const std::string& letter);

    // --- quota entries -----------------------------------------------------------------
    // The volume's entry for a SID (ignoring case) or a logon name (ignoring case; an empty
    // name finds nothing), with the account's full name; empty when there is none.
    std::optional<QuotaEntry> FindEntryBySid(const std::string& letter, const std::string& sid);
    std::optional<QuotaEntry> FindEntryByLogon(const std::string& letter,
                                               const std::string& logonName);
    std::optional<QuotaEntry> EntryByRowId(int64_t rowId);
    // A new entry with the volume's defaults, 0 bytes used, status 0 and the next free ID
    // (one above the highest, from 256). Throws PlatformError(2) when the drive has no volume,
    // 183 when the SID has an entry.
    QuotaEntry AddEntry(const std::string& letter, const std::string& sid,
                        const std::string& logonName);
    // Throw PlatformError(2) when the entry no longer exists, 87 for a size that is neither -1
    // nor a finite number of bytes.
    void SetEntryLimit(int64_t rowId, double bytes);
    void SetEntryThreshold(int64_t rowId, double bytes);
    // Every entry of a volume in ID order.
    std::vector<QuotaEntry> Entries(const std::string& letter);

    // --- message tables ----------------------------------------------------------------
    // table: "system", "netmsg.dll", "Wininet.dll" (ignoring case).
    bool LibraryPresent(const std::string& library);
    std::optional<std::string> Message(const std::string& table, int32_t code);

    // --- benchmarks --------------------------------------------------------------------
    struct ScanRow {
        std::string className, name, guid, adsPath;
        bool found = false;
        double used = 0, limit = 0, threshold = 0;
        int32_t id = 0, accountStatus = 0;
    };
    // One prepared joined query over a scope's children and their entries on a drive: the
    // floor for reading the data, used as the benchmarks' baseline.
    std::vector<ScanRow> BaselineScan(const std::string& scope, const std::string& letter);

private:
    explicit Machine(std::unique_ptr<MachineImpl> impl);
    std::unique_ptr<MachineImpl> mImpl;
};
