#include "base/clock.h"

#include <cstdio>
#include <cstdlib>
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

Instant Clock::Now() const {
  const CivilTime utc = UtcNow();
  const CivilTime local = LocalNow();
  const std::int64_t utcSeconds = UnixSecondsOfUtc(utc);
  return {utcSeconds * 1000, static_cast<int>(UnixSecondsOfUtc(local) - utcSeconds)};
}

Instant SystemClock::Now() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t ms = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  return {ms, LocalUtcOffsetSeconds(now.tv_sec)};
}

std::int64_t UnixSecondsOfUtc(const CivilTime& t) {
  // Days from civil (proleptic Gregorian), after H. Hinnant's algorithm.
  const int y = t.Year - (t.Month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned mp = static_cast<unsigned>(t.Month + (t.Month > 2 ? -3 : 9));
  const unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(t.Day) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  return days * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
}

CivilTime UtcOfUnixSeconds(std::int64_t seconds) {
  const std::time_t at = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&at, &tm);
  return FromTm(tm);
}

int LocalUtcOffsetSeconds(std::int64_t unixSeconds) {
  const std::time_t at = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&at, &tm);
  return static_cast<int>(tm.tm_gmtoff);
}

std::string IsoTime(const Instant& instant, bool local) {
  const std::int64_t offset = local ? instant.UtcOffsetSeconds : 0;
  std::int64_t ms = instant.UnixMilliseconds + offset * 1000;
  std::int64_t seconds = ms / 1000;
  int millis = static_cast<int>(ms % 1000);
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  const CivilTime t = UtcOfUnixSeconds(seconds);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.Year, t.Month, t.Day,
                t.Hour, t.Minute, t.Second, millis);
  std::string out = text;
  if (!local) return out + "Z";
  const int minutes = static_cast<int>(offset / 60);
  std::snprintf(text, sizeof text, "%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                std::abs(minutes) % 60);
  return out + text;
}

bool ParseIsoTime(std::string_view text, std::int64_t& unixMilliseconds) {
  CivilTime t;
  const std::string s(text);
  int consumed = 0;
  char separator = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &t.Year, &t.Month, &t.Day, &separator,
                  &t.Hour, &t.Minute, &t.Second, &consumed) != 7 ||
      (separator != 'T' && separator != ' ')) {
    return false;
  }
  if (t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > 31 || t.Hour > 23 || t.Minute > 59 ||
      t.Second > 60) {
    return false;
  }
  std::string_view rest = text.substr(static_cast<std::size_t>(consumed));
  int millis = 0;
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    int digits = 0;
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
      if (digits < 3) millis = millis * 10 + (rest.front() - '0');
      ++digits;
      rest.remove_prefix(1);
    }
    if (digits == 0) return false;
    for (int d = digits; d < 3; ++d) millis *= 10;
  }
  std::int64_t seconds = UnixSecondsOfUtc(t);
  if (rest == "Z") {
    // UTC as written.
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    const auto digit = [&](std::size_t i) { return rest[i] >= '0' && rest[i] <= '9'; };
    if (!digit(1) || !digit(2) || !digit(4) || !digit(5)) return false;
    const int minutes = ((rest[1] - '0') * 10 + (rest[2] - '0')) * 60 + (rest[4] - '0') * 10 +
                        (rest[5] - '0');
    seconds -= (rest[0] == '-' ? -1 : 1) * minutes * 60;
  } else if (rest.empty()) {
    // Local time: the offset of that moment (found from the moment read as UTC, then again).
    seconds -= LocalUtcOffsetSeconds(seconds - LocalUtcOffsetSeconds(seconds));
  } else {
    return false;
  }
  unixMilliseconds = seconds * 1000 + millis;
  return true;
}

std::string FormatLongTime(const CivilTime& time, const LocaleFacts& facts) {
  std::string out;
  Render(out, facts.LongTimeFormat, time, facts, 0);
  // A locale without AM/PM texts leaves a trailing blank after %p.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace tonlark
