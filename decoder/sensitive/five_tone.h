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
// Filters for the distinct frequencies of all tone sets together.
inline constexpr int kMaxToneFilters = 48;
// Tone runs kept while a sequence is assembled.
inline constexpr int kToneRunHistory = kTonesPerSequence;

// A mask of tone sets: bit n for set n (0 ZVEI normal, 1 ZVEI wide, 2 ZVEI narrow, 3 CCIR).
inline constexpr unsigned ToneSetBit(int set) { return 1u << set; }
inline constexpr unsigned kAllToneSets = (1u << formats::kToneTableCount) - 1;

// One finished stretch of steps that held one steady frequency.
struct ToneRun {
  double Frequency = 0.0;  // Hz, the mean of the steps' estimates
  int Steps = 0;           // steps from the first to the last that named the frequency
  double Level = 0.0;      // mean magnitude of its filter
  std::int64_t FirstStep = 0;
  std::int64_t LastStep = 0;
};

// A run being collected: sums for the mean frequency and for a straight line through the
// steps' estimates over time, whose slope says whether the frequency glides.
struct ToneRunSums {
  int Steps = 0;
  std::int64_t FirstStep = 0;
  std::int64_t LastStep = 0;
  double SumT = 0.0;
  double SumF = 0.0;
  double SumTT = 0.0;
  double SumTF = 0.0;
  double SumVariance = 0.0;  // of the steps' estimates, from their signal-to-noise ratios
  double SumLevel = 0.0;
};

// One step's view: the frequency that clearly holds most of the window's energy, if any.
struct ToneStepReading {
  bool Clear = false;
  double Frequency = 0.0;  // Hz, from the filter and the turn of its phase over one step
  double Variance = 0.0;   // Hz^2 expected from the noise in the window
  double Level = 0.0;      // the filter's magnitude
};

// Everything the filter-bank five-tone detector keeps from block to block.
struct SensitiveFiveToneState {
  unsigned SetMask = 0;  // the sets the filters are tuned to (0 before the first block)
  int FilterCount = 0;
  std::array<double, kMaxToneFilters> FilterFrequency{};
  // Per filter: 2 cos(w) of its angle w per sample, exp(-i w) and the turns exp(-i w (n - 1))
  // and exp(-i w n) over a step of n samples.
  std::array<double, kMaxToneFilters> Coefficients{};
  std::array<std::complex<double>, kMaxToneFilters> BackOne{};
  std::array<std::complex<double>, kMaxToneFilters> StepTurnShort{};
  std::array<std::complex<double>, kMaxToneFilters> StepTurn{};
  // Per set: steps a run of a tone lasts, the shortest and longest accepted for tones 1 to 4.
  std::array<double, formats::kToneTableCount> NominalSteps{};
  std::array<int, formats::kToneTableCount> MinRunSteps{};
  std::array<int, formats::kToneTableCount> MaxRunSteps{};
  // Per set and symbol: how far a run's frequency may lie from the symbol's.
  std::array<std::array<double, formats::kToneTableSize>, formats::kToneTableCount> Tolerance{};
  double DcLevel = 0.0;
  // DC-free input of this block.
  std::array<double, kBlockLength> Input{};
  // The previous step's spectrum at each filter and its energy: a window is two steps.
  std::array<std::complex<double>, kMaxToneFilters> PreviousStep{};
  // The previous window's spectrum: its phase against this one's measures the frequency.
  std::array<std::complex<double>, kMaxToneFilters> PreviousWindow{};
  double PreviousEnergy = 0.0;
  double PreviousWindowEnergy = 0.0;
  std::int64_t StepIndex = 0;

  // Run assembly: the run being collected, a step of another frequency that a second one
  // must confirm before a new run starts, and the steps without a fitting tone since the
  // run's last one.
  bool InRun = false;
  ToneRunSums Run;
  bool HavePending = false;
  ToneStepReading Pending;
  std::int64_t PendingStep = 0;
  int QuietSteps = 0;
  // The last finished runs, oldest first, each following the one before without a gap.
  std::array<ToneRun, kToneRunHistory> Runs{};
  int RunCount = 0;
};

// Five-tone decoder with one Goertzel filter per distinct frequency of the selected sets.
// Every step names the frequency that clearly holds most of the window's energy and refines
// it by the turn of the filter's phase; consecutive steps of one steady frequency make a
// run. A run that glides (a siren, a sweep, speech) or matches no symbol breaks the
// sequence. Five runs in a row without gaps, each near a symbol of a set and as long as that
// set's tones, make a sequence, shown once in the set that fits its frequencies and timing
// best. As in the exact decoder, the fifth tone may be held as long as the sender likes.
class SensitiveFiveToneDecoder final : public BlockDecoder {
 public:
  SensitiveFiveToneDecoder(SignalBlock& block, const EventEmitter& events)
      : block_(block), protocol_(events) {}

  void ProcessBlock() override;

  // One set (0 ZVEI normal, 1 ZVEI wide, 2 ZVEI narrow, 3 CCIR), used while ToneSetMask is
  // 0; any thread, taken at the next block.
  std::atomic<int> ToneTableIndex{0};
  // Several sets decoded at once (ToneSetBit of each); 0 leaves the choice to ToneTableIndex.
  std::atomic<unsigned> ToneSetMask{0};
  void SelectToneSets(unsigned mask) { ToneSetMask.store(mask, std::memory_order_relaxed); }

  SensitiveFiveToneState State;

 private:
  unsigned RequestedSets() const;
  void Tune(unsigned mask);
  ToneStepReading DetectStep(const double* step);
  void TakeStep(const ToneStepReading& reading);
  void StartRun(const ToneStepReading& first, std::int64_t firstStep);
  void AddToRun(const ToneStepReading& reading, std::int64_t step);
  void EndRun();
  bool Steady(const ToneRunSums& run) const;
  bool NearAnySymbol(const ToneRun& run) const;
  void Consider(const ToneRun& run);
  bool Decide();
  void Restart();

  SignalBlock& block_;
  FiveToneProtocol protocol_;
};

}  // namespace tonlark::decoder
