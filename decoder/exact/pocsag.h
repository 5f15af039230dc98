#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "base/random.h"
#include "decoder/block/signal_block.h"
#include "decoder/protocol/pocsag.h"

namespace tonlark::decoder {

inline constexpr int kPocsagRingSize = 1024;
inline constexpr double kPocsagGapMark = 1000.0;

// A line output delivers the bit edges as turning points of an integrated signal; after a
// run of equal bits the signal has settled on a flat top, and the edge lies where the
// signal leaves it. Every sample that comes within this share of the half wave's extreme
// value still belongs to the top, so the run detector places the extremum on the last of
// them. On a flat top the largest sample is otherwise decided by dither, quantisation and
// noise, and wherever the level normalisation has raised its peak all the top samples come
// out as exactly 1.0.
inline constexpr double kPocsagLineOutputTopShare = 0.75;

// Everything the POCSAG decoder keeps from block to block: the front end (runs), the bit
// clock (period, lock, bits) and the batch decoder (sync, codewords, calls, counters).
struct PocsagState {
  // Front end: conditioning and run detection.
  std::array<double, kBlockLength> PocsagWork{};
  double PocsagPeak = 0.0;
  std::array<double, 6> PocsagWeights{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  // Goes with the weights: below 1.0 the run detector puts a half wave's extremum on the
  // last sample that comes within this share of its extreme value (the end of a flat top,
  // which is where an integrated signal turns); 1.0 keeps the first largest sample.
  double PocsagTopShare = kPocsagLineOutputTopShare;
  std::array<double, 6> PocsagTaps{};
  double PocsagFilterPeak = 0.0;
  int PocsagHalfWave = 0;
  double PocsagPeakValue = 0.0;
  int PocsagPeakPos = 0;
  int PocsagLastPeakPos = 0;
  int PocsagQuietCount = 0;
  std::array<double, kPocsagRingSize> PocsagRunRing{};
  int PocsagRunWrite = 0;
  // Per sample of the block, and per run alongside the ring: whether the input held
  // nothing but the dither (level at its floor) when the run ended.
  std::array<bool, kBlockLength> PocsagDitherOnly{};
  std::array<bool, kPocsagRingSize> PocsagRunDitherOnly{};

  // Bit clock.
  int PocsagRunRead = 0;
  double PocsagPeriod = 0.0;
  std::array<double, 5> PocsagRunClasses{};
  // The last 200 values of P as a ring; PocsagHistoryNewest indexes the newest.
  std::array<double, 200> PocsagPeriodHistory{};
  int PocsagHistoryNewest = 199;
  double PocsagPeriodSmooth = 0.0;
  int PocsagShownSpeed = 0;
  double PocsagRunSum = 0.0;
  int PocsagBitSum = 0;
  double PocsagBitPeriod = 0.0;
  int PocsagState = 0;  // 0 unlocked, 1 first sync, 2 next sync, 3 collecting
  bool PocsagEnded = false;
  double PocsagSpeed = 0.0;
  int PocsagCounts = 0;
  int PocsagStartRun = 0;
  int PocsagConvertRead = 0;
  std::array<double, kPocsagRingSize> PocsagBitRing{};
  int PocsagBitWrite = 0;

  // Batch decoder.
  int PocsagBitRead = 0;
  std::uint32_t PocsagShift = 0;
  bool PocsagInverted = false;
  std::array<int, 32> PocsagWeakRing{};
  int PocsagWeakWrite = 0;
  std::array<std::uint32_t, 17> PocsagBatch{};
  int PocsagBatchCount = 1;
  int PocsagWordBits = 0;
  int PocsagBatchPos = 0;
  bool PocsagBatchReady = false;
  int PocsagFails = 0;
};

// The exact chain's POCSAG front end: from raw audio blocks to the codewords of each batch,
// which the shared call layer turns into calls and summaries; and the status texts. The bit
// rate is never configured; the bit clock measures it. Every codeword is interpreted as
// received; one that fails its check is counted, not repaired.
class PocsagDecoder final : public BlockDecoder {
 public:
  PocsagDecoder(SignalBlock& block, const EventEmitter& events, std::uint64_t ditherSeed);

  void ProcessBlock() override { PocsagProcessBlock(); }
  void PocsagProcessBlock();

  // Input characteristic: 0 discriminator output, 1 line output (filtered). Any thread may
  // store the mode and call PocsagApplyInputMode; the decoder takes the new weights as one
  // set at the start of its next block.
  std::atomic<int> PocsagInputMode{0};
  void PocsagApplyInputMode();

  // The stages, in the order PocsagProcessBlock runs them; public for tests.
  void PocsagConditionBlock();  // dither, level normalisation, input filter
  void PocsagDetectRuns();
  void PocsagEstimatePeriod();
  void PocsagWriteSignalStatus();
  void PocsagConvertRuns();
  void PocsagSearchSync();
  void PocsagCollectCodewords();
  void PocsagInterpret();
  void PocsagCloseTransmission();

  // The value of P stored `index` runs after the oldest of the last 200 (199 = newest).
  double PeriodHistoryAt(int index) const;

  PocsagState State;
  // The call layer: its counters of the transmission so far.
  const PocsagProtocol& Protocol() const { return protocol_; }

 private:
  void AppendRun(double run, bool ditherOnly);
  void StartSearch(int lockRun);
  void EndMark(int lossRun);
  double ReadBit();
  int BitsAvailable() const;
  void AdoptPendingWeights();

  SignalBlock& block_;
  PocsagProtocol protocol_;
  UniformSource dither_;
  // -1 nothing pending, otherwise the mode whose weights the next block adopts.
  std::atomic<int> pendingWeightMode_{-1};
};

}  // namespace tonlark::decoder
