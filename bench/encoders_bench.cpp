/*
 * Times how long the FMS and ZVEI senders take to synthesize a transmission, with a memory service
 * behind the WaveOutput in place of a sound device. Settings are made once, before the timed loop.
 * The full-send loops empty the output while the clock is paused and at the end pass the buffer
 * length to ReportPerBlock. The filter-table loop reports plain time per rebuild.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "encoders/fms/fms_sender.h"
#include "encoders/zvei/zvei_sender.h"
#include "platform/wave_output_memory.h"

// Synthesis cost per 1024 output samples, the amount one streamed refill produces. The
// goal is well under 50 us per 1024 samples.
namespace {

using tonlark::UniformSource;
using tonlark::encoders::FmsTx;
using tonlark::encoders::WaveOutput;
using tonlark::encoders::ZveiTx;

void ReportPerBlock(benchmark::State& state, double samplesPerIteration) {
  const double blocks = samplesPerIteration / tonlark::encoders::kStreamBlockLength;
  // The rate flag gives blocks per second over all iterations and the invert flag turns that into
  // seconds per block. With 1024-sample blocks, 4096 samples are 4 blocks, so 200 us per iteration
  // shows as 50 us.
  state.counters["per_1024_samples"] = benchmark::Counter(
      blocks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One full send of a status block and a 100-character text, band-limited: the kernel and the
// correction tables are rebuilt every time, as on every send.
void BM_FmsFilteredHundredCharacters(benchmark::State& state) {
  tonlark::platform::MemoryWaveOutput service;
  WaveOutput output(service);
  output.SampleRate = static_cast<int>(state.range(0));
  UniformSource random(1);
  FmsTx tx(output, random);
  tx.Fields.Boskennung = 6;
  tx.Fields.KFZ = 0x1A2B;
  tx.TelegramText = std::string(100, 'x');
  tx.FilterEnabled = true;
  for (auto _ : state) {
    tx.AssembleFmsTransmission();
    tx.SynthesizeFms();
    benchmark::DoNotOptimize(output.SampleBuffer.data());
    // Emptying the service keeps its record from growing with the iteration count, and the pause
    // keeps that work out of the result.
    state.PauseTiming();
    output.StopPlayback();
    service.Written.clear();
    service.Samples.clear();
    state.ResumeTiming();
  }
  // The counter scales by the iteration count itself, so this must be the length of one send, not
  // a sum.
  ReportPerBlock(state, static_cast<double>(output.SampleBuffer.size()));
}
BENCHMARK(BM_FmsFilteredHundredCharacters)->Arg(11025)->Arg(48000)->Unit(benchmark::kMicrosecond);

void BM_FmsFilterTables(benchmark::State& state) {
  tonlark::platform::MemoryWaveOutput service;
  WaveOutput output(service);
  output.SampleRate = 48000;
  UniformSource random(1);
  FmsTx tx(output, random);
  for (auto _ : state) {
    tx.BuildFilterTables();
    benchmark::DoNotOptimize(tx.SwitchTable.data());
  }
}
BENCHMARK(BM_FmsFilterTables)->Unit(benchmark::kMicrosecond);

void BM_ZveiRampedSequence(benchmark::State& state) {
  tonlark::platform::MemoryWaveOutput service;
  WaveOutput output(service);
  output.SampleRate = 48000;
  UniformSource random(1);
  ZveiTx tx(output, random);
  // The tones come from the CCIR table here, despite the benchmark's name.
  tx.SelectedTable = tonlark::formats::kCcir;
  tx.SequenceDigits = {0, 1, 2, 3, 4};
  for (auto _ : state) {
    tx.SynthesizeSequenceRamped();
    benchmark::DoNotOptimize(output.SampleBuffer.data());
    state.PauseTiming();
    output.StopPlayback();
    service.Written.clear();
    service.Samples.clear();
    state.ResumeTiming();
  }
  ReportPerBlock(state, static_cast<double>(output.SampleBuffer.size()));
}
BENCHMARK(BM_ZveiRampedSequence)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
