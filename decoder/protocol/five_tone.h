#pragma once

#include "decoder/protocol/events.h"

namespace tonlark::decoder {

// The five-tone layer both receive chains share: five tones in, the sequence out in the set
// it was heard in. A chain that measures frequencies names each tone by MatchToneSymbol; a
// chain whose filters hear only a set's symbols hands them over as they are.
class FiveToneProtocol {
 public:
  explicit FiveToneProtocol(const EventEmitter& events) : events_(events) {}

  // A sequence in tone set `tableIndex` (0..3); one under any other index is dropped.
  void Sequence(int tableIndex, const std::array<FiveTone, kTonesPerSequence>& tones);

 private:
  const EventEmitter& events_;
};

}  // namespace tonlark::decoder
