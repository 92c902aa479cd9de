#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "platform/quota/DiskQuotaControl.h"
#include "platform/runtime/Variant.h"
#include "users/clsUsers.h"

// The user quota records of one look-in scope on one volume, keyed USR_1, USR_2 ... in the
// order in which the directory lists the accounts. Init builds every record before it
// returns; failures of the directory (binding, enumerating, reading a child) and of opening
// the volume end the build and reach the caller as PlatformError, with the records added
// before kept.
//
// Each account is looked up on a fresh DiskQuotaControl. Within a look-up the failures of the
// SID translation, the finds and the reads of the entry are passed over: an account without
// an entry gets QuotaLimit, AmountUsed, WarningLevel, PercentUsed and ID 0, Status "UNKNOWN"
// and StatusEnum 4; a read that fails for a found entry leaves its field at those values.
class colUsers {
private:
    struct Store;

public:
    using Record = std::shared_ptr<clsUsers>;

    // The records in insertion order. A step gives the record itself (the collection's own
    // object, shared); key() is its key, the same text as its Index.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Record;

        const_iterator() = default;
        Record operator*() const;
        const_iterator& operator++() {
            ++mPosition;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator copy = *this;
            ++mPosition;
            return copy;
        }
        bool operator==(const const_iterator& other) const {
            return mStore == other.mStore && mPosition == other.mPosition;
        }
        std::string key() const;

    private:
        friend class colUsers;
        const_iterator(const std::shared_ptr<Store>* store, std::size_t position)
            : mStore(store), mPosition(position) {}
        const std::shared_ptr<Store>* mStore = nullptr;
        std::size_t mPosition = 0;
    };

    colUsers();
    ~colUsers();

    // Empties the collection and restarts the numbering at USR_1; IsRebuilding, the drive
    // text and the last look-up's values stay.
    void Clear();
    // DomainName: the scope (a computer or a domain) bound as "WinNT://" + DomainName.
    // DriveName: the drive text (c:); the first look-up appends "\" when missing, and
    // before each look-up the main window's lblDrive shows the drive text as it stands.
    // Appends to the records already held (it neither clears nor renumbers).
    // Throws PlatformError for the failures named above; RuntimeError(kOverflow) for an
    // entry whose megabytes do not fit 32 bits.
    void Init(std::string DomainName, std::string DriveName);
    // The volume's QuotaFileRebuilding as the last look-up read it; false before the first.
    bool IsRebuilding() const { return mIsRebuilding; }
    // By key ignoring case ("usr_2"), or by 1-based position. Throws RuntimeError when absent.
    // The record is the collection's own object, shared.
    Record Item(const std::string& key) const;
    Record Item(int32_t position) const;
    // A key text or a whole number, as above; an empty variant throws RuntimeError.
    Record Item(const Variant& IndexKey) const;
    int32_t Count() const;
    // The records in insertion order (range-for).
    const_iterator begin() const;
    const_iterator end() const;

private:
    Record ItemAt(int64_t position) const;
    void EnumerateUsers();
    void AddUserEntry(std::string name, Variant guid, std::string path,
                      const std::string& domainName);
    void GetQuotaInfo(const std::string& logonName);

    std::shared_ptr<DiskQuotaControl> mDiskQuota;  // the last look-up's control
    std::shared_ptr<DIDiskQuotaUser> mQuotaUser;   // the last entry found
    std::string mDomainName;
    std::string mDriveName;
    // Results of the last look-up, copied into the record built right after it.
    std::string mStatus;
    std::string mLogonName;
    int32_t mAmountUsed = 0;    // MB
    int32_t mQuotaLimit = 0;    // MB
    int32_t mWarningLevel = 0;  // MB
    float mPercentUsed = 0;     // 0..100
    int32_t mID = 0;
    bool mIsRebuilding = false;
    int32_t mStatusEnum = 0;
    int32_t mCounter = 0;  // look-ups since creation or Clear; the number in the keys
    // The records, in blocks that never move, under the keys USR_1, USR_2 ... in insertion
    // order: the n-th record's key is "USR_" and n, so the key of a record is its position and
    // needs no index of its own. A record handed out shares the store, which thus lives as
    // long as the collection or any record of it; Clear starts a new one.
    std::shared_ptr<Store> mStore;
    std::string mLogonNameBuffer;  // reused from one account to the next
};
