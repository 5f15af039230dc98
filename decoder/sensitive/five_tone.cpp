#include "decoder/sensitive/five_tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonlark::decoder {
namespace {

// A step names a symbol when its filter holds at least this share of the window's energy
// (1 for a clean tone, about 0.2 for a tone 6 dB under white noise, 0.01 for noise alone)...
constexpr double kMinPurity = 0.07;
// ...and at least this many times the energy of the next strongest filter.
constexpr double kMinLead = 2.5;
// Steps without a clear tone tolerated between two tones of a sequence.
constexpr int kMaxGapSteps = 3;
// A tone's run may be this much shorter or longer than its nominal length.
constexpr double kShortestRun = 0.6;
constexpr double kLongestRun = 1.45;

}  // namespace

void SensitiveFiveToneDecoder::ProcessBlock() {
  auto& s = State;
  const int table = ToneTableIndex.load(std::memory_order_relaxed);
  if (table != s.TableIndex) Tune(table);
  if (s.TableIndex < 0) return;
  for (int i = 0; i < kBlockLength; ++i) {
    const double x = block_.BlockSamples[i];
    s.DcLevel += (x - s.DcLevel) * (1.0 / 1024.0);
    s.Input[i] = x - s.DcLevel;
  }
  for (int start = 0; start < kBlockLength; start += kToneStepLength) {
    TakeStep(DetectStep(s.Input.data() + start));
  }
  if (s.Collected > 0) block_.DecoderStatus.Set("ZVEI ");
}

void SensitiveFiveToneDecoder::Tune(int tableIndex) {
  auto& s = State;
  Restart();
  s.TableIndex = tableIndex >= 0 && tableIndex < formats::kToneTableCount ? tableIndex : -1;
  if (s.TableIndex < 0) return;
  const formats::ToneTable& table = formats::kToneTables[s.TableIndex];
  for (int k = 0; k < table.SymbolCount; ++k) {
    const double w = 2.0 * std::numbers::pi * table.Entries[k].Frequency / block_.SampleRate;
    s.Coefficients[k] = 2.0 * std::cos(w);
    s.BackOne[k] = std::polar(1.0, -w);
    s.StepTurnShort[k] = std::polar(1.0, -w * (kToneStepLength - 1));
    s.StepTurn[k] = std::polar(1.0, -w * kToneStepLength);
  }
  s.PreviousStep.fill({});
  s.PreviousEnergy = 0.0;
  const double steps = table.ToneDurationMs / 1000.0 * block_.SampleRate / kToneStepLength;
  s.MinRunSteps = static_cast<int>(std::floor(kShortestRun * steps));
  s.MaxRunSteps = static_cast<int>(std::ceil(kLongestRun * steps));
}

int SensitiveFiveToneDecoder::DetectStep(const double* x) {
  auto& s = State;
  const formats::ToneTable& table = formats::kToneTables[s.TableIndex];
  static_assert(kToneWindowLength == 2 * kToneStepLength);
  // Each step runs the filters over its own samples only; the window's spectrum is the
  // previous step's plus this one's, turned by the step's length.
  double stepEnergy = 0.0;
  for (int i = 0; i < kToneStepLength; ++i) stepEnergy += x[i] * x[i];
  // All filters advance together sample by sample: independent recursions side by side
  // keep the processor busy where one recursion alone would wait on itself.
  std::array<double, formats::kToneTableSize> s1{};
  std::array<double, formats::kToneTableSize> s2{};
  const auto& c = s.Coefficients;
  for (int i = 0; i < kToneStepLength; ++i) {
    const double xi = x[i];
    for (int k = 0; k < formats::kToneTableSize; ++k) {
      const double s0 = xi + c[k] * s1[k] - s2[k];
      s2[k] = s1[k];
      s1[k] = s0;
    }
  }
  const double energy = s.PreviousEnergy + stepEnergy;
  s.PreviousEnergy = stepEnergy;
  std::array<double, formats::kToneTableSize> powers{};
  for (int k = 0; k < table.SymbolCount; ++k) {
    // The step's spectrum with its phase counted from the step's first sample.
    const std::complex<double> step = s.StepTurnShort[k] * (s1[k] - s.BackOne[k] * s2[k]);
    powers[k] = std::norm(s.PreviousStep[k] + s.StepTurn[k] * step);
    s.PreviousStep[k] = step;
  }
  if (energy <= 0.0) return -1;
  int best = -1;
  double bestPower = 0.0;
  double secondPower = 0.0;
  for (int k = 0; k < table.SymbolCount; ++k) {
    const double power = powers[k];
    if (power > bestPower) {
      secondPower = bestPower;
      bestPower = power;
      best = k;
    } else if (power > secondPower) {
      secondPower = power;
    }
  }
  // A clean tone puts (A W / 2)^2 into its filter out of an energy of A^2 W / 2.
  const double purity = bestPower / (energy * kToneWindowLength / 2.0);
  if (purity < kMinPurity || bestPower < kMinLead * secondPower) return -1;
  return best;
}

void SensitiveFiveToneDecoder::TakeStep(int symbol) {
  auto& s = State;
  if (symbol >= 0 && symbol == s.RunSymbol) {
    // The run goes on; short dropouts inside it are forgiven.
    s.RunSteps += 1 + s.QuietSteps;
    s.QuietSteps = 0;
    return;
  }
  if (symbol < 0) {
    if (s.RunSymbol >= 0 && ++s.QuietSteps > kMaxGapSteps) {
      EndRun();
      s.RunSymbol = -1;
      s.RunSteps = 0;
      s.QuietSteps = 0;
      // Past the gap nothing joins the sequence collected so far.
      if (s.Collected > 0) Restart();
    }
    return;
  }
  if (s.RunSymbol >= 0) EndRun();
  if (s.Collected > 0 && s.QuietSteps > kMaxGapSteps) Restart();
  s.RunSymbol = symbol;
  s.RunSteps = 1;
  s.QuietSteps = 0;
}

void SensitiveFiveToneDecoder::EndRun() {
  auto& s = State;
  // A single step of another symbol is a glitch at a tone change, not a tone.
  if (s.RunSteps <= 1) return;
  const bool fifth = s.Collected == kTonesPerSequence - 1;
  const bool fits = s.RunSteps >= s.MinRunSteps && (fifth || s.RunSteps <= s.MaxRunSteps);
  if (!fits) {
    Restart();
    return;
  }
  s.Symbols[s.Collected++] = s.RunSymbol;
  if (s.Collected < kTonesPerSequence) return;
  const formats::ToneTable& table = formats::kToneTables[s.TableIndex];
  // The filters hear only the set's own symbols: every tone is named.
  std::array<FiveTone, kTonesPerSequence> tones{};
  for (int k = 0; k < kTonesPerSequence; ++k) {
    tones[k] = {table.Entries[s.Symbols[k]].Frequency, s.Symbols[k]};
  }
  protocol_.Sequence(s.TableIndex, tones);
  s.Collected = 0;
}

void SensitiveFiveToneDecoder::Restart() {
  auto& s = State;
  s.Collected = 0;
  s.Symbols.fill(0);
}

}  // namespace tonlark::decoder
