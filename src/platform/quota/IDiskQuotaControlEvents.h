#pragma once

#include <memory>

class DIDiskQuotaUser;

// Notification sink of a DiskQuotaControl. The stand-in never resolves names in the
// background, so nothing calls it unless a caller does; the program connects none.
class IDiskQuotaControlEvents {
public:
    virtual ~IDiskQuotaControlEvents() = default;
    virtual void OnUserNameChanged(const std::shared_ptr<DIDiskQuotaUser>& pUser) = 0;
};
