/*
 * Measures the POCSAG decoder's cost per block on pure noise and on 1200 bit/s calls. Both inputs
 * are prepared as lists of whole blocks before timing starts. RunDecoder then copies them one
 * after another into the shared SignalBlock and has the decoder process each, with decoded text
 * going to a string sink.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "base/clock.h"
#include "decoder/block/signal_block.h"
#include "decoder/sinks/text_lines.h"
#include "decoder/sinks/pocsag_logs.h"
#include "decoder/exact/pocsag.h"
#include "tests/support/pocsag_signal.h"

namespace {

using tonlark::decoder::kBlockLength;
namespace sig = tonlark::pocsag_signal;

// Cuts `samples` into whole blocks for the decoder to cycle through.
std::vector<std::vector<double>> Blocks(const std::vector<double>& samples) {
  std::vector<std::vector<double>> blocks;
  // Stops at the last full block and drops the rest. At least one block must come out, since
  // RunDecoder reads the first without a check.
  for (std::size_t start = 0; start + kBlockLength <= samples.size(); start += kBlockLength) {
    blocks.emplace_back(samples.begin() + start, samples.begin() + start + kBlockLength);
  }
  return blocks;
}

// The fixed seed gives the same noise on every run, so timings stay comparable. The length is
// exactly 64 blocks, and the values are rounded to whole numbers like integer audio samples.
std::vector<std::vector<double>> NoiseBlocks() {
  std::mt19937_64 random(7);
  std::normal_distribution<double> noise(0.0, 3000.0);
  std::vector<double> samples(64 * kBlockLength);
  for (double& sample : samples) sample = std::nearbyint(noise(random));
  return Blocks(samples);
}

// Back-to-back 1200 bit/s transmissions of alphanumeric calls, half a second apart.
std::vector<std::vector<double>> SignalBlocks() {
  const auto positions =
      sig::LayOutCalls({sig::AlphaCall(1234567, 3, "Einsatz Nord 7, Brandmeldeanlage ausgeloest"),
                        sig::NumericCall(12345, 0, "0123-4567"), sig::ToneCall(555552, 1)});
  sig::NrzOptions options;
  // At 11025 Hz, 5512 samples are the half second of silence after each transmission.
  options.TrailingSilence = 5512;
  const auto transmission = sig::NrzSamples(sig::TransmissionBits(positions), options);
  std::vector<double> samples;
  for (int k = 0; k < 4; ++k)
    samples.insert(samples.end(), transmission.begin(), transmission.end());
  // Cutting happens after joining, so a transmission may begin in the middle of a block.
  return Blocks(samples);
}

void RunDecoder(benchmark::State& state, const std::vector<std::vector<double>>& blocks) {
  tonlark::FixedClock clock;
  tonlark::decoder::SignalBlock block;
  std::string text;
  tonlark::decoder::TextLineSink textSink(text);
  tonlark::decoder::EventEmitter events(clock, block.SamplesThrough, block.SampleRate);
  events.Attach(textSink);
  tonlark::decoder::PocsagDecoder decoder(block, events, 1);
  // Applied once before the first block, outside the timed loop.
  decoder.PocsagApplyInputMode();
  std::size_t next = 0;
  for (auto _ : state) {
    std::copy(blocks[next].begin(), blocks[next].end(), block.BlockSamples.begin());
    decoder.PocsagProcessBlock();
    if (++next == blocks.size()) next = 0;
    // The window would take the text; keep the accumulator from growing without end.
    if (text.size() > 4096) text.clear();
  }
  // Items are samples, so the reported rate divided by the sample rate is the speed relative to
  // live audio: 11025000 items per second at 11025 Hz is 1000 times live.
  state.SetItemsProcessed(state.iterations() * kBlockLength);
}

void BM_PocsagBlockNoise(benchmark::State& state) { RunDecoder(state, NoiseBlocks()); }
BENCHMARK(BM_PocsagBlockNoise);

void BM_PocsagBlock1200(benchmark::State& state) { RunDecoder(state, SignalBlocks()); }
BENCHMARK(BM_PocsagBlock1200);

}  // namespace

BENCHMARK_MAIN();
