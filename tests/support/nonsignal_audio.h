#pragma once

// Test-only audio of things on the air that are no calls: sirens, sweeps, speech and data
// bursts, at 11025 Hz on the 16-bit scale. The seed fixes every random choice.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "base/random.h"

namespace tonlark::testing {

inline constexpr double kNonSignalRate = 11025.0;

// Phase-continuous tone whose frequency follows `hertzAt(t)` (t in seconds).
template <typename Frequency>
std::vector<double> Glide(double seconds, double amplitude, Frequency hertzAt) {
  const auto count = static_cast<std::size_t>(seconds * kNonSignalRate);
  std::vector<double> out(count);
  double phase = 0.0;
  for (std::size_t n = 0; n < count; ++n) {
    out[n] = std::round(amplitude * std::sin(phase));
    phase +=
        2.0 * std::numbers::pi * hertzAt(static_cast<double>(n) / kNonSignalRate) / kNonSignalRate;
    if (phase > 2.0 * std::numbers::pi) phase -= 2.0 * std::numbers::pi;
  }
  return out;
}

enum class SirenShape { kTriangle, kSine };

// A yelp siren: the frequency swings between `low` and `high` `rate` times a second.
inline std::vector<double> YelpSiren(double seconds, SirenShape shape, double low = 650.0,
                                     double high = 1500.0, double rate = 4.0,
                                     double amplitude = 12000.0) {
  return Glide(seconds, amplitude, [=](double t) {
    const double cycle = t * rate - std::floor(t * rate);
    const double swing = shape == SirenShape::kTriangle
                             ? 1.0 - std::fabs(2.0 * cycle - 1.0)
                             : 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * cycle);
    return low + (high - low) * swing;
  });
}

// A slow linear sweep from `low` to `high` every `period` seconds, starting over at `low`.
inline std::vector<double> RepeatedSweep(double seconds, double low = 100.0, double high = 5000.0,
                                         double period = 10.0, double amplitude = 12000.0) {
  return Glide(seconds, amplitude, [=](double t) {
    const double cycle = t / period - std::floor(t / period);
    return low + (high - low) * cycle;
  });
}

