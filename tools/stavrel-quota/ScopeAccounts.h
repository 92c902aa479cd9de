#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "users/colUsers.h"

// Finds accounts by logon name (SCOPE\name) among the records of their scope on one volume,
// as the entries window would list them: the scope's colUsers is built on first need and kept
// for the later look-ups of the same scope (letter case ignored).
class ScopeAccounts {
public:
    explicit ScopeAccounts(std::string drive);  // "c:"

    // The record of the account, or a ToolError saying why there is none: not a logon name,
    // no such scope (the directory cannot bind it), no such account in the scope. Letter case
    // and blanks around the name are ignored. Other failures of building the scope's records
    // (the volume cannot be opened, the directory fails) throw PlatformError.
    colUsers::Record Find(std::string_view logonName);

    // Splits "SCOPE\name" at its first backslash; throws ToolError when either part is empty.
    static std::pair<std::string, std::string> Split(std::string_view logonName);

private:
    struct Scope {
        std::shared_ptr<colUsers> users;  // empty when the scope cannot be bound
        std::string bindError;            // why, then
        std::unordered_map<std::string, colUsers::Record> byLogon;  // lower-case logon names
    };
    Scope& ScopeFor(const std::string& scope);

    std::string mDrive;
    std::unordered_map<std::string, Scope> mScopes;  // by lower-case scope name
};
