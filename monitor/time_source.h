#pragma once

#include "base/clock.h"

namespace tonlark::monitor {

// Where the monitor takes the time from: seconds since the epoch, and their civil reading.
// Tests inject their own.
class EpochClock {
 public:
  virtual ~EpochClock() = default;
  virtual double Now() const = 0;
};

class SystemEpochClock final : public EpochClock {
 public:
  double Now() const override;
};

CivilTime LocalTimeAt(double epochSeconds);
CivilTime UtcTimeAt(double epochSeconds);
// "2027-01-01T22:40:05.123Z"
std::string IsoUtc(double epochSeconds);

}  // namespace tonlark::monitor
