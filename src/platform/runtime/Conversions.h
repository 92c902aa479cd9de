#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text <-> number conversions shared by every window and the command-line tools.
namespace Conversions {

// Rounds to the nearest whole number, halves to the even neighbour (0.5 -> 0, 1.5 and 2.5 -> 2).
// Throws RuntimeError(kOverflow) when the result does not fit a signed 32-bit integer or the
// value is not finite.
int32_t RoundToLong(double value);

// Reads a text as a number: blanks (spaces and tabs) allowed around it, an optional sign,
// decimal digits with at most one decimal separator, an optional exponent (E or e, optional
// sign, digits). Nothing else: no group separators, no hexadecimal, no "NaN" or "inf".
// Locale-independent: only `decimalSeparator` is taken as the separator ("1.5" is a type
// mismatch when the separator is ',').
// Throws RuntimeError(kTypeMismatch) for a text that is not such a number (the empty text
// included) and RuntimeError(kOverflow) for a magnitude beyond double; a magnitude below the
// smallest double reads as 0. Throws RuntimeError(kInvalidCall) when `decimalSeparator` is a
// digit, a sign, a blank, 'e', 'E' or NUL.
double TextToDouble(std::string_view text, char decimalSeparator = '.');

// TextToDouble, then RoundToLong: the "text to whole number" rule of the windows.
int32_t TextToLong(std::string_view text, char decimalSeparator = '.');

// Whole numbers as plain decimal digits, a leading minus when negative, no group separators.
std::string LongToText(int64_t value);

// Doubles with up to 15 significant digits, singles with up to 7; no trailing zeros and no
// trailing separator; exponent form (mantissa, E, sign, at least two digits, as in
// -9.5367431640625E-07) for magnitudes below 1E-04 or of 1E+15 (singles 1E+07) and above,
// judged after rounding to the significant digits. Zero (also -0) is "0"; not-a-number and the
// infinities, which no stored figure holds, are "NaN", "Inf" and "-Inf".
std::string DoubleToText(double value, char decimalSeparator = '.');
std::string SingleToText(float value, char decimalSeparator = '.');

// Blanks (spaces and tabs) removed from both ends.
std::string_view Trim(std::string_view text);

}  // namespace Conversions
