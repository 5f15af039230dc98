#pragma once

#include <cstdint>
#include <vector>

namespace tonlark::encoders::testing {

// Frequency of the tone in samples [begin, end) from its rising zero crossings, interpolated
// between samples: accurate to well under 1 Hz for a 70 ms tone.
inline double MeasureFrequency(const std::vector<std::int16_t>& samples, int begin, int end,
                               double rate) {
  double first = -1.0;
  double last = -1.0;
  int cycles = -1;
  for (int i = begin; i + 1 < end; ++i) {
    const double a = samples[i];
    const double b = samples[i + 1];
    if (a < 0.0 && b >= 0.0) {
      const double at = i + a / (a - b);
      if (first < 0.0) first = at;
      last = at;
      ++cycles;
    }
  }
  if (cycles <= 0) return 0.0;
  return cycles * rate / (last - first);
}

inline int PeakAbs(const std::vector<std::int16_t>& samples, int begin, int end) {
  int peak = 0;
  for (int i = begin; i < end; ++i) {
    const int v = samples[i] < 0 ? -samples[i] : samples[i];
    if (v > peak) peak = v;
  }
  return peak;
}

}  // namespace tonlark::encoders::testing
