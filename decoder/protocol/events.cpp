#include "decoder/protocol/events.h"

#include <algorithm>

namespace tonlark::decoder {

int FirstUndecidedSlot(const FmsSlotArray& slots) {
  for (int slot = 0; slot < formats::kFmsBlockBits; ++slot) {
    if (slots[slot] == 2) return slot;
  }
  return formats::kFmsBlockBits;
}

bool FmsBlockRedundancyMatches(const FmsSlotArray& slots) {
  return FirstUndecidedSlot(slots) == formats::kFmsBlockBits &&
         formats::FmsRedundancyMismatch(slots) == 0 && slots[formats::kFmsBlockBits - 1] == 0;
}

void EventEmitter::Detach(EventSink& sink) {
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), &sink), sinks_.end());
}

void EventEmitter::Emit(DecodedEvent event) const {
  const StampedEvent stamped{{clock_.LocalNow(), clock_.Now(), samplesThrough_, sampleRate_},
                             std::move(event)};
  for (EventSink* sink : sinks_) sink->Take(stamped);
}

}  // namespace tonlark::decoder
