#include "platform/runtime/Conversions.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "platform/runtime/RuntimeError.h"

namespace Conversions {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A separator that could be read as part of a number's other pieces would make the grammar
// ambiguous ("1e5" with 'e' as separator), so such a separator is a caller's mistake.
void RequireUsableSeparator(char separator) {
    if (IsDigit(separator) || IsBlank(separator) || separator == '+' || separator == '-' ||
        separator == 'e' || separator == 'E' || separator == '\0') {
        throw RuntimeError(RuntimeError::kInvalidCall,
                           std::string("Invalid decimal separator: '") + separator + "'");
    }
}

[[noreturn]] void ThrowTypeMismatch(std::string_view text) {
    // A very long text would make a useless message: keep its start only.
    constexpr std::size_t kShown = 40;
    std::string shown(text.substr(0, kShown));
    if (text.size() > kShown) {
        shown += "...";
    }
    throw RuntimeError(RuntimeError::kTypeMismatch, "Type mismatch: \"" + shown + "\"");
}

[[noreturn]] void ThrowOverflow() {
    throw RuntimeError(RuntimeError::kOverflow, "Overflow");
}

// Digits of a value in scientific form as std::to_chars gives them ("d.ddde+XX"), split into
// the significant digits without trailing zeros and the decimal exponent.
struct Decimal {
    std::string digits;  // at least one digit, no trailing zeros unless the value is zero
    int exponent = 0;    // the value is 0.d1d2... * 10^(exponent + 1), i.e. d1 is 10^exponent
};

template <typename Float>
Decimal ToDecimal(Float magnitude, int significantDigits) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                      std::chars_format::scientific, significantDigits - 1);
    Decimal decimal;
    const char* p = buffer.data();
    for (; p != result.ptr && *p != 'e'; ++p) {
        if (IsDigit(*p)) {
            decimal.digits += *p;
        }
    }
    if (p != result.ptr) {
        ++p;  // 'e'
        int exponent = 0;
        std::from_chars(*p == '+' ? p + 1 : p, result.ptr, exponent);
        decimal.exponent = exponent;
    }
    while (decimal.digits.size() > 1 && decimal.digits.back() == '0') {
        decimal.digits.pop_back();
    }
    return decimal;
}

template <typename Float>
std::string FloatToText(Float value, int significantDigits, int largeExponent, char separator) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Inf" : "Inf";
    }
    if (value == 0) {
        return "0";  // also for -0: a minus sign on zero means nothing to the reader
    }
    const Decimal decimal = ToDecimal(std::fabs(value), significantDigits);
    const std::string& d = decimal.digits;
    const int exponent = decimal.exponent;
    std::string text = value < 0 ? "-" : "";

    // The exponent is taken after rounding, so 999999999999999.9 (which rounds to 1E+15) is
    // written in exponent form like 1E+15 itself.
    if (exponent < -4 || exponent >= largeExponent) {
        text += d[0];
        if (d.size() > 1) {
            text += separator;
            text.append(d, 1);
        }
        text += 'E';
        text += exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) {
            text += '0';
        }
        text += std::to_string(magnitude);
        return text;
    }
    if (exponent < 0) {
        text += '0';
        text += separator;
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        text += d;
        return text;
    }
    const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (d.size() <= integerDigits) {
        text += d;
        text.append(integerDigits - d.size(), '0');
        return text;
    }
    text.append(d, 0, integerDigits);
    text += separator;
    text.append(d, integerDigits);
    return text;
}

}  // namespace

int32_t RoundToLong(double value) {
    if (!std::isfinite(value)) {
        ThrowOverflow();
    }
    // Done by hand rather than with nearbyint so that the result never depends on the
    // floating-point rounding mode someone else may have set.
    double rounded = std::floor(value);
    const double fraction = value - rounded;  // exact for every finite double
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) {
        rounded += 1.0;
    }
    if (rounded < -2147483648.0 || rounded > 2147483647.0) {
        ThrowOverflow();
    }
    return static_cast<int32_t>(rounded);
}

double TextToDouble(std::string_view text, char decimalSeparator) {
    RequireUsableSeparator(decimalSeparator);
    const std::string_view number = Trim(text);

    // Check the whole grammar first and build the plain form std::from_chars reads (no '+',
    // '.' as separator): from_chars alone would accept a prefix of "12abc" and knows nothing
    // of the caller's separator.
    std::string plain;
    plain.reserve(number.size());
    std::size_t i = 0;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
        negative = number[i] == '-';
        ++i;
    }
    if (negative) {
        plain += '-';
    }
    std::size_t integerDigits = 0;         // digits before the separator after leading zeros
    std::size_t leadingFractionZeros = 0;  // zeros right after the separator before a digit
    bool seenNonZero = false;
    std::size_t mantissaDigits = 0;
    for (; i < number.size() && IsDigit(number[i]); ++i) {
        plain += number[i];
        ++mantissaDigits;
        if (number[i] != '0') {
            seenNonZero = true;
        }
        if (seenNonZero) {
            ++integerDigits;
        }
    }
    if (i < number.size() && number[i] == decimalSeparator) {
        plain += '.';
        ++i;
        for (; i < number.size() && IsDigit(number[i]); ++i) {
            plain += number[i];
            ++mantissaDigits;
            if (number[i] != '0') {
                seenNonZero = true;
            } else if (!seenNonZero) {
                ++leadingFractionZeros;
            }
        }
    }
    if (mantissaDigits == 0) {
        ThrowTypeMismatch(text);
    }
    int64_t exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        plain += 'e';
        ++i;
        bool exponentNegative = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
            exponentNegative = number[i] == '-';
            plain += number[i];
            ++i;
        }
        std::size_t exponentDigits = 0;
        for (; i < number.size() && IsDigit(number[i]); ++i) {
            plain += number[i];
            ++exponentDigits;
            // Saturate: far beyond any double's range either way, and no overflow of our own.
            if (exponent < 1'000'000'000) {
                exponent = exponent * 10 + (number[i] - '0');
            }
        }
        if (exponentDigits == 0) {
            ThrowTypeMismatch(text);
        }
        if (exponentNegative) {
            exponent = -exponent;
        }
    }
    if (i != number.size()) {
        ThrowTypeMismatch(text);
    }

    double value = 0;
    const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value,
                                        std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars says "out of range" for both ends; the decimal order of the first
        // significant digit tells overflow (far above 1) from underflow (far below 1).
        const int64_t order = integerDigits > 0
                                  ? static_cast<int64_t>(integerDigits) + exponent
                                  : exponent - static_cast<int64_t>(leadingFractionZeros);
        if (order > 0) {
            ThrowOverflow();
        }
        return negative ? -0.0 : 0.0;
    }
    if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) {
        ThrowTypeMismatch(text);
    }
    return value;
}

int32_t TextToLong(std::string_view text, char decimalSeparator) {
    return RoundToLong(TextToDouble(text, decimalSeparator));
}

std::string LongToText(int64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string DoubleToText(double value, char decimalSeparator) {
    return FloatToText(value, 15, 15, decimalSeparator);
}

std::string SingleToText(float value, char decimalSeparator) {
    return FloatToText(value, 7, 7, decimalSeparator);
}

std::string_view Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

}  // namespace Conversions
