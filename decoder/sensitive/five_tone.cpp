#include "decoder/sensitive/five_tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonlark::decoder {
namespace {

// A step names a frequency when its filter holds at least this share of the window's energy
// (1 for a clean tone, about 0.2 for a tone 6 dB under white noise, 0.01 for noise alone)...
constexpr double kMinPurity = 0.045;
// ...and leads the strongest filter outside its main lobe (closer filters see the same tone;
// the phase tells those apart) by at least this factor, and by this share of the window's
// signal-to-noise ratio up to the last factor (the window's own side lobes lie 13 dB down).
constexpr double kMinLead = 1.5;
constexpr double kLeadSpacingHz = 45.0;
constexpr double kLeadPerSnr = 0.08;
constexpr double kMaxLeadNeeded = 10.0;
// A step joins a run when its frequency lies this close to the run's: half the closest
// symbols of a set (1830 and 1860 Hz), so a change between them starts a new run.
constexpr double kJoinHz = 15.0;
// Steps without a fitting tone tolerated inside a run and between two tones of a sequence.
constexpr int kMaxGapSteps = 3;
// The tones of a sequence come from one sender: their levels differ by at most this factor
// (de-emphasis and the receiver's filters tilt them a little).
constexpr double kLevelSpread = 3.0;
// A step of a new frequency waits this many steps for a second one to confirm it.
constexpr int kPendingSteps = 2;
// A tone's run may be this much shorter or longer than its nominal length.
constexpr double kShortestRun = 0.6;
constexpr double kLongestRun = 1.45;
// A clean tone names itself from the step whose window lies 60 % inside it to the one whose
// window lies 60 % outside: its run is this many steps shorter than the tone.
constexpr double kRunShortfallSteps = 0.45;
// A run glides when its frequency changes over its length by more than this, beyond what
// the noise explains (a sweep of 500 Hz/s moves 25 Hz over a tone, a steady tone under
// noise a few hertz)...
constexpr double kDriftFloorHz = 6.0;
// ...by this many standard deviations of the drift the noise alone gives.
constexpr double kDriftSigmas = 3.5;
// A run matches a symbol within this share of the distance to the set's nearest other
// symbol, and within this share of its frequency.
constexpr double kNeighbourShare = 0.45;
constexpr double kFrequencyShare = 0.01;
// Scales of the fit of a sequence to a set: frequency errors against timing errors.
constexpr double kFitHz = 5.0;
constexpr double kFitSteps = 1.0;

double Angle(const SignalBlock& block) { return 2.0 * std::numbers::pi / block.SampleRate; }

}  // namespace

unsigned SensitiveFiveToneDecoder::RequestedSets() const {
  const unsigned mask = ToneSetMask.load(std::memory_order_relaxed) & kAllToneSets;
  if (mask != 0) return mask;
  const int table = ToneTableIndex.load(std::memory_order_relaxed);
  return table >= 0 && table < formats::kToneTableCount ? ToneSetBit(table) : 0;
}

void SensitiveFiveToneDecoder::ProcessBlock() {
  auto& s = State;
  const unsigned mask = RequestedSets();
  if (mask != s.SetMask) Tune(mask);
  if (s.SetMask == 0) return;
  for (int i = 0; i < kBlockLength; ++i) {
    const double x = block_.BlockSamples[i];
    s.DcLevel += (x - s.DcLevel) * (1.0 / 1024.0);
    s.Input[i] = x - s.DcLevel;
  }
  for (int start = 0; start < kBlockLength; start += kToneStepLength) {
    TakeStep(DetectStep(s.Input.data() + start));
  }
  if (s.RunCount > 0) block_.DecoderStatus.Set("ZVEI ");
}

