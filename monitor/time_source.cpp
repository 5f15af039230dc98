#include "monitor/time_source.h"

#include <chrono>
#include <cmath>

namespace tonlark::monitor {

double SystemEpochClock::Now() const {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

CivilTime LocalTimeAt(double epochSeconds) {
  const auto seconds = static_cast<std::int64_t>(std::floor(epochSeconds));
  return UtcOfUnixSeconds(seconds + LocalUtcOffsetSeconds(seconds));
}

CivilTime UtcTimeAt(double epochSeconds) {
  return UtcOfUnixSeconds(static_cast<std::int64_t>(std::floor(epochSeconds)));
}

std::string IsoUtc(double epochSeconds) {
  return IsoTime({static_cast<std::int64_t>(std::floor(epochSeconds * 1000.0)), 0}, false);
}

}  // namespace tonlark::monitor
