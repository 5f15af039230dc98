#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/locale.h"
#include "decoder/block/signal_block.h"
#include "decoder/sinks/pocsag_logs.h"
#include "decoder/exact/pocsag.h"

namespace tonlark::decoder::testing {

inline constexpr CivilTime kNoon{2026, 12, 15, 12, 0, 0};

// A POCSAG decoder on its own block, fed with audio block by block.
struct PocsagHarness {
  explicit PocsagHarness(int inputMode = 0, std::uint64_t seed = 42)
      : decoder(block, logs, clock, seed) {
    SetUserLocale(LocaleFacts::Neutral());
    block.PocsagEnabled = true;
    decoder.PocsagInputMode = inputMode;
    decoder.PocsagApplyInputMode();
  }

  // Feeds whole blocks; a last partial block is completed with silence.
  void Feed(const std::vector<double>& samples) {
    for (std::size_t start = 0; start < samples.size(); start += kBlockLength) {
      block.BlockSamples.fill(0.0);
      const std::size_t count = std::min<std::size_t>(kBlockLength, samples.size() - start);
      std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), count,
                  block.BlockSamples.begin());
      decoder.ProcessBlock();
    }
  }

  void FeedSilence(int blocks) { Feed(std::vector<double>(blocks * kBlockLength, 0.0)); }

  SignalBlock block;
  FixedClock clock{kNoon};
  PocsagLogs logs{clock};
  PocsagDecoder decoder;
};

}  // namespace tonlark::decoder::testing
