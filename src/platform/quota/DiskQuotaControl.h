#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/quota/DIDiskQuotaUser.h"
#include "platform/quota/IDiskQuotaControlEvents.h"

class Machine;

// The disk quota component's control object, on the process's machine (which it keeps
// alive). Created unopened: every operation before Initialize fails with PlatformError(21).
// All codes are plain Win32 codes. Every get reads the volume afresh; every put is its own
// transaction on the machine file.
//
// Failures (PlatformError with code):
//   Initialize: 3 for a malformed path (anything but a letter, ":" and "", so "C:" without
//     its backslash fails with 3) or a missing drive, the drive's own query error (21) when
//     its volume cannot be queried, 50 for a file system without quotas, 5 when read-write is
//     asked of a volume the user may not write. Initialize may be called again to reopen.
//   puts through a control opened read-only: 5; a state or a resolution outside 0..2, or a
//     default size that is neither -1 nor a finite number of bytes: 87.
//   TranslateLogonNameToSID: 1332 for an unknown account or a malformed name.
//   FindUser: 2 when the volume has no entry for the SID or logon name (or the text is empty).
//   AddUser: 5 through a control opened read-only, 1332 for a text that is no account's SID,
//     183 when the entry exists.
//   Any operation while the fault table holds a fault for it (operation names as the methods,
//   properties as "QuotaState.get" / "QuotaState.put"; target the drive "c:", or the logon
//   name or SID for the user operations: FindUser by SID also matches a fault on the entry's
//   logon name, and the other way round).
class DiskQuotaControl {
public:
    // Fault name "DiskQuotaControl.create".
    static std::shared_ptr<DiskQuotaControl> Create();
    explicit DiskQuotaControl(Machine& machine);

    // path: a root such as "C:\" (letter in any case, trailing backslash required).
    void Initialize(const std::string& path, bool readWrite);

    int32_t QuotaState();  // 0 disabled, 1 tracked, 2 enforced
    void SetQuotaState(int32_t value);
    bool QuotaFileIncomplete();
    bool QuotaFileRebuilding();
    bool LogQuotaLimit();
    void SetLogQuotaLimit(bool value);
    bool LogQuotaThreshold();
    void SetLogQuotaThreshold(bool value);
    double DefaultQuotaLimit();  // bytes; -1 no limit
    void SetDefaultQuotaLimit(double bytes);
    double DefaultQuotaThreshold();  // bytes; -1 none
    void SetDefaultQuotaThreshold(double bytes);
    int32_t UserNameResolution();  // 0 none, 1 synchronous, 2 asynchronous
    void SetUserNameResolution(int32_t value);

    // "SCOPE\name" -> the account's SID text, letter case ignored.
    std::string TranslateLogonNameToSID(const std::string& logonName);
    // A SID text or a logon name -> the volume's entry for that account.
    std::shared_ptr<DIDiskQuotaUser> FindUser(const std::string& name);
    // FindUser for look-ups that pass over a failed find: where FindUser would fail because
    // the volume has no entry for `name` or because a fault stands for the find, this gives
    // null and, when `error` is not null, the code FindUser would have failed with (2 for no
    // entry). Every other failure (the control not initialised, the machine file unreadable)
    // throws as FindUser does. An absent entry is common in such look-ups, and an exception
    // for each costs more than the find itself.
    std::shared_ptr<DIDiskQuotaUser> TryFindUser(const std::string& name, int32_t* error = nullptr);
    // A SID text -> a new entry with the volume's defaults.
    std::shared_ptr<DIDiskQuotaUser> AddUser(const std::string& sid);
    // Every entry of the volume, in ID order (fault name "EnumerateUsers").
    std::vector<std::shared_ptr<DIDiskQuotaUser>> EnumerateUsers();

    // The notification sink; held, never called by the stand-in itself.
    void Advise(std::shared_ptr<IDiskQuotaControlEvents> sink);

    bool IsInitialized() const { return mInitialized; }
    const std::string& DriveText() const { return mDrive; }  // "c:" once initialised

private:
    void RequireOpen(const char* operation);
    // The find of FindUser and TryFindUser: the entry, or null when there is none; `fault`
    // is set when a fault stands for this find (the entry, if any, is then not to be given).
    std::shared_ptr<DIDiskQuotaUser> Find(const std::string& name, std::optional<int32_t>& fault);
    void RequireWritable(const char* operation);

    Machine& mMachine;
    std::shared_ptr<Machine> mKeepAlive;
    bool mInitialized = false;
    bool mReadWrite = false;
    std::string mDrive;   // "c:"
    std::string mLetter;  // "c"
    std::shared_ptr<IDiskQuotaControlEvents> mSink;
};
