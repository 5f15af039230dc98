#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/clock.h"
#include "decoder/block/signal_block.h"
#include "decoder/sinks/text_lines.h"
#include "decoder/sinks/pocsag_logs.h"
#include "decoder/sensitive/five_tone.h"
#include "decoder/sensitive/fms.h"
#include "decoder/sensitive/pocsag.h"
#include "tests/support/pocsag_signal.h"

// The three sensitive decoders together, one block of 1024 samples at a time: the cost a
// live receiver pays per block (budget: 100 us, 93 ms of audio).

namespace {

using tonlark::decoder::kBlockLength;
namespace ps = tonlark::pocsag_signal;

std::vector<double> Noisy(std::vector<double> samples, double sigma) {
  std::mt19937_64 random(3);
  std::normal_distribution<double> gauss(0.0, sigma);
  for (double& s : samples) s = std::nearbyint(s + gauss(random));
  return samples;
}

std::vector<double> Pocsag(double bitRate, bool line) {
  ps::NrzOptions options;
  options.BitRate = bitRate;
  options.LowPassHz = line ? 300.0 : 0.0;
  options.LeadingSilence = 3000;
  options.TrailingSilence = 3000;
  const auto calls = ps::LayOutCalls({ps::AlphaCall(1234567, 3, "Sensitive receiver cost"),
                                      ps::NumericCall(54321, 0, "0123456789")});
  return Noisy(ps::NrzSamples(ps::TransmissionBits(calls), options), 3000.0);
}

void RunDecoders(benchmark::State& state, const std::vector<double>& samples, int characteristic) {
  tonlark::decoder::SignalBlock block;
  tonlark::FixedClock clock;
  std::string text;
  tonlark::decoder::TextLineSink textSink(text);
  tonlark::decoder::EventEmitter events(clock, block.SamplesThrough, block.SampleRate);
  events.Attach(textSink);
  tonlark::decoder::SensitivePocsagDecoder pocsag(block, events);
  tonlark::decoder::SensitiveFmsDecoder fms(block, events);
  tonlark::decoder::SensitiveFiveToneDecoder fiveTone(block, events);
  pocsag.CharacteristicSetting = characteristic;
  const std::size_t blocks = samples.size() / kBlockLength;
  std::size_t next = 0;
  for (auto _ : state) {
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(next * kBlockLength), kBlockLength,
                block.BlockSamples.begin());
    pocsag.ProcessBlock();
    fms.ProcessBlock();
    fiveTone.ProcessBlock();
    next = (next + 1) % blocks;
    // The decoders' text would grow without bound over millions of blocks.
    if (text.size() > 100000) text.clear();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SensitiveDecodersNoise(benchmark::State& state) {
  RunDecoders(state, Noisy(std::vector<double>(64 * kBlockLength, 0.0), 3000.0), 0);
}
BENCHMARK(BM_SensitiveDecodersNoise);

void BM_SensitiveDecodersPocsag1200(benchmark::State& state) {
  RunDecoders(state, Pocsag(1200, false), 0);
}
BENCHMARK(BM_SensitiveDecodersPocsag1200);

void BM_SensitiveDecodersPocsag2400Line(benchmark::State& state) {
  RunDecoders(state, Pocsag(2400, true), 1);
}
BENCHMARK(BM_SensitiveDecodersPocsag2400Line);

}  // namespace

BENCHMARK_MAIN();