void SensitiveFiveToneDecoder::Tune(unsigned mask) {
  auto& s = State;
  Restart();
  s.InRun = false;
  s.HavePending = false;
  s.QuietSteps = 0;
  s.SetMask = mask;
  s.FilterCount = 0;
  const double angle = Angle(block_);
  for (int set = 0; set < formats::kToneTableCount; ++set) {
    const formats::ToneTable& table = formats::kToneTables[set];
    const double steps = table.ToneDurationMs / 1000.0 * block_.SampleRate / kToneStepLength;
    s.NominalSteps[set] = steps - kRunShortfallSteps;
    s.MinRunSteps[set] = static_cast<int>(std::floor(kShortestRun * steps));
    s.MaxRunSteps[set] = static_cast<int>(std::ceil(kLongestRun * steps));
    for (int k = 0; k < table.SymbolCount; ++k) {
      const double f = table.Entries[k].Frequency;
      double nearest = f;
      for (int j = 0; j < table.SymbolCount; ++j) {
        if (j != k) nearest = std::min(nearest, std::fabs(table.Entries[j].Frequency - f));
      }
      s.Tolerance[set][k] = std::min(kNeighbourShare * nearest, kFrequencyShare * f);
      if ((mask & ToneSetBit(set)) == 0) continue;
      const bool known =
          std::find(s.FilterFrequency.begin(), s.FilterFrequency.begin() + s.FilterCount, f) !=
          s.FilterFrequency.begin() + s.FilterCount;
      if (known || s.FilterCount == kMaxToneFilters) continue;
      const double w = angle * f;
      const int n = s.FilterCount++;
      s.FilterFrequency[n] = f;
      s.Coefficients[n] = 2.0 * std::cos(w);
      s.BackOne[n] = std::polar(1.0, -w);
      s.StepTurnShort[n] = std::polar(1.0, -w * (kToneStepLength - 1));
      s.StepTurn[n] = std::polar(1.0, -w * kToneStepLength);
    }
  }
  s.PreviousStep.fill({});
  s.PreviousWindow.fill({});
  s.PreviousEnergy = 0.0;
  s.PreviousWindowEnergy = 0.0;
}

ToneStepReading SensitiveFiveToneDecoder::DetectStep(const double* x) {
  auto& s = State;
  static_assert(kToneWindowLength == 2 * kToneStepLength);
  // Each step runs the filters over its own samples only; the window's spectrum is the
  // previous step's plus this one's, turned by the step's length.
  double stepEnergy = 0.0;
  for (int i = 0; i < kToneStepLength; ++i) stepEnergy += x[i] * x[i];
  // All filters advance together sample by sample: independent recursions side by side
  // keep the processor busy where one recursion alone would wait on itself.
  std::array<double, kMaxToneFilters> s1{};
  std::array<double, kMaxToneFilters> s2{};
  const auto& c = s.Coefficients;
  const int count = s.FilterCount;
  for (int i = 0; i < kToneStepLength; ++i) {
    const double xi = x[i];
    for (int k = 0; k < count; ++k) {
      const double s0 = xi + c[k] * s1[k] - s2[k];
      s2[k] = s1[k];
      s1[k] = s0;
    }
  }
  const double energy = s.PreviousEnergy + stepEnergy;
  s.PreviousEnergy = stepEnergy;
  std::array<std::complex<double>, kMaxToneFilters> window{};
  int best = -1;
  double bestPower = 0.0;
  for (int k = 0; k < count; ++k) {
    // The step's spectrum with its phase counted from the step's first sample.
    const std::complex<double> step = s.StepTurnShort[k] * (s1[k] - s.BackOne[k] * s2[k]);
    window[k] = s.PreviousStep[k] + s.StepTurn[k] * step;
    s.PreviousStep[k] = step;
    const double power = std::norm(window[k]);
    if (power > bestPower) {
      bestPower = power;
      best = k;
    }
  }
  ToneStepReading reading;
  if (best >= 0 && energy > 0.0) {
    double rival = 0.0;
    for (int k = 0; k < count; ++k) {
      if (std::fabs(s.FilterFrequency[k] - s.FilterFrequency[best]) > kLeadSpacingHz) {
        rival = std::max(rival, std::norm(window[k]));
      }
    }
    // A clean tone puts (A W / 2)^2 into its filter out of an energy of A^2 W / 2.
    const double purity = bestPower / (energy * kToneWindowLength / 2.0);
    // The phase turn means something only when the previous window held the tone as well
    // (at a tone's start it held the previous tone or noise).
    const double previousPurity =
        s.PreviousWindowEnergy > 0.0
            ? std::norm(s.PreviousWindow[best]) / (s.PreviousWindowEnergy * kToneWindowLength / 2.0)
            : 0.0;
    // A tone under white noise leads the other filters by about its window's signal-to-noise
    // ratio; a harmonic of speech holds as much of the energy with a neighbour close behind.
    const double share = std::min(purity, 0.999);
    const double lead = std::clamp(kLeadPerSnr * share / (1.0 - share) * kToneWindowLength / 2.0,
                                   kMinLead, kMaxLeadNeeded);
    if (purity >= kMinPurity && bestPower >= lead * rival && previousPurity >= kMinPurity / 2.0) {
      // A tone d Hz off the filter turns the window's phase by 2 pi d n / rate per step.
      const std::complex<double> turn =
          window[best] * std::conj(s.PreviousWindow[best]) * s.StepTurn[best];
      const double radiansPerHz = Angle(block_) * kToneStepLength;
      reading.Clear = true;
      reading.Level = std::sqrt(bestPower);
      reading.Frequency = s.FilterFrequency[best] + std::arg(turn) / radiansPerHz;
      // The window's signal-to-noise ratio at the filter sets the phase's noise.
      const auto noisePerSignal = [](double share) {
        share = std::min(share, 0.999);
        return (1.0 - share) / share / (kToneWindowLength / 2.0);
      };
      reading.Variance = (noisePerSignal(purity) + noisePerSignal(previousPurity)) / 2.0 /
                         (radiansPerHz * radiansPerHz);
    }
  }
  std::copy(window.begin(), window.begin() + count, s.PreviousWindow.begin());
  s.PreviousWindowEnergy = energy;
  return reading;
}

