#include "apps/tonlark-cli/option_checks.h"

#include <charconv>
#include <limits>
#include <string>

#include "base/convert.h"

namespace tonlark::cli {

std::optional<std::uint64_t> ParseUnsigned64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

CLI::Validator SeedNumber() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        if (ParseUnsigned64(value)) return {};
        return "the seed \"" + value + "\" is not a whole number from 0 to " +
               std::to_string(std::numeric_limits<std::uint64_t>::max());
      },
      "SEED");
}

CLI::Validator DeviceNumber() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        const std::optional<std::uint64_t> number = ParseUnsigned64(value);
        if (number && *number <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
          return {};
        }
        return "\"" + value + "\" is not a device number (0, 1, 2, ...: see tonlark-cli devices)";
      },
      "N");
}

CLI::Validator DecimalNumber() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        std::optional<double> number = StrToFloat(value, UserLocale());
        if (!number) number = StrToFloat(value, LocaleFacts::Neutral());
        if (number) {
          char digits[64];
          const auto written = std::to_chars(digits, digits + sizeof digits, *number);
          value.assign(digits, written.ptr);
        }
        return {};
      },
      "");
}

CLI::Validator NotEmpty() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        return value.empty() ? std::string("an empty value is not a number") : std::string();
      },
      "");
}

}  // namespace tonlark::cli
