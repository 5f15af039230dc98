#pragma once

#include <string>

#include "base/locale.h"

namespace tonlark {

// A calendar date and time of day, as a clock reads it.
struct CivilTime {
  int Year = 1970;
  int Month = 1;  // 1..12
  int Day = 1;    // 1..31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

// Where the decoders and logs take the time of day from. The programs use the system
// clock; tests and file decoding inject their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual CivilTime LocalNow() const = 0;
  virtual CivilTime UtcNow() const = 0;
};

class SystemClock final : public Clock {
 public:
  CivilTime LocalNow() const override;
  CivilTime UtcNow() const override;
};

// Always reads the time it was given (local and UTC alike unless set apart).
class FixedClock final : public Clock {
 public:
  explicit FixedClock(CivilTime local = {}) : local_(local), utc_(local) {}
  FixedClock(CivilTime local, CivilTime utc) : local_(local), utc_(utc) {}
  void Set(CivilTime local) { local_ = utc_ = local; }
  CivilTime LocalNow() const override { return local_; }
  CivilTime UtcNow() const override { return utc_; }

 private:
  CivilTime local_;
  CivilTime utc_;
};

// The time of day in the long time format of the given regional settings
// (12:00:01 under de_DE, 12:00:01 PM under en_US).
std::string FormatLongTime(const CivilTime& time, const LocaleFacts& facts = UserLocale());

// Shorthand: the clock's local time of day in the user's long time format.
inline std::string TimeOfDayText(const Clock& clock) { return FormatLongTime(clock.LocalNow()); }

}  // namespace tonlark
