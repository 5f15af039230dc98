#include "decoder/block/signal_block.h"

#include <cmath>

namespace tonlark::decoder {

void Dispatcher::UpdateTrackers() {
  auto& samples = block_.BlockSamples;
  auto& dithered = block_.DitheredBlock;
  for (int i = 0; i < kBlockLength; ++i) dithered[i] = dither_.Next() + samples[i] - 0.5;

  // Kept in locals over the block and published after it; nobody reads them mid-block.
  double dcLevel = block_.InputDcLevel.load(std::memory_order_relaxed);
  double acPeak = block_.AcPeak.load(std::memory_order_relaxed);
  double clipHold = block_.ClipHold.load(std::memory_order_relaxed);
  for (int i = 0; i < kBlockLength; ++i) {
    const double x = samples[i];
    const double d = dithered[i];
    dcLevel = 0.0001 * x + 0.9999 * dcLevel;
    const double a = std::fabs(d - dcLevel);
    acPeak = a > acPeak ? a : 0.9999 * acPeak;
    clipHold = std::fabs(d) > 30000.0 ? 2.0 : 0.99999 * clipHold;
    if (acPeak < 1.0) acPeak = 1.0;
  }
  block_.InputDcLevel.store(dcLevel, std::memory_order_relaxed);
  block_.AcPeak.store(acPeak, std::memory_order_relaxed);
  block_.ClipHold.store(clipHold, std::memory_order_relaxed);
  block_.InputDcOffset.store(std::fabs(dcLevel), std::memory_order_relaxed);
  block_.InputPeakLevel.store(acPeak, std::memory_order_relaxed);
}

void Dispatcher::ProcessBlock() {
  block_.SamplesThrough += kBlockLength;
  UpdateTrackers();
  if (pocsag_ && block_.PocsagEnabled.load(std::memory_order_relaxed)) pocsag_->ProcessBlock();
  if (fms_ && block_.FmsEnabled.load(std::memory_order_relaxed)) fms_->ProcessBlock();
  if (fiveTone_ && block_.ZveiEnabled.load(std::memory_order_relaxed)) fiveTone_->ProcessBlock();
}

}  // namespace tonlark::decoder
