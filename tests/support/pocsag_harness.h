#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/locale.h"
#include "decoder/block/signal_block.h"
#include "decoder/sinks/pocsag_logs.h"
#include "decoder/exact/pocsag.h"
#include "decoder/protocol/events.h"
#include "decoder/sinks/text_lines.h"

namespace tonlark::decoder::testing {

inline constexpr CivilTime kNoon{2026, 12, 15, 12, 0, 0};

// A POCSAG decoder on its own block, fed with audio block by block; its calls become the
// text lines in `text` and the lines of `logs` (when opened).
struct PocsagHarness {
  explicit PocsagHarness(int inputMode = 0, std::uint64_t seed = 42)
      : decoder(block, events, seed) {
    SetUserLocale(LocaleFacts::Neutral());
    events.Attach(textSink);
    events.Attach(logSink);
    events.Attach(decoded);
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

  // The calls decoded so far.
  std::vector<PocsagCall> Calls() const {
    std::vector<PocsagCall> calls;
    for (const StampedEvent& e : decoded.events) {
      if (const auto* call = std::get_if<PocsagCall>(&e.Event)) calls.push_back(*call);
    }
    return calls;
  }

  SignalBlock block;
  FixedClock clock{kNoon};
  PocsagLogs logs{clock};
  std::string text;
  TextLineSink textSink{text};
  PocsagLogSink logSink{logs};
  EventCollector decoded;  // every event, in order
  EventEmitter events{clock, block.SamplesThrough, block.SampleRate};
  PocsagDecoder decoder;
};

}  // namespace tonlark::decoder::testing
