#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

// Checks of option values that CLI11's own conversions let through: an empty string becomes
// 0, a minus sign wraps around in an unsigned number, and its ranges print their limits as
// doubles with hundreds of digits.
namespace tonlark::cli {

// Decimal digits only, nothing else, within 64 bits.
std::optional<std::uint64_t> ParseUnsigned64(std::string_view text);

// A whole number from 0 to 2^64 - 1: the seed of the dither.
CLI::Validator SeedNumber();
// A whole number from 0 up: a device of `tonlark-cli devices`.
CLI::Validator DeviceNumber();
// Anything but an empty value, which the conversion would take for 0.
CLI::Validator NotEmpty();
// A decimal number typed as the user's regional settings write it ("1200,5" under a German
// locale, as the tool's own texts show it) or with a point ("1200.5"), handed on in the point
// form the conversion takes; anything else is left for the conversion to refuse.
CLI::Validator DecimalNumber();

}  // namespace tonlark::cli
