#include "decoder/protocol/five_tone.h"

#include "formats/five_tone.h"

namespace tonlark::decoder {

void FiveToneProtocol::Sequence(int tableIndex,
                                const std::array<FiveTone, kTonesPerSequence>& tones) {
  if (tableIndex < 0 || tableIndex >= formats::kToneTableCount) return;
  events_.Emit(FiveToneSequence{tableIndex, tones});
}

}  // namespace tonlark::decoder
