#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class clsUsers;

// An account's limit and warning level in whole megabytes, as the records hold them and the
// settings dialog writes them. A limit of 0 or less means no limit; "no limit" is written as
// a limit of 0 and a warning level of 0.
struct AccountFigures {
    int32_t QuotaLimit = 0;    // MB; 0 or less: no limit
    int32_t WarningLevel = 0;  // MB

    static AccountFigures Of(const clsUsers& record);
    static AccountFigures NoLimit() { return AccountFigures{}; }

    bool HasLimit() const { return QuotaLimit > 0; }
    // Whether writing `target` over these figures would change what the account means: two
    // "no limit" figures are the same whatever warning level the volume keeps beside them.
    bool SameAs(const AccountFigures& target) const;

    // "100 MB", or "none" when there is no limit.
    std::string LimitText() const;
    // "90 MB".
    std::string WarningText() const;
    // "Quota Limit 100 MB, Warning Level 90 MB".
    std::string Text() const;
    // "Quota Limit 100 MB -> 200 MB, Warning Level 90 MB -> 150 MB", `before` to `after`.
    static std::string Change(const AccountFigures& before, const AccountFigures& after);

    // --- the settings dialog's checks ---------------------------------------------------
    static constexpr std::string_view kLimitNotPositive =
        "Must have a positive value for 'Limit disk space to' if you want to limit disk "
        "space!";
    static constexpr std::string_view kWarningAboveLimit =
        "Warning level cannot be greater than your disk space limit!";

    // A text read as whole megabytes the way the dialog reads its boxes (blanks allowed,
    // rounded halves to even: "1.5" is 2, "0.5" is 0). Throws ToolError naming `what` for a
    // text that is not a number, or out of the 32-bit range.
    static int32_t ReadMegabytes(std::string_view text, std::string_view what);

    // The dialog's checks for a limit, in its order: a limit that is not positive, then a
    // warning level above the limit. Returns the message of the first that fails, or nothing.
    static std::optional<std::string> Check(const AccountFigures& target);
};
