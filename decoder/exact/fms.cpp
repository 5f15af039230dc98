#include "decoder/exact/fms.h"

#include <cmath>

#include "base/numeric.h"

namespace tonlark::decoder {
namespace {

using formats::kFmsBlockBits;
using formats::kFmsDataBits;

// Estimates that the sync word 0x1A (0 0 0 1 1 0 1 0) produces: three per zero bit at
// 1800 Hz, two per one bit at 1200 Hz.
constexpr int kSyncEstimates = 21;
constexpr int kSyncOffsets = 26;
constexpr std::array<double, kSyncEstimates> kSyncTemplate = {
    1800, 1800, 1800, 1800, 1800, 1800, 1800, 1800, 1800, 1200, 1200,
    1200, 1200, 1800, 1800, 1800, 1200, 1200, 1800, 1800, 1800};

// A block needs 48 slots of at most three estimates each.
constexpr int kEstimatesForBlock = 160;
// After the preamble, the sync search waits until this many estimates lie beyond it.
constexpr int kEstimatesBeforeSync = 200;

}  // namespace

void FmsDecoder::FmsProcessBlock() {
  ConditionAndFindCrossings();
  if (FmsState == kSeekPreamble || FmsState == kPreambleFound) SearchPreamble();
  if (FmsState == kSyncDue) SearchSync();
  if (FmsState > kPreambleFound) block_.DecoderStatus.Set("FMS");
  while (FmsState == kDecodingBlocks && FillLevel() > kEstimatesForBlock) {
    DecideSlots();
    HandOverBlock();
  }
}

void FmsDecoder::ConditionAndFindCrossings() {
  // The dispatcher has already brought the DC level up to the end of this block.
  const double dcLevel = block_.InputDcLevel.load(std::memory_order_relaxed);
  for (int i = 0; i < kBlockLength; ++i) {
    FmsConditioned[i] = (block_.BlockSamples[i] - dcLevel) + dither_.Next() - 0.5;
  }
  const double sampleRate = block_.SampleRate;
  for (int i = 0; i < kBlockLength; ++i) {
    const double c = FmsConditioned[i];
    if (!(c * FmsPrevSample > 0)) {
      double s = std::fabs(c) + std::fabs(FmsPrevSample);
      if (s < 1.0) s = 1.0;
      // Where between the two samples the zero lies, as a fraction of a sample.
      const double frac = std::fabs(FmsPrevSample) / s;
      const double halfPeriod = FmsSinceCrossing - 1.0 + frac;
      FmsCrossingRing[FmsWritePos] = sampleRate / halfPeriod / 2.0;
      Advance(FmsWritePos, 1);
      FmsSinceCrossing = 1.0 - frac;
    }
    FmsPrevSample = c;
    FmsSinceCrossing += 1.0;
  }
}

void FmsDecoder::SearchPreamble() {
  const int n = FillLevel();
  int i = 0;
  if (FmsState == kSeekPreamble) {
    int run = 0;
    do {
      const double mean = (std::fabs(Ring(i)) + std::fabs(Ring(i + 1))) / 2.0;
      run = (mean > 1100.0 && mean < 1300.0) ? run + 1 : 0;
      ++i;
    } while (!(run > 10 || i >= n));
    if (run > 10) {
      Advance(FmsReadPos, i);
      FmsState = kPreambleFound;
    } else {
      // Keep only the newest estimates; a preamble may be starting among them.
      FmsReadPos = (FmsWritePos - 20) & (kFmsRingSize - 1);
      return;
    }
  }
  if (n - i > kEstimatesBeforeSync) FmsState = kSyncDue;
}

void FmsDecoder::SearchSync() {
  std::array<double, kSyncOffsets> cost{};
  int best = 0;
  for (int o = 0; o < kSyncOffsets; ++o) {
    double sum = 0.0;
    for (int k = 0; k < kSyncEstimates; ++k) {
      const double diff = kSyncTemplate[k] - Ring(o + k);
      sum += diff * diff;
    }
    cost[o] = RoundEven(sum / 1000.0);
    if (cost[o] < cost[best]) best = o;
  }
  Advance(FmsReadPos, best + kSyncEstimates);
  // The offset-0 cost measures the preamble against the template; a real sync word must
  // fit clearly better than that.
  if (3.0 * cost[best] < cost[0]) {
    FmsState = kDecodingBlocks;
    protocol_.Restart();
  } else {
    FmsState = kSeekPreamble;
  }
}

void FmsDecoder::DecideSlots() {
  FmsSlots.fill(2);
  int a = 0;
  for (int slot = 0; slot < kFmsBlockBits; ++slot) {
    const double f1 = std::fabs(Ring(a));
    const double f2 = std::fabs(Ring(a + 1));
    const double f3 = std::fabs(Ring(a + 2));
    if (f1 > 1300 && f2 > 1300 && f3 > 1300 && (f1 + f2 + f3) / 3 > 1500) {
      FmsSlots[slot] = 0;
      a += 3;
    } else if (f1 < 1700 && f2 < 1700 && (f1 + f2) / 2 < 1500) {
      FmsSlots[slot] = 1;
      a += 2;
    } else {
      // Undecided: the next slot starts one estimate later.
      a += 1;
    }
  }
  Advance(FmsReadPos, a);
}

void FmsDecoder::HandOverBlock() {
  if (!protocol_.Block(FmsSlots)) FmsState = kSeekPreamble;
}

}  // namespace tonlark::decoder
