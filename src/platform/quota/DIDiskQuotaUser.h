#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class Machine;
struct QuotaEntry;

// One quota entry of a volume, as the disk quota component hands it out. The values are read
// from the volume when the entry is found and served from this object until Invalidate(),
// after which the next read goes to the volume again. Puts reach the machine file at once
// (each its own transaction) and update the values served.
//
// Every operation can fail with PlatformError (a fault of the fault table, or 2 when the entry
// has been removed); fault names are "ID.get", "AccountStatus.get", "QuotaUsed.get",
// "QuotaLimit.get", "QuotaThreshold.get", "QuotaLimit.put", "QuotaThreshold.put",
// "Invalidate", "DisplayName.get", "QuotaLimitText.get", "QuotaUsedText.get",
// "LogonName.get"; their targets are the drive ("c:"), the entry's logon name and its SID.
// The object keeps its machine alive.
class DIDiskQuotaUser {
public:
    // Made by DiskQuotaControl::FindUser / AddUser / EnumerateUsers only. The first form reads
    // the entry on first use; the second starts from values just read.
    DIDiskQuotaUser(Machine& machine, std::string drive, bool writable, int64_t rowId);
    DIDiskQuotaUser(Machine& machine, std::string drive, bool writable, QuotaEntry entry);
    ~DIDiskQuotaUser();

    int32_t ID();
    int32_t
    AccountStatus();     // 0 resolved, 1 unavailable, 2 deleted, 3 invalid, 4 unknown, 5 unresolved
    double QuotaUsed();  // bytes
    double QuotaLimit();      // bytes; -1 no limit
    double QuotaThreshold();  // bytes; -1 none
    // Puts fail with 5 through a control opened read-only, with 87 for a size that is neither
    // -1 nor a finite number of bytes (0 and up).
    void SetQuotaLimit(double bytes);
    void SetQuotaThreshold(double bytes);
    void Invalidate();
    std::string DisplayName();     // the account's full name, else its logon name (may be "")
    std::string QuotaLimitText();  // "No Limit" for -1, else as "100 MB", "1.5 GB", "512 bytes"
    std::string QuotaUsedText();
    std::string LogonName();  // "SALES\alice"; "" when the name was never resolved
    std::string Sid();        // the SID text (not a fault point)

    // Readable size as the two Text properties give it (1 KB = 1024 bytes; three significant
    // digits at most; "No Limit" for a negative size).
    static std::string SizeText(double bytes);

private:
    struct Values;
    const Values& Read();
    void CheckFault(const std::string& operation);

    Machine& mMachine;
    std::shared_ptr<Machine> mKeepAlive;
    std::string mDrive;  // "c:"
    bool mWritable;
    int64_t mRowId;
    std::shared_ptr<Values> mValues;  // empty until read, dropped by Invalidate
    std::string mSid;                 // known once read; kept across Invalidate
    std::string mLogonName;
};
