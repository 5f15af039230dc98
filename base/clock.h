#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// A moment: milliseconds since 1970-01-01T00:00:00Z and the local time's offset from UTC
// then.
struct Instant {
  std::int64_t UnixMilliseconds = 0;
  int UtcOffsetSeconds = 0;
};

// Where the decoders and logs take the time of day from. The programs use the system
// clock; tests and file decoding inject their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual CivilTime LocalNow() const = 0;
  virtual CivilTime UtcNow() const = 0;
  // The moment, to the millisecond where the clock knows it; by default whole seconds from
  // UtcNow, with the offset between LocalNow and UtcNow.
  virtual Instant Now() const;
};

class SystemClock final : public Clock {
 public:
  CivilTime LocalNow() const override;
  CivilTime UtcNow() const override;
  Instant Now() const override;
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

// Seconds since 1970-01-01T00:00:00Z of a civil time read as UTC.
std::int64_t UnixSecondsOfUtc(const CivilTime& utc);
// The civil time (UTC) of seconds since 1970-01-01T00:00:00Z.
CivilTime UtcOfUnixSeconds(std::int64_t seconds);
// The system's local offset from UTC at a moment, in seconds.
int LocalUtcOffsetSeconds(std::int64_t unixSeconds);
// ISO 8601 with milliseconds: "2026-12-15T10:00:00.250Z" with `utcOffsetSeconds` null (the
// "Z" form) or "2026-12-15T11:00:00.250+01:00" for the local time at that offset.
std::string IsoTime(const Instant& instant, bool local);
// Reads "2026-12-15T10:00:00Z", "2026-12-15T10:00:00.5Z", "2026-12-15T11:00:00+01:00" or
// "2026-12-15 10:00:00" (local time); false for anything else.
bool ParseIsoTime(std::string_view text, std::int64_t& unixMilliseconds);

// The time of day in the long time format of the given regional settings
// (12:00:01 under de_DE, 12:00:01 PM under en_US).
std::string FormatLongTime(const CivilTime& time, const LocaleFacts& facts = UserLocale());

// Shorthand: the clock's local time of day in the user's long time format.
inline std::string TimeOfDayText(const Clock& clock) { return FormatLongTime(clock.LocalNow()); }

}  // namespace tonlark
