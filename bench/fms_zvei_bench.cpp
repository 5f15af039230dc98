/*
 * Measures what the FMS and five-tone decoders cost per signal block, once on noise and once on
 * real telegrams or sequences. The input is synthesized in full, cut into blocks and then replayed
 * in a circle by RunPerBlock, which feeds one block per iteration to a decoder wired to a text
 * sink. Generating the signal happens before the timed loop and is not measured.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/clock.h"
#include "decoder/block/signal_block.h"
#include "decoder/sinks/text_lines.h"
#include "decoder/exact/fms.h"
#include "decoder/exact/five_tone.h"
#include "tests/support/fsk_signal.h"
#include "tests/support/tone_signal.h"

namespace {

using tonlark::decoder::kBlockLength;
using tonlark::decoder::SignalBlock;
namespace t = tonlark::testing;

// Cuts `samples` into whole blocks for the decoders to cycle through.
std::vector<std::vector<double>> Blocks(const std::vector<double>& samples) {
  std::vector<std::vector<double>> blocks;
  // A remainder shorter than a block is dropped: two and a half blocks of samples give two. Input
  // below one block gives an empty list, which RunPerBlock cannot take, as it reads the first
  // entry and divides by the count.
  for (std::size_t start = 0; start + kBlockLength <= samples.size(); start += kBlockLength) {
    blocks.emplace_back(samples.begin() + start, samples.begin() + start + kBlockLength);
  }
  return blocks;
}

std::vector<std::vector<double>> NoiseBlocks() { return Blocks(t::Noise(10000, 3000.0, 7)); }

// FMS telegrams with a text, each followed by half a second of receiver noise.
std::vector<std::vector<double>> FmsBlocks() {
  std::vector<double> samples;
  for (int k = 0; k < 10; ++k) {
    // Putting k into the fields makes the ten telegrams differ.
    t::Append(samples, t::FskSignal(t::FmsTransmissionBits({6, 9, 0x21, 0x1A2B, k, 0, 0, 2},
                                                           "Einsatz Nord 7")));
    t::Append(samples, t::Noise(500, 300.0, k));
  }
  return Blocks(samples);
}

// ZVEI sequences of five 70 ms tones with 200 ms gaps of noise.
std::vector<std::vector<double>> FiveToneBlocks() {
  std::vector<double> samples;
  for (int k = 0; k < 20; ++k) {
    // Each round lasts 5 * 70 + 200 = 550 ms, so the twenty rounds make 11 seconds of audio.
    t::Append(samples,
              t::ToneSequence({{1060, 70}, {1160, 70}, {1270, 70}, {1400, 70}, {1530, 70}}));
    t::Append(samples, t::Noise(200, 300.0, k));
  }
  return Blocks(samples);
}

// Decoder must be constructible from a block, an emitter and a number, and offer ProcessBlock.
template <typename Decoder>
void RunPerBlock(benchmark::State& state, const std::vector<std::vector<double>>& blocks) {
  SignalBlock block;
  tonlark::FixedClock clock;
  std::string text;
  tonlark::decoder::TextLineSink textSink(text);
  tonlark::decoder::EventEmitter events(clock, block.SamplesThrough, block.SampleRate);
  events.Attach(textSink);
  Decoder decoder(block, events, 1);
  std::size_t next = 0;
  for (auto _ : state) {
    // Copying the block in costs about as much as the dispatcher's own fill; it is included.
    std::copy(blocks[next].begin(), blocks[next].end(), block.BlockSamples.begin());
    // Wraps to the start, so three blocks run as 0, 1, 2, 0. The decoder is not reset there and
    // meets the seam as a jump in the signal.
    next = (next + 1) % blocks.size();
    // Bounds the memory that decoded lines take over a long run.
    if (text.size() > 100000) text.clear();
    decoder.ProcessBlock();
  }
  benchmark::DoNotOptimize(text.size());
}

void BM_FmsProcessBlock_Noise(benchmark::State& state) {
  RunPerBlock<tonlark::decoder::FmsDecoder>(state, NoiseBlocks());
}
void BM_FmsProcessBlock_Signal(benchmark::State& state) {
  RunPerBlock<tonlark::decoder::FmsDecoder>(state, FmsBlocks());
}
void BM_FiveToneProcessBlock_Noise(benchmark::State& state) {
  RunPerBlock<tonlark::decoder::FiveToneDecoder>(state, NoiseBlocks());
}
void BM_FiveToneProcessBlock_Signal(benchmark::State& state) {
  RunPerBlock<tonlark::decoder::FiveToneDecoder>(state, FiveToneBlocks());
}
BENCHMARK(BM_FmsProcessBlock_Noise);
BENCHMARK(BM_FmsProcessBlock_Signal);
BENCHMARK(BM_FiveToneProcessBlock_Noise);
BENCHMARK(BM_FiveToneProcessBlock_Signal);

}  // namespace

BENCHMARK_MAIN();
