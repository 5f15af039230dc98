#include "apps/tonlark-cli/position_clock.h"

namespace tonlark::cli {

StreamPositionClock::StreamPositionClock(int sampleRate, int blockLength, CivilTime startDate,
                                         std::int64_t epochMilliseconds)
    : sampleRate_(sampleRate),
      blockLength_(blockLength),
      date_(startDate),
      epochMilliseconds_(epochMilliseconds) {}

Instant StreamPositionClock::Now() const {
  const std::int64_t samples = samples_.load(std::memory_order_relaxed);
  const std::int64_t ms = epochMilliseconds_ + (samples * 1000 + sampleRate_ / 2) / sampleRate_;
  const std::int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  return {ms, LocalUtcOffsetSeconds(seconds)};
}

CivilTime StreamPositionClock::LocalNow() const {
  const std::int64_t seconds = samples_.load(std::memory_order_relaxed) / sampleRate_;
  CivilTime time = date_;
  time.Hour = static_cast<int>((seconds / 3600) % 24);
  time.Minute = static_cast<int>((seconds / 60) % 60);
  time.Second = static_cast<int>(seconds % 60);
  return time;
}

}  // namespace tonlark::cli
