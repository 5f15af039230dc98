#pragma once

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>

#include "decoder/protocol/five_tone.h"
#include "decoder/block/signal_block.h"
#include "formats/five_tone.h"

namespace tonlark::decoder {

// Samples between two detector steps and samples each step looks at.
inline constexpr int kToneStepLength = 128;
inline constexpr int kToneWindowLength = 256;

// Everything the filter-bank five-tone detector keeps from block to block.
struct SensitiveFiveToneState {
  int TableIndex = -1;  // the set the filters are tuned to (-1 before the first block)
  int MinRunSteps = 0;  // a tone's run of steps must last at least this long
  int MaxRunSteps = 0;  // and, for tones 1 to 4, at most this long
  // Per symbol: 2 cos(w) of its frequency's angle w per sample, exp(-i w) and the turns
  // exp(-i w (n - 1)) and exp(-i w n) over a step of n samples.
  std::array<double, formats::kToneTableSize> Coefficients{};
  std::array<std::complex<double>, formats::kToneTableSize> BackOne{};
  std::array<std::complex<double>, formats::kToneTableSize> StepTurnShort{};
  std::array<std::complex<double>, formats::kToneTableSize> StepTurn{};
  double DcLevel = 0.0;
  // DC-free input of this block.
  std::array<double, kBlockLength> Input{};
  // The previous step's spectrum at each symbol and its energy: a window is two steps.
  std::array<std::complex<double>, formats::kToneTableSize> PreviousStep{};
  double PreviousEnergy = 0.0;

  // Sequence assembly over the steps' symbols (-1: no clear tone).
  int RunSymbol = -1;
  int RunSteps = 0;
  int QuietSteps = 0;  // steps without a clear tone since the run ended
  std::array<int, kTonesPerSequence> Symbols{};
  int Collected = 0;
};

// Five-tone decoder with one Goertzel filter per symbol of the selected set. Every step it
// names the symbol whose filter holds most of the window's energy, if one clearly does;
// runs of one symbol that last as long as a tone of the set make up the sequence, with the
// same rules as the exact decoder: five tones, the fifth held as long as the sender likes,
// a gap or a run of the wrong length starting over.
class SensitiveFiveToneDecoder final : public BlockDecoder {
 public:
  SensitiveFiveToneDecoder(SignalBlock& block, const EventEmitter& events)
      : block_(block), protocol_(events) {}

  void ProcessBlock() override;

  // The set (0 ZVEI normal, 1 ZVEI wide, 2 ZVEI narrow, 3 CCIR); any thread, taken at the
  // next block.
  std::atomic<int> ToneTableIndex{0};

  SensitiveFiveToneState State;

 private:
  void Tune(int tableIndex);
  int DetectStep(const double* step);
  void TakeStep(int symbol);
  void EndRun();
  void Restart();

  SignalBlock& block_;
  FiveToneProtocol protocol_;
};

}  // namespace tonlark::decoder
