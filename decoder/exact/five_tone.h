#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "base/random.h"
#include "decoder/protocol/five_tone.h"
#include "decoder/block/signal_block.h"
#include "formats/five_tone.h"

namespace tonlark::decoder {

inline constexpr int kStepLength = 100;
inline constexpr int kStepRingSize = 256;

// Everything the five-tone detector carries from block to block.
struct FiveToneState {
  double DcLevel = 0.0;
  double LastSample = 0.0;  // previous dithered, DC-free sample
  double SinceRise = 0.0;   // samples since the last rising crossing
  double SinceFall = 0.0;   // samples since the last falling crossing
  double LastFrequency = 0.0;
  std::array<double, kStepLength> FrequencyWindow{};
  std::array<double, kStepLength> DeltaWindow{};
  int WindowPos = 0;
  double MeanFrequency = 0.0;
  double MeanDelta = 0.0;
  double PreviousFrequency = 0.0;
  int StepPhase = 0;
  // One value per step: a stable mean frequency in Hz, or exactly 1.0 for "no stable tone".
  std::array<double, kStepRingSize> StepRing{};
  int StepWrite = 0;
  int StepRead = 0;
  std::array<double, kTonesPerSequence> CollectedTones{};
  int CollectedCount = 0;
  int StableSteps = 0;
  int UnstableSteps = 0;
};

// Five-tone (ZVEI and CCIR) decoder. It measures the frequency from the spacing of zero
// crossings, reduces it to one averaged value per 100 samples, collects five runs of
// stable values whose lengths fit a tone and only then maps the five frequencies to the
// symbols of the selected tone set.
class FiveToneDecoder : public BlockDecoder {
 public:
  FiveToneDecoder(SignalBlock& block, const EventEmitter& events, std::uint64_t ditherSeed)
      : block_(block), protocol_(events), dither_(ditherSeed) {}

  void ProcessBlock() override { FiveToneProcessBlock(); }
  void FiveToneProcessBlock();

  // Settings, written by the user-facing thread at any time; use SelectToneTable.
  std::atomic<int> ToneTableIndex{0};
  std::atomic<int> MinStableSteps{4};   // a tone's stable run must be longer than this
  std::atomic<int> MaxStableSteps{10};  // and, for tones 1 to 4, shorter than this

  FiveToneState State;

  // The block between the first three stages: DC-free samples, then frequencies.
  std::array<double, kBlockLength> Work{};

 private:
  void RemoveDc();
  void EstimateFrequencies();
  void EmitSteps();
  void AssembleSequence();
  void HandOverSequence();

  SignalBlock& block_;
  FiveToneProtocol protocol_;
  UniformSource dither_;
};

// Five measured frequencies named in a tone set: each is rounded to whole hertz and matched
// against the set's symbols in table order within 2.5 %, the first match winning.
std::array<FiveTone, kTonesPerSequence> NameTones(
    const formats::ToneTable& table, const std::array<double, kTonesPerSequence>& frequencies);

// Selects the tone set by its list index (0 ZVEI normal, 1 ZVEI wide, 2 ZVEI narrow,
// 3 CCIR) together with the tone length window that fits it: CCIR tones last 100 ms, the
// ZVEI tones 70 ms.
void SelectToneTable(FiveToneDecoder& decoder, int index);

}  // namespace tonlark::decoder
