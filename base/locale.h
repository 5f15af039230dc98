#pragma once

#include <string>

namespace tonlark {

// The regional settings the system's texts follow: decimal separator of typed and shown
// numbers, and the long time format of times of day.
struct LocaleFacts {
  char DecimalSeparator = '.';
  // strftime-style pattern; the renderer understands %H %I %k %l %M %S %p %r %T %R %%.
  std::string LongTimeFormat = "%H:%M:%S";
  std::string AmText = "AM";
  std::string PmText = "PM";

  // Reads LC_NUMERIC and LC_TIME (with LC_ALL and LANG) of the environment. A locale the
  // machine does not have falls back to the neutral facts.
  static LocaleFacts FromEnvironment();
  static LocaleFacts Neutral() { return {}; }
  static LocaleFacts German() { return {',', "%H:%M:%S", "", ""}; }
};

// The facts of this run: read once from the environment on first use, unless injected
// before with SetUserLocale (tests, or a program that wants fixed output).
const LocaleFacts& UserLocale();
void SetUserLocale(const LocaleFacts& facts);

}  // namespace tonlark
