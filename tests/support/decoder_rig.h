#pragma once

// Runs audio through the dispatcher with the FMS and five-tone decoders attached, as the
// decoder program does, with a fixed clock and fixed dither seeds.

#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/locale.h"
#include "decoder/block/signal_block.h"
#include "decoder/exact/fms.h"
#include "decoder/exact/five_tone.h"
#include "decoder/protocol/events.h"
#include "decoder/sinks/text_lines.h"

namespace tonlark::testing {

inline constexpr CivilTime kRigTime{2026, 12, 15, 12, 34, 56};
inline const std::string kRigTimeText = "12:34:56";

struct DecoderRig {
  decoder::SignalBlock block;
  FixedClock clock{kRigTime};
  std::string text;  // every line decoded so far
  decoder::TextLineSink textSink{text};
  decoder::EventEmitter events{clock, block.SamplesThrough, block.SampleRate};
  decoder::Dispatcher dispatcher{block, 11};
  decoder::FmsDecoder fms{block, events, 23};
  decoder::FiveToneDecoder fiveTone{block, events, 37};

  DecoderRig(bool fmsOn, bool fiveToneOn) {
    SetUserLocale(LocaleFacts::Neutral());
    events.Attach(textSink);
    dispatcher.Attach(nullptr, &fms, &fiveTone);
    block.FmsEnabled = fmsOn;
    block.ZveiEnabled = fiveToneOn;
  }

  // Feeds the samples block by block (the last block padded with silence) and returns all
  // text appended meanwhile. afterBlock, if given, sees each block's new text.
  std::string Run(const std::vector<double>& samples,
                  const std::function<void(const std::string&)>& afterBlock = {}) {
    std::string all;
    for (std::size_t start = 0; start < samples.size(); start += decoder::kBlockLength) {
      for (int i = 0; i < decoder::kBlockLength; ++i) {
        const std::size_t at = start + i;
        block.BlockSamples[i] = at < samples.size() ? samples[at] : 0.0;
      }
      const std::size_t before = text.size();
      dispatcher.ProcessBlock();
      const std::string fresh = text.substr(before);
      all += fresh;
      if (afterBlock) afterBlock(fresh);
    }
    return all;
  }
};

}  // namespace tonlark::testing
