#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class Machine;

// One quota entry of a volume, as the disk quota component hands it out. The values are read
// from the volume when the entry is found and served from this object until Invalidate(),
// after which the next read goes to the volume again. Puts reach the machine file at once.
//
// Every operation can fail with PlatformError (a fault of the fault table, or the entry
// having been removed); fault names are "ID.get", "AccountStatus.get", "QuotaUsed.get",
// "QuotaLimit.get", "QuotaThreshold.get", "QuotaLimit.put", "QuotaThreshold.put",
// "Invalidate", "DisplayName.get", "QuotaLimitText.get", "QuotaUsedText.get"; their targets
// are the drive ("c:") and the entry's logon name.
class DIDiskQuotaUser {
public:
    // Made by DiskQuotaControl::FindUser / AddUser only.
    DIDiskQuotaUser(Machine& machine, std::string drive, bool writable, int64_t rowId);

    int32_t ID();
    int32_t AccountStatus();  // 0 resolved, 1 unavailable, 2 deleted, 3 invalid, 4 unknown, 5 unresolved
    double QuotaUsed();       // bytes
    double QuotaLimit();      // bytes; -1 no limit
    double QuotaThreshold();  // bytes; -1 none
    // Puts fail with 5 through a control opened read-only.
    void SetQuotaLimit(double bytes);
    void SetQuotaThreshold(double bytes);
    void Invalidate();
    std::string DisplayName();      // the account's full name, else its logon name
    std::string QuotaLimitText();   // "No Limit", "100 MB", "1.5 GB"
    std::string QuotaUsedText();
    std::string LogonName();

private:
    struct Values;
    const Values& Read();

    Machine& mMachine;
    std::string mDrive;  // "c:"
    bool mWritable;
    int64_t mRowId;
    std::shared_ptr<Values> mValues;  // empty until read, dropped by Invalidate
};
