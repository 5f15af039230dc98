#include "decoder/engine.h"

#include "base/random.h"

namespace tonlark::decoder {
namespace {

// Every unit that dithers draws from its own source; a fixed seed fixes them all.
std::uint64_t SeedFor(std::optional<std::uint64_t> seed, std::uint64_t unit) {
  return seed ? *seed + unit : FreshSeed();
}

}  // namespace

DecoderEngine::DecoderEngine(const Clock& clock, std::optional<std::uint64_t> ditherSeed)
    : clock_(clock),
      dispatcher_(block_, ditherSeed ? *ditherSeed : FreshSeed()),
      fms_(block_, clock, SeedFor(ditherSeed, 2)),
      fiveTone_(block_, clock, SeedFor(ditherSeed, 3)) {
  dispatcher_.Attach(/*pocsag=*/nullptr, &fms_, &fiveTone_);
}

}  // namespace tonlark::decoder
