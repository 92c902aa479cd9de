/*
 * Supplies the conversions and checks the commands share for one pair of megabyte figures. Figures
 * come from an account record or from parsed text, are compared by meaning, and are worded for
 * output. Check treats a limit of 0 as an error, so a caller that accepts "no limit" must skip it
 * for that case.
 */
#include "AccountFigures.h"

#include "ToolError.h"
#include "platform/runtime/Conversions.h"
#include "platform/runtime/RuntimeError.h"
#include "users/clsUsers.h"

AccountFigures AccountFigures::Of(const clsUsers& record) {
    return AccountFigures{record.QuotaLimit(), record.WarningLevel()};
}

bool AccountFigures::SameAs(const AccountFigures& target) const {
    // Limit 0 with warning 0 matches limit -1 with warning 50, as neither limits anything.
    // Otherwise both numbers must agree.
    if (!HasLimit() && !target.HasLimit()) {
        return true;
    }
    return QuotaLimit == target.QuotaLimit && WarningLevel == target.WarningLevel;
}

std::string AccountFigures::LimitText() const {
    return HasLimit() ? Conversions::LongToText(QuotaLimit) + " MB" : std::string("none");
}

std::string AccountFigures::WarningText() const {
    return Conversions::LongToText(WarningLevel) + " MB";
}

std::string AccountFigures::Text() const {
    return "Quota Limit " + LimitText() + ", Warning Level " + WarningText();
}

std::string AccountFigures::Change(const AccountFigures& before, const AccountFigures& after) {
    return "Quota Limit " + before.LimitText() + " -> " + after.LimitText() + ", Warning Level " +
           before.WarningText() + " -> " + after.WarningText();
}

int32_t AccountFigures::ReadMegabytes(std::string_view text, std::string_view what) {
    try {
        return Conversions::TextToLong(text);
    } catch (const RuntimeError& e) {
        const std::string quoted = "'" + std::string(text) + "'";
        // Overflow gets its own message because the text is a number, just too large, such as
        // 3000000000.
        if (e.code() == RuntimeError::kOverflow) {
            throw ToolError(std::string(what) + ": " + quoted +
                            " is out of range (whole megabytes from -2147483648 to 2147483647)");
        }
        throw ToolError(std::string(what) + ": " + quoted + " is not a number of megabytes");
    }
}

std::optional<std::string> AccountFigures::Check(const AccountFigures& target) {
    if (target.QuotaLimit <= 0) {
        return std::string(kLimitNotPositive);
    }
    // Equal figures pass: 100 with 100 is accepted, 100 with 101 refused.
    if (target.QuotaLimit < target.WarningLevel) {
        return std::string(kWarningAboveLimit);
    }
    return std::nullopt;
}
