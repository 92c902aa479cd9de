#pragma once

// The properties the fuzz targets check, one function per target. Each takes one input and
// returns an empty text when every property holds, else what went wrong. Header-only, so that
// the libFuzzer targets (built with clang by tests/fuzz/run) and the replay of the corpora in
// the test suite (built with the project) share them.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/PlatformError.h"
#include "platform/machine/Machine.h"
#include "platform/machine/MachineErrors.h"
#include "platform/runtime/Conversions.h"
#include "platform/runtime/RuntimeError.h"

namespace FuzzChecks {

// --- text to number ---------------------------------------------------------------------------

// The input's first byte picks the decimal separator ('.' or ',' mostly, now and then another
// character, which must be refused or used consistently); the rest is the text.
inline std::string CheckTextToNumber(std::string_view input) {
    if (input.empty()) {
        return {};
    }
    const unsigned char pick = static_cast<unsigned char>(input[0]);
    const char separator = pick < 0x70 ? '.' : pick < 0xE0 ? ',' : static_cast<char>(pick & 0x7F);
    const std::string_view text = input.substr(1);

    double value = 0;
    int32_t doubleError = 0;
    try {
        value = Conversions::TextToDouble(text, separator);
    } catch (const RuntimeError& error) {
        doubleError = error.code();
    }
    int32_t whole = 0;
    int32_t longError = 0;
    try {
        whole = Conversions::TextToLong(text, separator);
    } catch (const RuntimeError& error) {
        longError = error.code();
    }

    const bool badSeparator = (separator >= '0' && separator <= '9') || separator == ' ' ||
                              separator == '\t' || separator == '+' || separator == '-' ||
                              separator == 'e' || separator == 'E' || separator == '\0';
    if (badSeparator) {
        return doubleError == RuntimeError::kInvalidCall && longError == RuntimeError::kInvalidCall
                   ? std::string()
                   : "an unusable separator was not refused";
    }
    if (doubleError != 0 && doubleError != RuntimeError::kTypeMismatch &&
        doubleError != RuntimeError::kOverflow) {
        return "TextToDouble failed with code " + std::to_string(doubleError);
    }

    // The documented grammar: blanks, a sign, digits with at most one separator (at least one
    // digit), an exponent, blanks.
    std::string escaped;
    if (std::string("\\^$.|?*+()[]{}").find(separator) != std::string::npos) {
        escaped = std::string("\\") + separator;
    } else {
        escaped = std::string(1, separator);
    }
    static thread_local std::string lastPattern;
    static thread_local std::regex grammar;
    const std::string pattern = "[ \\t]*[+-]?([0-9]+(" + escaped + "[0-9]*)?|" + escaped +
                                "[0-9]+)([eE][+-]?[0-9]+)?[ \\t]*";
    if (pattern != lastPattern) {
        grammar = std::regex(pattern, std::regex::ECMAScript);
        lastPattern = pattern;
    }
    const std::string owned(text);
    // A text far longer than any number is checked by its verdict only (std::regex recurses
    // per character).
    const bool matches = owned.size() > 2000 ? doubleError != RuntimeError::kTypeMismatch
                                             : std::regex_match(owned, grammar);
    if (matches != (doubleError != RuntimeError::kTypeMismatch)) {
        return matches ? "a number of the documented form was refused"
                       : "a text that is no number was accepted";
    }
    if (!matches) {
        return longError == RuntimeError::kTypeMismatch ? std::string()
                                                        : "TextToLong disagrees with TextToDouble";
    }

    // The value is the one the C library reads from the same digits.
    std::string plain;
    for (char c : owned) {
        if (c == ' ' || c == '\t') {
            continue;
        }
        plain += c == separator ? '.' : c;
    }
    errno = 0;
    char* end = nullptr;
    const double reference = std::strtod(plain.c_str(), &end);
    const bool referenceOverflow = errno == ERANGE && std::isinf(reference);
    if (referenceOverflow != (doubleError == RuntimeError::kOverflow)) {
        return "overflow disagrees with strtod for \"" + plain + "\"";
    }
    if (doubleError == 0) {
        const bool tiny = reference != 0 && std::fabs(reference) < 2.2250738585072014e-308;
        if (!(value == reference || (tiny && value == 0))) {
            return "value differs from strtod for \"" + plain + "\"";
        }
        if (!std::isfinite(value)) {
            return "a text read as NaN or infinity";
        }
    }

    // The whole number is the value rounded halves to even, when it fits 32 bits.
    if (doubleError != 0) {
        return longError == doubleError ? std::string() : "TextToLong disagrees with TextToDouble";
    }
    const double rounded = std::nearbyint(value);
    const bool fits = rounded >= -2147483648.0 && rounded <= 2147483647.0;
    if (!fits) {
        return longError == RuntimeError::kOverflow ? std::string()
                                                    : "a whole number beyond 32 bits was given";
    }
    if (longError != 0 || whole != static_cast<int32_t>(rounded)) {
        return "TextToLong is not the value rounded halves to even";
    }
    // And it reads back from its own text.
    if (Conversions::TextToLong(Conversions::LongToText(whole)) != whole) {
        return "a whole number does not read back from its text";
    }
    return {};
}

// --- machine descriptions ---------------------------------------------------------------------

// A description (any text) written to a new machine file in `folder`: either refused with a
// JsonError that says where (a syntax error its line, a bad value its field) and no file left
// behind, or taken, and then its export, imported again, gives the same export.
inline std::string CheckMachineDescription(const std::string& text, const std::string& folder) {
    const std::string first = folder + "/first.db";
    const std::string second = folder + "/second.db";
    std::error_code ignored;
    for (const std::string& path : {first, second}) {
        std::filesystem::remove(path, ignored);
    }

    nlohmann::json description;
    try {
        description = Machine::ParseJson(text);
    } catch (const JsonError& error) {
        const std::string what = error.what();
        return what.find("line") != std::string::npos || what.find("byte") != std::string::npos
                   ? std::string()
                   : "a syntax error names no place: " + what;
    } catch (const std::exception& error) {
        return std::string("parsing failed with something other than a JsonError: ") + error.what();
    }

    try {
        Machine::CreateFromJson(first, description);
    } catch (const JsonError& error) {
        if (std::filesystem::exists(first, ignored)) {
            return "a refused description left a file behind";
        }
        return std::string(error.what()).empty() ? "a refusal without a message" : std::string();
    } catch (const std::exception& error) {
        return std::string(
                   "a description was refused with something other than a "
                   "JsonError: ") +
               error.what();
    }

    try {
        const nlohmann::json exported = Machine::Open(first)->Export();
        Machine::CreateFromJson(second, exported);
        const nlohmann::json again = Machine::Open(second)->Export();
        std::filesystem::remove(first, ignored);
        std::filesystem::remove(second, ignored);
        if (again != exported) {
            return "export, import and export again gives another machine: " +
                   nlohmann::json::diff(exported, again).dump();
        }
    } catch (const std::exception& error) {
        return std::string("a taken description cannot be exported and imported back: ") +
               error.what();
    }
    return {};
}

}  // namespace FuzzChecks
