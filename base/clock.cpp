#include "base/clock.h"

#include <ctime>

namespace tonlark {
namespace {

CivilTime FromTm(const std::tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void AppendTwoDigits(std::string& out, int value, char pad) {
  if (value < 10) {
    if (pad) out += pad;
  } else {
    out += static_cast<char>('0' + value / 10 % 10);
  }
  out += static_cast<char>('0' + value % 10);
}

void Render(std::string& out, std::string_view pattern, const CivilTime& t, const LocaleFacts& f,
            int depth) {
  const int hour12 = t.Hour % 12 == 0 ? 12 : t.Hour % 12;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    char conversion = pattern[++i];
    // Skip glibc's flag characters and the E/O modifiers: they do not change digits here.
    while ((conversion == 'E' || conversion == 'O' || conversion == '-' || conversion == '_' ||
            conversion == '0') &&
           i + 1 < pattern.size()) {
      conversion = pattern[++i];
    }
    switch (conversion) {
      case 'H':
        AppendTwoDigits(out, t.Hour, '0');
        break;
      case 'k':
        AppendTwoDigits(out, t.Hour, ' ');
        break;
      case 'I':
        AppendTwoDigits(out, hour12, '0');
        break;
      case 'l':
        AppendTwoDigits(out, hour12, ' ');
        break;
      case 'M':
        AppendTwoDigits(out, t.Minute, '0');
        break;
      case 'S':
        AppendTwoDigits(out, t.Second, '0');
        break;
      case 'p':
        out += t.Hour < 12 ? f.AmText : f.PmText;
        break;
      case 'T':
        Render(out, "%H:%M:%S", t, f, depth + 1);
        break;
      case 'R':
        Render(out, "%H:%M", t, f, depth + 1);
        break;
      case 'r':
        if (depth < 2) Render(out, "%I:%M:%S %p", t, f, depth + 1);
        break;
      case '%':
        out += '%';
        break;
      default:
        out += '%';
        out += conversion;
    }
  }
}

}  // namespace

CivilTime SystemClock::LocalNow() const {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return FromTm(tm);
}

CivilTime SystemClock::UtcNow() const {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  return FromTm(tm);
}

std::string FormatLongTime(const CivilTime& time, const LocaleFacts& facts) {
  std::string out;
  Render(out, facts.LongTimeFormat, time, facts, 0);
  // A locale without AM/PM texts leaves a trailing blank after %p.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace tonlark
