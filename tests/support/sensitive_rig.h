#pragma once

// Runs audio through a DecoderEngine with either receive chain, as the command line does,
// with a fixed clock, and makes noisy test signals.

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/locale.h"
#include "decoder/session/engine.h"

namespace tonlark::testing {

inline constexpr CivilTime kSensitiveRigTime{2026, 12, 15, 12, 0, 0};

struct ReceiverRig {
  explicit ReceiverRig(
      decoder::Receiver receiver, bool pocsag, bool fms, bool fiveTone,
      decoder::InputCharacteristic characteristic = decoder::InputCharacteristic::kDiscriminator)
      : engine(clock, 5) {
    SetUserLocale(LocaleFacts::Neutral());
    engine.SelectReceiver(receiver);
    engine.Characteristic = characteristic;
    engine.ApplyCharacteristic();
    engine.Block().PocsagEnabled = pocsag;
    engine.Block().FmsEnabled = fms;
    engine.Block().ZveiEnabled = fiveTone;
  }

  // Feeds the samples block by block (the last block padded with silence) and returns the
  // text the decoders appended.
  std::string Run(const std::vector<double>& samples) {
    decoder::SignalBlock& block = engine.Block();
    std::string text;
    for (std::size_t start = 0; start < samples.size(); start += decoder::kBlockLength) {
      for (int i = 0; i < decoder::kBlockLength; ++i) {
        const std::size_t at = start + i;
        block.BlockSamples[i] = at < samples.size() ? samples[at] : 0.0;
      }
      engine.ProcessBlock();
      text += engine.TakeText();
    }
    return text;
  }

  FixedClock clock{kSensitiveRigTime};
  decoder::DecoderEngine engine;
};

// The mean power of the samples.
inline double MeanPower(const std::vector<double>& samples) {
  double sum = 0.0;
  for (const double s : samples) sum += s * s;
  return samples.empty() ? 0.0 : sum / static_cast<double>(samples.size());
}

// Adds white Gaussian noise of the given power to every sample, rounded to 16-bit steps.
inline void AddNoise(std::vector<double>& samples, double power, unsigned seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> gauss(0.0, std::sqrt(power));
  for (double& s : samples) s = std::clamp(std::nearbyint(s + gauss(random)), -32768.0, 32767.0);
}

// Noise at `snrDb` below the power of `signal`, over `signal` with `padding` samples of
// noise before and after it.
inline std::vector<double> WithNoise(const std::vector<double>& signal, double snrDb, unsigned seed,
                                     int padding = 4000) {
  const double noisePower = MeanPower(signal) / std::pow(10.0, snrDb / 10.0);
  std::vector<double> out(static_cast<std::size_t>(padding), 0.0);
  out.insert(out.end(), signal.begin(), signal.end());
  out.insert(out.end(), static_cast<std::size_t>(padding), 0.0);
  AddNoise(out, noisePower, seed);
  return out;
}

}  // namespace tonlark::testing
