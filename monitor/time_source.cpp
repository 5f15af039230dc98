#include "monitor/time_source.h"

#include <fmt/core.h>

#include <chrono>
#include <cmath>
#include <ctime>

namespace tonlark::monitor {
namespace {

CivilTime FromTm(const std::tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

double SystemEpochClock::Now() const {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

CivilTime LocalTimeAt(double epochSeconds) {
  const std::time_t seconds = static_cast<std::time_t>(std::floor(epochSeconds));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return FromTm(tm);
}

CivilTime UtcTimeAt(double epochSeconds) {
  const std::time_t seconds = static_cast<std::time_t>(std::floor(epochSeconds));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return FromTm(tm);
}

std::string IsoUtc(double epochSeconds) {
  const CivilTime t = UtcTimeAt(epochSeconds);
  const int millis =
      std::min(999, static_cast<int>((epochSeconds - std::floor(epochSeconds)) * 1000.0));
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z", t.Year, t.Month, t.Day,
                     t.Hour, t.Minute, t.Second, millis);
}

}  // namespace tonlark::monitor
