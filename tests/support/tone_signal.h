#pragma once

// Test-only audio generators: phase-continuous sine segments on the 16-bit scale.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "base/random.h"

namespace tonlark::testing {

// A stretch of sine at one frequency; frequency 0 is silence. The phase runs on across
// segments (and over silence), so frequency changes never jump.
struct ToneSegment {
  double Frequency;  // Hz, 0 for silence
  double Seconds;
};

// Samples of the segments one after the other, each rounded to a whole 16-bit value as a
// sound card delivers them. The phase is computed per segment from its start, so segment
// boundaries fall exactly where their durations put them, between samples if need be.
inline std::vector<double> RenderSegments(const std::vector<ToneSegment>& segments, int sampleRate,
                                          double amplitude, double startPhase = 0.0) {
  double total = 0.0;
  for (const ToneSegment& s : segments) total += s.Seconds;
  const long count = std::lround(total * sampleRate);
  std::vector<double> out;
  out.reserve(count);
  std::size_t segment = 0;
  double segmentStart = 0.0;
  double segmentPhase = startPhase;
  for (long n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / sampleRate;
    while (segment + 1 < segments.size() && t >= segmentStart + segments[segment].Seconds) {
      segmentPhase +=
          2.0 * std::numbers::pi * segments[segment].Frequency * segments[segment].Seconds;
      segmentStart += segments[segment].Seconds;
      ++segment;
    }
    const ToneSegment& s = segments[segment];
    const double value =
        s.Frequency == 0.0
            ? 0.0
            : amplitude * std::sin(segmentPhase +
                                   2.0 * std::numbers::pi * s.Frequency * (t - segmentStart));
    out.push_back(std::round(value));
  }
  return out;
}

// A tone sequence given as (frequency in Hz, duration in ms) pairs; 0 Hz is silence.
inline std::vector<double> ToneSequence(const std::vector<std::pair<double, double>>& tonesMs,
                                        int sampleRate = 11025, double amplitude = 8000.0) {
  std::vector<ToneSegment> segments;
  for (const auto& [frequency, ms] : tonesMs) segments.push_back({frequency, ms / 1000.0});
  return RenderSegments(segments, sampleRate, amplitude);
}

inline std::vector<double> Silence(double ms, int sampleRate = 11025) {
  return std::vector<double>(static_cast<std::size_t>(std::lround(ms / 1000.0 * sampleRate)), 0.0);
}

// Uniform noise of the given peak, rounded like captured samples (a receiver's squelch-open
// hiss stand-in); the seed fixes it.
inline std::vector<double> Noise(double ms, double peak, std::uint64_t seed,
                                 int sampleRate = 11025) {
  std::vector<double> out(static_cast<std::size_t>(std::lround(ms / 1000.0 * sampleRate)));
  UniformSource source(seed);
  for (double& x : out) x = std::round((2.0 * source.Next() - 1.0) * peak);
  return out;
}

inline void Append(std::vector<double>& to, const std::vector<double>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace tonlark::testing
