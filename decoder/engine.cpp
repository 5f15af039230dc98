#include "decoder/engine.h"

#include "base/random.h"

namespace tonlark::decoder {

DecoderEngine::DecoderEngine(const Clock& clock, std::optional<std::uint64_t> ditherSeed)
    : clock_(clock), dispatcher_(block_, ditherSeed ? *ditherSeed : FreshSeed()) {
  dispatcher_.Attach(/*pocsag=*/nullptr, /*fms=*/nullptr, /*fiveTone=*/nullptr);
}

}  // namespace tonlark::decoder