void SensitiveFiveToneDecoder::TakeStep(const ToneStepReading& reading) {
  auto& s = State;
  const std::int64_t step = s.StepIndex++;
  const auto runFrequency = [&] { return s.Run.SumF / s.Run.Steps; };
  if (reading.Clear && s.InRun && std::fabs(reading.Frequency - runFrequency()) <= kJoinHz) {
    // The run goes on; a short dropout or a stray step inside it is forgiven.
    AddToRun(reading, step);
    s.HavePending = false;
    s.QuietSteps = 0;
    return;
  }
  if (reading.Clear && s.HavePending &&
      std::fabs(reading.Frequency - s.Pending.Frequency) <= kJoinHz) {
    // Two steps agree on another frequency: the tone changed with the first of them.
    if (s.InRun) EndRun();
    StartRun(s.Pending, s.PendingStep);
    AddToRun(reading, step);
    s.HavePending = false;
    s.QuietSteps = 0;
    return;
  }
  // A lone step of another frequency waits for a later one to confirm it, across a dropout
  // or two as well.
  if (reading.Clear) {
    s.HavePending = true;
    s.Pending = reading;
    s.PendingStep = step;
  } else if (s.HavePending && step - s.PendingStep > kPendingSteps) {
    s.HavePending = false;
  }
  if (s.InRun && ++s.QuietSteps > kMaxGapSteps) EndRun();
}

void SensitiveFiveToneDecoder::StartRun(const ToneStepReading& first, std::int64_t firstStep) {
  auto& s = State;
  s.InRun = true;
  s.Run = ToneRunSums{};
  s.Run.FirstStep = firstStep;
  AddToRun(first, firstStep);
}

void SensitiveFiveToneDecoder::AddToRun(const ToneStepReading& reading, std::int64_t step) {
  auto& run = State.Run;
  const double t = static_cast<double>(step - run.FirstStep);
  run.Steps += 1;
  run.LastStep = step;
  run.SumT += t;
  run.SumF += reading.Frequency;
  run.SumTT += t * t;
  run.SumTF += t * reading.Frequency;
  run.SumVariance += reading.Variance;
  run.SumLevel += reading.Level;
}

bool SensitiveFiveToneDecoder::Steady(const ToneRunSums& run) const {
  // Too short to show a slope; too short for a tone as well.
  if (run.Steps < 3) return true;
  const double n = run.Steps;
  const double meanT = run.SumT / n;
  const double spreadT = run.SumTT - n * meanT * meanT;
  if (spreadT <= 0.0) return true;
  const double slope = (run.SumTF - meanT * run.SumF) / spreadT;
  const auto span = static_cast<double>(run.LastStep - run.FirstStep);
  const double drift = std::fabs(slope) * span;
  const double noiseDrift = std::sqrt(run.SumVariance / n / spreadT) * span;
  return drift <= kDriftFloorHz + kDriftSigmas * noiseDrift;
}

