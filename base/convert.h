#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/locale.h"

namespace tonlark {

// Fixed-point text with the given number of decimals in the user's number format,
// right-aligned in `width` places ("%10.2f" is FormatFixed(v, 2, 10)). Never depends on
// the C library's global locale.
std::string FormatFixed(double value, int decimals, int width = 0,
                        const LocaleFacts& facts = UserLocale());

// The integer conversion typed numbers go through: leading blanks and a sign allowed;
// decimal digits, or hexadecimal digits after a leading "$". Anything else after the
// digits, an empty number or a value outside 32 bits fails.
std::optional<std::int32_t> StrToInt(std::string_view text);

// Decimal real number in the user's number format: blanks around it and a sign allowed,
// the decimal separator of `facts`, an optional exponent. No thousands separators.
std::optional<double> StrToFloat(std::string_view text, const LocaleFacts& facts = UserLocale());

// Upper-case hexadecimal with at least `digits` digits.
std::string IntToHex(std::uint32_t value, int digits);

}  // namespace tonlark
