#include "decoder/exact/five_tone.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/numeric.h"
#include "formats/five_tone.h"

namespace tonlark::decoder {
namespace {

// Neighbouring step values that differ by less than 2 % of their average are "stable".
constexpr double kStableRatio = 0.01;
// A step whose mean absolute change exceeds 5 % of its mean frequency holds no tone.
constexpr double kUnsteadyDelta = 0.05;
constexpr double kNoTone = 1.0;
// More unstable pairs in a row than this abandon the sequence (about 55 ms).
constexpr int kAbandonAfterUnstable = 5;
// A fifth tone is sampled three steps after the start of its run. For a run so long that
// the ring may already have reused that slot, it is sampled three steps before the end.
constexpr int kLongestLookBack = 200;
int RingIndex(int position) { return position & (kStepRingSize - 1); }

}  // namespace

void SelectToneTable(FiveToneDecoder& decoder, int index) {
  const bool ccir = index == formats::kCcir;
  decoder.MinStableSteps.store(ccir ? 7 : 4, std::memory_order_relaxed);
  decoder.MaxStableSteps.store(ccir ? 15 : 10, std::memory_order_relaxed);
  decoder.ToneTableIndex.store(index, std::memory_order_relaxed);
}

void FiveToneDecoder::FiveToneProcessBlock() {
  RemoveDc();
  EstimateFrequencies();
  EmitSteps();
  AssembleSequence();
  if (State.CollectedCount > 0) block_.DecoderStatus.Set("ZVEI ");
  if (State.CollectedCount == kTonesPerSequence) HandOverSequence();
}

void FiveToneDecoder::RemoveDc() {
  for (int i = 0; i < kBlockLength; ++i) {
    const double x = block_.BlockSamples[i];
    State.DcLevel = 0.01 * x + 0.99 * State.DcLevel;
    Work[i] = x - State.DcLevel;
  }
}

void FiveToneDecoder::EstimateFrequencies() {
  FiveToneState& st = State;
  for (int i = 0; i < kBlockLength; ++i) {
    const double s = Work[i] + dither_.Next() - 0.5;
    // Rising and falling crossings are timed separately, each against its own kind, so
    // an asymmetric waveform does not bias the estimate.
    if (s >= 0 && st.LastSample < 0) {
      double d = s - st.LastSample;
      if (d < 1) d = 1;
      const double r = -st.LastSample / d;
      st.LastFrequency = block_.SampleRate / (st.SinceRise - 1 + r);
      st.SinceRise = 1 - r;
    } else if (st.LastSample >= 0 && s < 0) {
      double d = st.LastSample - s;
      if (d < 1) d = 1;
      const double r = st.LastSample / d;
      st.LastFrequency = block_.SampleRate / (st.SinceFall - 1 + r);
      st.SinceFall = 1 - r;
    }
    st.LastSample = s;
    st.SinceRise += 1;
    st.SinceFall += 1;
    Work[i] = std::fabs(st.LastFrequency);
  }
}

void FiveToneDecoder::EmitSteps() {
  FiveToneState& st = State;
  for (int i = 0; i < kBlockLength; ++i) {
    const double f = Work[i];
    st.MeanFrequency += (f - st.FrequencyWindow[st.WindowPos]) / kStepLength;
    st.FrequencyWindow[st.WindowPos] = f;
    const double change = std::fabs(f - st.PreviousFrequency);
    st.MeanDelta += (change - st.DeltaWindow[st.WindowPos]) / kStepLength;
    st.DeltaWindow[st.WindowPos] = change;
    st.WindowPos = (st.WindowPos + 1) % kStepLength;
    st.PreviousFrequency = f;
    if (st.StepPhase == 0) {
      if (st.MeanFrequency < 1) st.MeanFrequency = 1;
      const bool unsteady = st.MeanDelta / st.MeanFrequency > kUnsteadyDelta;
      st.StepRing[st.StepWrite] = unsteady ? kNoTone : st.MeanFrequency;
      st.StepWrite = RingIndex(st.StepWrite + 1);
    }
    st.StepPhase = (st.StepPhase + 1) % kStepLength;
  }
}

void FiveToneDecoder::AssembleSequence() {
  FiveToneState& st = State;
  const int available = RingIndex(st.StepWrite - st.StepRead);
  const int minSteps = MinStableSteps.load(std::memory_order_relaxed);
  const int maxSteps = MaxStableSteps.load(std::memory_order_relaxed);
  // The newest value stays unread: the next call starts with the pair joining the blocks.
  int pairs = 0;
  while (pairs < available - 1) {
    const int j = st.StepRead + pairs;
    const double a = st.StepRing[RingIndex(j)];
    const double b = st.StepRing[RingIndex(j + 1)];
    const double ratio = b > kNoTone ? std::fabs(b - a) / (b + a) : 1.0;
    ++pairs;

    if (st.CollectedCount < 4 && ratio > kStableRatio && st.StableSteps > minSteps &&
        st.StableSteps < maxSteps) {
      // Sampled three steps before the run's last value, clear of the transition.
      st.CollectedTones[st.CollectedCount] = st.StepRing[RingIndex(j - 3)];
      st.StableSteps = 0;
      ++st.CollectedCount;
    }
    if (st.CollectedCount == 4 && ratio > kStableRatio && st.StableSteps > minSteps) {
      // The last tone may be held as long as the sender likes.
      const int lookBack = st.StableSteps - 3;
      st.CollectedTones[4] =
          st.StepRing[RingIndex(lookBack < kLongestLookBack ? j - lookBack : j - 3)];
      st.CollectedCount = 5;
    }
    if (ratio < kStableRatio) {
      ++st.StableSteps;
      st.UnstableSteps = 0;
    } else {
      st.StableSteps = 0;
      ++st.UnstableSteps;
    }
    if (st.UnstableSteps > kAbandonAfterUnstable) {
      st.CollectedTones.fill(0.0);
      st.CollectedCount = 0;
    }
    if (st.CollectedCount == kTonesPerSequence) break;
  }
  st.StepRead = RingIndex(st.StepRead + pairs);
}

void FiveToneDecoder::HandOverSequence() {
  State.CollectedCount = 0;
  // Only now are the frequencies named, by the set chosen at this moment.
  const int tableIndex = ToneTableIndex.load(std::memory_order_relaxed);
  if (tableIndex < 0 || tableIndex >= formats::kToneTableCount) return;
  protocol_.Sequence(tableIndex, NameTones(formats::kToneTables[tableIndex], State.CollectedTones));
}

std::array<FiveTone, kTonesPerSequence> NameTones(
    const formats::ToneTable& table, const std::array<double, kTonesPerSequence>& frequencies) {
  std::array<FiveTone, kTonesPerSequence> tones{};
  for (int k = 0; k < kTonesPerSequence; ++k) {
    const double hertz = RoundEven(frequencies[k]);
    tones[k] = {static_cast<int>(hertz), formats::MatchToneSymbol(table, hertz)};
  }
  return tones;
}

}  // namespace tonlark::decoder
