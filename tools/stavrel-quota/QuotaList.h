#pragma once

#include <string>
#include <vector>

#include "QuotaTable.h"

class colUsers;

// The rows of the quota entries window for one scope on one volume, built from the same
// records (colUsers) with the same rules: only accounts of status 0, 1, 2, 4 and 5, the
// window's eight columns and texts, sorted by the status text (ignoring case, rows of equal
// status in the directory's order).
//
// The window shows "Rebuilding..." for the account last opened in its settings dialog while
// the quota file is rebuilt; the tool opens no dialog and remembers no account, so its rows
// always carry their records' own status and figures.
class QuotaList {
public:
    // The scope the window opens on: the primary domain as the directory reports it, or the
    // computer's name when the domain is empty or the computer's own name (blanks around
    // either and letter case ignored). Throws PlatformError when the directory fails.
    static std::string DefaultScope();

    // The status texts a row may carry, for the --status filter.
    static const std::vector<std::string>& StatusTexts();

    // The window's headers: "In Folder", "Status", "Name", "Logon Name", "Amount Used",
    // "Quota Limit", "Warning Level", "Percent Used".
    static std::vector<QuotaTable::Column> Columns();

    // Builds a fresh colUsers for `scope` on `drive` (c:) and returns its rows. `statuses`,
    // when not empty, keeps only rows whose status text is one of them (ignoring case).
    // Throws PlatformError for what colUsers::Init passes on (the scope cannot be bound, the
    // volume cannot be opened ...).
    static QuotaTable Build(const std::string& scope, const std::string& drive,
                            const std::vector<std::string>& statuses);
    // The rows of records already built.
    static QuotaTable Rows(const colUsers& users, const std::string& scope,
                           const std::vector<std::string>& statuses);
};
