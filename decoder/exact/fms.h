#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/random.h"
#include "decoder/protocol/fms.h"
#include "decoder/block/signal_block.h"
#include "formats/fms_telegram.h"

namespace tonlark::decoder {

inline constexpr int kFmsRingSize = 1024;

// Zero-crossing FMS demodulator. Every half cycle of the input becomes a frequency
// estimate in a ring; the preamble is a run of estimates near 1200 Hz, the sync word is
// found by template matching, and each bit slot is filled by two estimates near 1200 Hz
// (a one) or three near 1800 Hz (a zero). The redundancy is never checked: the only errors
// reported are slots that cannot be decided.
class FmsDecoder : public BlockDecoder {
 public:
  // States of the search.
  enum : int { kSeekPreamble = 0, kPreambleFound = 1, kSyncDue = 2, kDecodingBlocks = 3 };

  FmsDecoder(SignalBlock& block, const EventEmitter& events, std::uint64_t ditherSeed)
      : block_(block), protocol_(events, FmsProtocol::TextEnd::kAtBrokenBlock), dither_(ditherSeed) {}

  void ProcessBlock() override { FmsProcessBlock(); }
  void FmsProcessBlock();

  // Scratch of one call: the block after DC removal and dither.
  std::array<double, kBlockLength> FmsConditioned{};
  double FmsPrevSample = 0.0;
  double FmsSinceCrossing = 0.0;
  // Frequency estimates in Hz, one per zero crossing.
  std::array<double, kFmsRingSize> FmsCrossingRing{};
  int FmsWritePos = 0;
  int FmsReadPos = 0;
  int FmsState = kSeekPreamble;
  // Bit decisions of the current block: 0, 1, or 2 for undecided.
  FmsSlotArray FmsSlots{};

 private:
  double Ring(int offset) const {
    return FmsCrossingRing[(FmsReadPos + offset) & (kFmsRingSize - 1)];
  }
  int FillLevel() const { return (FmsWritePos - FmsReadPos) & (kFmsRingSize - 1); }
  void Advance(int& position, int count) { position = (position + count) & (kFmsRingSize - 1); }

  void ConditionAndFindCrossings();
  void SearchPreamble();
  void SearchSync();
  void DecideSlots();
  void HandOverBlock();

  SignalBlock& block_;
  FmsProtocol protocol_;
  UniformSource dither_;
};

}  // namespace tonlark::decoder
