#pragma once

#include <cmath>
#include <cstdint>

namespace tonlark {

// Nearest integer, ties to even (0.5 -> 0, 1.5 -> 2, -2.5 -> -2). Independent of the
// floating-point rounding mode.
inline double RoundEven(double x) {
  const double floor = std::floor(x);
  const double diff = x - floor;
  if (diff < 0.5) return floor;
  if (diff > 0.5) return floor + 1.0;
  return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

// RoundEven as a 64-bit integer; x must lie within the integer range.
inline std::int64_t Round(double x) { return static_cast<std::int64_t>(RoundEven(x)); }

// Drops the fraction towards zero.
inline double Trunc(double x) { return std::trunc(x); }

// x - Trunc(x): negative for negative x.
inline double Frac(double x) { return x - std::trunc(x); }

}  // namespace tonlark
