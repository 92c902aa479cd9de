/*
 * Looks accounts up by logon name through two levels of maps, first the scope and then the
 * account. Find splits the name, ScopeFor returns the scope's entry or builds it on first use, and
 * the account is then sought under its lower-case name. Both maps must be filled and searched with
 * keys lowered in the same way.
 */
#include "ScopeAccounts.h"

#include "ErrorReport.h"
#include "ToolError.h"
#include "platform/ErrorCodes.h"
#include "platform/PlatformError.h"
#include "platform/runtime/Conversions.h"
#include "platform/runtime/TextCompare.h"

ScopeAccounts::ScopeAccounts(std::string drive) : mDrive(std::move(drive)) {}

std::pair<std::string, std::string> ScopeAccounts::Split(std::string_view logonName) {
    const std::string_view trimmed = Conversions::Trim(logonName);
    const std::size_t slash = trimmed.find('\\');
    // "SALES\alice" has its backslash at 5 and splits into "SALES" and "alice"; "\alice" and
    // "SALES\" are refused.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == trimmed.size()) {
        throw ToolError("'" + std::string(logonName) +
                        "' is not a logon name (a scope, a backslash and an account name, such "
                        "as SALES\\alice)");
    }
    return {std::string(trimmed.substr(0, slash)), std::string(trimmed.substr(slash + 1))};
}

ScopeAccounts::Scope& ScopeAccounts::ScopeFor(const std::string& scope) {
    const std::string key = TextCompare::ToLower(scope);
    if (const auto found = mScopes.find(key); found != mScopes.end()) {
        return found->second;
    }
    Scope entry;
    auto users = std::make_shared<colUsers>();
    try {
        users->Init(scope, mDrive);
        // Set only after Init has succeeded, as Find takes an empty pointer to mean that the scope
        // could not be bound.
        entry.users = users;
        for (const colUsers::Record& record : *users) {
            // If two records share a lower-case logon name, the first one is kept.
            entry.byLogon.try_emplace(
                TextCompare::ToLower(Conversions::Trim(record->LogonNameText())), record);
        }
    } catch (const PlatformError& e) {
        // An unknown scope is a fault of the input, like an unknown account; every other
        // failure of the platform ends the command.
        if (e.code() != ErrorCodes::kBadNetPath) {
            throw;
        }
        entry.bindError = ErrorReport::Describe(e.code());
    }
    // Unknown scopes are kept too, so later accounts of such a scope are refused without another
    // bind. A failure that was rethrown never gets here, and the next look-up tries again.
    return mScopes.emplace(key, std::move(entry)).first->second;
}

colUsers::Record ScopeAccounts::Find(std::string_view logonName) {
    const auto [scopeName, accountName] = Split(logonName);
    Scope& scope = ScopeFor(scopeName);
    const std::string shown(Conversions::Trim(logonName));
    if (!scope.users) {
        throw ToolError("unknown account " + shown + ": no scope " + scopeName + " (" +
                        scope.bindError + ")");
    }
    const std::string key = TextCompare::ToLower(scopeName + "\\" + accountName);
    const auto found = scope.byLogon.find(key);
    if (found == scope.byLogon.end()) {
        throw ToolError("unknown account " + shown + ": " + scopeName + " has no user " +
                        accountName);
    }
    return found->second;
}
