#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/clock.h"
#include "decoder/session/engine.h"
#include "platform/audio_file.h"

namespace {

using tonlark::decoder::DecoderEngine;
using tonlark::decoder::kBlockLength;
using tonlark::decoder::kCaptureSampleRate;

// The per-block sequence with every decoder switched off: dither, trackers and hand-off.
// One block lasts 1024 / 11025 s; "core_percent" is the share of one core the signal path
// needs in real time.
void BM_BlockSequenceSwitchesOff(benchmark::State& state) {
  tonlark::FixedClock clock;
  DecoderEngine engine(clock, 1);
  auto& samples = engine.Block().BlockSamples;
  for (int i = 0; i < kBlockLength; ++i) {
    samples[i] = std::round(8000.0 * std::sin(2 * M_PI * 1200.0 * i / kCaptureSampleRate));
  }
  for (auto _ : state) {
    engine.ProcessBlock();
    benchmark::DoNotOptimize(engine.Block().InputPeakLevel.load());
  }
  const double blockSeconds = static_cast<double>(kBlockLength) / kCaptureSampleRate;
  // CPU time over audio time, in percent of one core.
  state.counters["core_percent"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * blockSeconds / 100.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BlockSequenceSwitchesOff);

// Writes `seconds` of 16-bit stereo audio at `rate` to a temporary WAV file.
std::string WriteLongFile(int rate, int seconds) {
  char path[] = "/tmp/tonlark_bench_XXXXXX.wav";
  const int fd = mkstemps(path, 4);
  if (fd < 0) return {};
  close(fd);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path, SFM_WRITE, &info);
  std::vector<short> chunk(static_cast<std::size_t>(rate) * 2);
  for (int s = 0; s < seconds; ++s) {
    for (int i = 0; i < rate; ++i) {
      const double t = static_cast<double>(i) / rate;
      chunk[2 * i] = static_cast<short>(3000.0 * std::sin(2 * M_PI * 440.0 * t));
      chunk[2 * i + 1] = static_cast<short>(9000.0 * std::sin(2 * M_PI * 1200.0 * t));
    }
    sf_writef_short(file, chunk.data(), rate);
  }
  sf_close(file);
  return path;
}

// Whole file path: read, pick the right channel, resample to 11025 Hz, block sequence with
// the switches off. "audio_per_cpu" is seconds of audio decoded per second of CPU.
void BM_FileDecodeThroughput(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int seconds = static_cast<int>(state.range(1));
  const std::string path = WriteLongFile(rate, seconds);
  if (path.empty()) {
    state.SkipWithError("cannot write the temporary file");
    return;
  }
  tonlark::FixedClock clock;
  for (auto _ : state) {
    DecoderEngine engine(clock, 1);
    std::string error;
    auto source = tonlark::platform::AudioFileSource::Open(
        path, tonlark::platform::ChannelChoice::kRight, error);
    const auto read = tonlark::platform::StreamBlocks(
        *source,
        [&](const tonlark::platform::DecoderBlock& block) {
          engine.Block().BlockSamples = block;
          engine.ProcessBlock();
          benchmark::DoNotOptimize(engine.TakeText());
        },
        error);
    benchmark::DoNotOptimize(read);
  }
  std::remove(path.c_str());
  state.counters["audio_per_cpu"] =
      benchmark::Counter(static_cast<double>(seconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FileDecodeThroughput)
    ->Args({48000, 3600})
    ->Args({11025, 3600})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

// N receivers side by side, as `decode --input ... --input ...` runs them: each its own
// engine with all three sensitive decoders on, fed the same noisy 11025 Hz audio. The figure
// is the share of one core that each receiver needs for real time ("core_per_receiver").
void BM_ReceiversSideBySide(benchmark::State& state) {
  const int receivers = static_cast<int>(state.range(0));
  tonlark::FixedClock clock;
  std::vector<std::unique_ptr<DecoderEngine>> engines;
  for (int r = 0; r < receivers; ++r) {
    auto engine = std::make_unique<DecoderEngine>(clock, r + 1);
    engine->SelectReceiver(tonlark::decoder::Receiver::kSensitive);
    engine->Block().PocsagEnabled = true;
    engine->Block().FmsEnabled = true;
    engine->Block().ZveiEnabled = true;
    engine->SetEventValues(true);
    engines.push_back(std::move(engine));
  }
  std::mt19937_64 random(7);
  std::normal_distribution<double> noise(0.0, 2000.0);
  std::vector<std::array<double, tonlark::decoder::kBlockLength>> blocks(64);
  for (auto& block : blocks) {
    for (double& s : block) s = std::round(noise(random));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    for (auto& engine : engines) {
      engine->Block().BlockSamples = blocks[next];
      engine->ProcessBlock();
      benchmark::DoNotOptimize(engine->TakeEvents());
    }
    next = (next + 1) % blocks.size();
  }
  // One iteration is one block of audio for every receiver.
  const double audioSeconds = static_cast<double>(tonlark::decoder::kBlockLength) /
                              tonlark::decoder::kCaptureSampleRate;
  state.counters["core_per_receiver"] = benchmark::Counter(
      audioSeconds * receivers, benchmark::Counter::kIsIterationInvariantRate |
                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReceiversSideBySide)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