// Formant-synthesised speech: a glottal pulse train whose pitch wanders with the intonation
// of phrases, through three resonators that move from vowel to vowel, syllables with their
// own loudness, hissed consonants between them and pauses between phrases.
inline std::vector<double> FormantSpeech(double seconds, std::uint64_t seed,
                                         double amplitude = 9000.0) {
  struct Vowel {
    double F1, F2, F3;
  };
  constexpr std::array<Vowel, 8> kVowels = {{{730, 1090, 2440},
                                             {270, 2290, 3010},
                                             {530, 1840, 2480},
                                             {660, 1720, 2410},
                                             {570, 840, 2410},
                                             {300, 870, 2240},
                                             {440, 1020, 2240},
                                             {490, 1350, 1690}}};
  constexpr std::array<double, 3> kBandwidths = {80.0, 100.0, 140.0};
  UniformSource random(seed);
  const auto count = static_cast<std::size_t>(seconds * kNonSignalRate);
  std::vector<double> out(count, 0.0);
  // Resonator states and the formants moving towards their targets.
  std::array<double, 3> y1{}, y2{};
  std::array<double, 3> formant = {500, 1500, 2500};
  std::array<double, 3> target = formant;
  const double basePitch = 90.0 + 130.0 * random.Next();
  double phraseStart = 0.0;
  double phraseLength = 1.5 + 2.0 * random.Next();
  double pauseLength = 0.2 + 0.6 * random.Next();
  double syllableEnd = 0.0;
  double syllableLength = 0.2;
  double loudness = 0.0;
  bool voiced = true;
  double glottis = 0.0;  // phase of the pitch period in [0, 1)
  double tilt = 0.0;     // the source's one-pole low-pass
  double pitchWander = 0.0;
  for (std::size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / kNonSignalRate;
    const bool pause = t > phraseStart + phraseLength;
    if (t > phraseStart + phraseLength + pauseLength) {
      phraseStart = t;
      phraseLength = 1.5 + 2.0 * random.Next();
      pauseLength = 0.2 + 0.6 * random.Next();
    }
    if (t >= syllableEnd) {
      syllableLength = 0.12 + 0.22 * random.Next();
      syllableEnd = t + syllableLength;
      const Vowel& v = kVowels[static_cast<std::size_t>(random.Below(8))];
      target = {v.F1, v.F2, v.F3};
      voiced = random.Next() < 0.8;
      loudness = 0.4 + 0.6 * random.Next();
    }
    // Formants glide over some 40 ms to the next vowel.
    for (int k = 0; k < 3; ++k) formant[k] += (target[k] - formant[k]) * 0.0025;
    // Intonation: falling over the phrase, a rise on stressed syllables, a slow wander.
    pitchWander += (random.Next() - 0.5) * 0.02;
    pitchWander *= 0.9995;
    const double inPhrase = std::clamp((t - phraseStart) / phraseLength, 0.0, 1.0);
    const double inSyllable = 1.0 - (syllableEnd - t) / syllableLength;
    const double pitch = basePitch * (1.15 - 0.3 * inPhrase +
                                      0.08 * std::sin(std::numbers::pi * inSyllable) + pitchWander);
    double source = 0.0;
    if (!pause) {
      if (voiced) {
        glottis += pitch / kNonSignalRate;
        const bool pulse = glottis >= 1.0;
        if (pulse) glottis -= 1.0;
        tilt += 0.1 * ((pulse ? 1.0 : 0.0) - tilt);
        source = tilt * 40.0;
      } else {
        source = (random.Next() - 0.5) * 0.6;  // a hissed consonant
      }
      source *= loudness * std::sin(std::numbers::pi * inSyllable);
    }
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double r = std::exp(-std::numbers::pi * kBandwidths[k] / kNonSignalRate);
      const double c = 2.0 * r * std::cos(2.0 * std::numbers::pi * formant[k] / kNonSignalRate);
      const double y = (1.0 - r) * source + c * y1[k] - r * r * y2[k];
      y2[k] = y1[k];
      y1[k] = y;
      sum += y / (k + 1);
    }
    out[n] = sum;
  }
  // Scaled to the loudest sample.
  double peak = 1e-9;
  for (const double x : out) peak = std::max(peak, std::fabs(x));
  for (double& x : out) x = std::round(x / peak * amplitude);
  return out;
}

// Bursts of random 1200 bit/s FFSK data (1200 Hz for a one, 1800 Hz for a zero, phase
// continuous), 0.2 to 2 s long, with 0.1 to 1 s of silence between them.
inline std::vector<double> RandomFfskBursts(double seconds, std::uint64_t seed,
                                            double amplitude = 10000.0) {
  UniformSource random(seed);
  const auto count = static_cast<std::size_t>(seconds * kNonSignalRate);
  std::vector<double> out(count, 0.0);
  const double samplesPerBit = kNonSignalRate / 1200.0;
  std::size_t n = 0;
  double phase = 0.0;
  while (n < count) {
    n += static_cast<std::size_t>((0.1 + 0.9 * random.Next()) * kNonSignalRate);
    const auto bits = static_cast<int>((0.2 + 1.8 * random.Next()) * 1200.0);
    const std::size_t start = n;
    for (int bit = 0; bit < bits; ++bit) {
      const double hertz = random.Next() < 0.5 ? 1200.0 : 1800.0;
      const auto end = start + static_cast<std::size_t>(std::lround((bit + 1) * samplesPerBit));
      for (; n < end && n < count; ++n) {
        out[n] = std::round(amplitude * std::sin(phase));
        phase += 2.0 * std::numbers::pi * hertz / kNonSignalRate;
        if (phase > 2.0 * std::numbers::pi) phase -= 2.0 * std::numbers::pi;
      }
    }
  }
  return out;
}

}  // namespace tonlark::testing