void SensitiveFiveToneDecoder::EndRun() {
  auto& s = State;
  s.InRun = false;
  s.QuietSteps = 0;
  const ToneRunSums& sums = s.Run;
  if (!Steady(sums)) {
    Restart();
    return;
  }
  ToneRun run;
  run.Frequency = sums.SumF / sums.Steps;
  run.Steps = static_cast<int>(sums.LastStep - sums.FirstStep + 1);
  run.FirstStep = sums.FirstStep;
  run.LastStep = sums.LastStep;
  run.Level = sums.SumLevel / sums.Steps;
  Consider(run);
}

bool SensitiveFiveToneDecoder::NearAnySymbol(const ToneRun& run) const {
  const auto& s = State;
  for (int set = 0; set < formats::kToneTableCount; ++set) {
    if ((s.SetMask & ToneSetBit(set)) == 0 || run.Steps < s.MinRunSteps[set]) continue;
    const formats::ToneTable& table = formats::kToneTables[set];
    for (int k = 0; k < table.SymbolCount; ++k) {
      if (std::fabs(run.Frequency - table.Entries[k].Frequency) <= s.Tolerance[set][k]) {
        return true;
      }
    }
  }
  return false;
}

void SensitiveFiveToneDecoder::Consider(const ToneRun& run) {
  auto& s = State;
  // Past a gap nothing joins the runs collected so far.
  if (s.RunCount > 0 && run.FirstStep - s.Runs[s.RunCount - 1].LastStep - 1 > kMaxGapSteps) {
    Restart();
  }
  // A stretch of steady tone that is no tone of any set breaks the sequence.
  if (!NearAnySymbol(run)) {
    Restart();
    return;
  }
  if (s.RunCount == kToneRunHistory) {
    std::copy(s.Runs.begin() + 1, s.Runs.end(), s.Runs.begin());
    --s.RunCount;
  }
  s.Runs[s.RunCount++] = run;
  if (s.RunCount == kTonesPerSequence && Decide()) Restart();
}

bool SensitiveFiveToneDecoder::Decide() {
  const auto& s = State;
  int bestSet = -1;
  double bestFit = 0.0;
  std::array<int, kTonesPerSequence> bestSymbols{};
  for (int set = 0; set < formats::kToneTableCount; ++set) {
    if ((s.SetMask & ToneSetBit(set)) == 0) continue;
    const formats::ToneTable& table = formats::kToneTables[set];
    std::array<int, kTonesPerSequence> symbols{};
    double fit = 0.0;
    bool fits = true;
    for (int i = 0; i < kTonesPerSequence && fits; ++i) {
      const ToneRun& run = s.Runs[i];
      int nearest = 0;
      for (int k = 1; k < table.SymbolCount; ++k) {
        if (std::fabs(run.Frequency - table.Entries[k].Frequency) <
            std::fabs(run.Frequency - table.Entries[nearest].Frequency)) {
          nearest = k;
        }
      }
      const double error = std::fabs(run.Frequency - table.Entries[nearest].Frequency);
      const bool fifth = i == kTonesPerSequence - 1;
      const double lengthError = run.Steps - s.NominalSteps[set];
      fits = error <= s.Tolerance[set][nearest] && run.Steps >= s.MinRunSteps[set] &&
             (fifth || run.Steps <= s.MaxRunSteps[set]) && (i == 0 || nearest != symbols[i - 1]);
      symbols[i] = nearest;
      fit += (error / kFitHz) * (error / kFitHz);
      // The fifth tone is held as long as the sender likes; only its shortness counts.
      if (!fifth || lengthError < 0.0) fit += (lengthError / kFitSteps) * (lengthError / kFitSteps);
    }
    if (!fits) continue;
    if (bestSet < 0 || fit < bestFit) {
      bestSet = set;
      bestFit = fit;
      bestSymbols = symbols;
    }
  }
  if (bestSet < 0) return false;
  double quietest = s.Runs[0].Level;
  double loudest = quietest;
  for (const ToneRun& run : s.Runs) {
    quietest = std::min(quietest, run.Level);
    loudest = std::max(loudest, run.Level);
  }
  if (loudest > kLevelSpread * quietest) return false;
  // Every tone is named by the set it fits; its frequency is the one measured.
  std::array<FiveTone, kTonesPerSequence> tones{};
  for (int i = 0; i < kTonesPerSequence; ++i) {
    tones[i] = {static_cast<int>(std::lround(s.Runs[i].Frequency)), bestSymbols[i]};
  }
  protocol_.Sequence(bestSet, tones);
  return true;
}

void SensitiveFiveToneDecoder::Restart() { State.RunCount = 0; }

}  // namespace tonlark::decoder
