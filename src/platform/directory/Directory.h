#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/machine/Machine.h"

// The directory's WinNT provider, on the process's machine.
//
// Failures (PlatformError): binding an unknown scope fails with 53; every operation can be
// made to fail through the fault table: "WinNTSystemInfo.create", "ComputerName.get" (target
// the computer's name), "DomainName.get" (target the domain's name), "bind" (target the scope
// name, or "WinNT:" for the namespace), "enumerate" (target likewise, checked by Enumerate;
// also checked for each child with its name as a further target, so that a fault on one
// child's name fails the enumeration there), "Class.get", "Name.get", "GUID.get",
// "ADsPath.get" (target the object's name or its scope).

class WinNTSystemInfo {
public:
    WinNTSystemInfo();  // fault "WinNTSystemInfo.create"
    std::string ComputerName();
    std::string DomainName();  // may be empty, or equal to the computer's name
};

// One child of a container. Its values are those of the moment it was enumerated.
class IADs {
public:
    IADs(DirectoryObject object, std::string scope);
    std::string Class();
    std::string Name();
    std::string GUID();
    std::string ADsPath();

private:
    DirectoryObject mObject;
    std::string mScope;  // the container's name; "WinNT:" for the namespace
};

// A bound container: "WinNT:" (the namespace: domains and other objects of the network) or
// "WinNT://" followed by a scope name (a computer or a domain; letter case ignored).
class IADsContainer {
public:
    // Children in stored order, one at a time: Next() gives false past the last. Streaming, so
    // a scope of 100,000 accounts is never copied whole.
    class Enumerator {
    public:
        virtual ~Enumerator() = default;
        virtual std::optional<IADs> Next() = 0;
    };

    explicit IADsContainer(std::string scope);  // the stored scope name, or "WinNT:"
    // Fault "enumerate". The enumerator reads the children in pages of a few hundred and keeps
    // the machine alive. While it lives, this process's reads share one read transaction
    // (a Machine read batch, renewed at each page and every 100 ms, ended by any write), so
    // keep it only while walking.
    std::unique_ptr<Enumerator> Enumerate();
    const std::string& Scope() const { return mScope; }

private:
    std::string mScope;
};

// Binds "WinNT:" or "WinNT://SCOPE" (the provider's name in any letter case). Throws
// PlatformError(53) for an unknown scope (an empty one, or one with a "/" in it, included),
// 87 for a path of another provider.
std::shared_ptr<IADsContainer> BindContainer(const std::string& path);
