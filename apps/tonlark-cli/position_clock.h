#pragma once

#include <atomic>
#include <cstdint>

#include "base/clock.h"

namespace tonlark::cli {

// Time of day taken from the position in the audio: 00:00:00 at its start, advanced by one
// block per processed block, so calls in a recording carry the offset where they occur and
// a decode gives the same times however fast it runs. The date is the day the run started.
// The moment (Now) is the position added to `epochMilliseconds`, the moment the audio began.
class StreamPositionClock final : public Clock {
 public:
  StreamPositionClock(int sampleRate, int blockLength, CivilTime startDate,
                      std::int64_t epochMilliseconds = 0);

  // Called before each block is processed: the block's time is the moment its last sample
  // arrived.
  void AdvanceBlock() { samples_.fetch_add(blockLength_, std::memory_order_relaxed); }

  CivilTime LocalNow() const override;
  CivilTime UtcNow() const override { return LocalNow(); }
  Instant Now() const override;

 private:
  int sampleRate_;
  int blockLength_;
  CivilTime date_;
  std::int64_t epochMilliseconds_;
  std::atomic<std::int64_t> samples_{0};
};

}  // namespace tonlark::cli
