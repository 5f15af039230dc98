/*
 * Times single refills of a POCSAG transmission drawn by PocsagSender. The sender is configured,
 * its step table built and the transmission laid out before the loop, which then pulls one block
 * per iteration and starts the transmission anew when it has run out.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "encoders/pocsag/pocsag_sender.h"

namespace tonlark::encoders {
namespace {

// One refill of the streamed playback: 1024 samples of a five-call transmission, drawn
// band-limited (the costlier mode). Goal: well under 50 us per refill.
void BM_PocsagFilteredRefill(benchmark::State& state) {
  LanguageTable language;
  PocsagSender sender(language, 1);
  const std::vector<PocsagCall> calls{
      {PocsagCallMode::kAlpha, 12345, 0, std::string(80, 'A')},
      {PocsagCallMode::kNumeric, 12346, 1, "0123456789-0123456789"},
      {PocsagCallMode::kTone, 12347, 2, ""},
      {PocsagCallMode::kAlpha, 12348, 3, "Testnachricht"},
      {PocsagCallMode::kAlpha, 12349, 0, std::string(40, 'z')},
  };
  sender.SampleRate = static_cast<int>(state.range(0));
  sender.BitRate = 1200.0;
  sender.CutoffFrequency = 4000.0;
  sender.AliasingFilter = true;
  sender.BuildStepTable();
  std::array<double, kSynthesisBlockLength> block;
  // A refused transmission marks the benchmark as failed, and the loop below then runs no
  // iteration.
  if (sender.BuildTransmission(600, calls) != TxResult::kOk) state.SkipWithError("refused");
  for (auto _ : state) {
    // A true result leads to a rebuild with the clock stopped, so only drawing samples is timed.
    if (sender.GenerateSamples(block)) {
      state.PauseTiming();
      (void)sender.BuildTransmission(600, calls);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(block.data());
  }
}
// The arguments are output sample rates in Hz, read through state.range(0).
BENCHMARK(BM_PocsagFilteredRefill)->Arg(11025)->Arg(48000);

}  // namespace
}  // namespace tonlark::encoders

BENCHMARK_MAIN();
