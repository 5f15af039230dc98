// `tonlark-cli encode zvei|fms` as a user runs it: refusals that leave nothing behind, and WAV
// files that hold exactly the samples the device would have been given.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "encoders/fms/fms_sender.h"
#include "encoders/zvei/zvei_sender.h"
#include "platform/wave_output_memory.h"
#include "tests/support/cli_runner.h"

namespace tonlark::encoders {
namespace {

using testing::CliRun;
using testing::RunCli;
using testing::TempDir;

class EncodeCliTest : public ::testing::Test {
 protected:
  CliRun Encode(const std::string& args) {
    return RunCli("encode " + args, {.workingDir = dir_.Path()});
  }

  std::vector<std::int16_t> ReadWav(const std::string& name, int* rate) const {
    SF_INFO info{};
    SNDFILE* file = sf_open(dir_.File(name).c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames));
    sf_read_short(file, samples.data(), info.frames);
    sf_close(file);
    *rate = info.channels == 1 ? info.samplerate : -1;
    return samples;
  }

  TempDir dir_;
};

const std::string kFms = "fms --org 6 --state 9 --place 21 --vehicle 1A2B --status 5 ";

TEST_F(EncodeCliTest, BadValuesGiveOneErrorLineExitTwoAndNoFile) {
  struct Case {
    std::string args;
    std::string mention;  // a word the error line must contain
  };
  const Case cases[] = {
      {"zvei --symbols 12X45 -o out.wav", "'X'"},
      {"zvei --symbols 1234 -o out.wav", "5 symbols"},
      {"zvei --table zvei-narrow --symbols 1234D -o out.wav", "ZVEI narrow"},
      {"zvei --table dtmf --symbols 12345 -o out.wav", "--table"},
      {"zvei --symbols 12345 --level 9 -o out.wav", "--level"},
      {"zvei --symbols 12345 --sample-rate 0 -o out.wav", "--sample-rate"},
      {"zvei --symbols 12345", "-o FILE.wav"},
      {"zvei --symbols 12345 -o out.wav --play", "--play"},
      {"fms --org 16 --state 9 --place 21 --vehicle 1A2B --status 5 -o out.wav", "--org"},
      {kFms + "--tki 4 -o out.wav", "--tki"},
      {"fms --org 6 --state 9 --place 1FF --vehicle 1A2B --status 5 -o out.wav", "--place"},
      {"fms --org 6 --state 9 --place 21 --vehicle 1A2B3 --status 5 -o out.wav", "--vehicle"},
      {"fms --org 6 --state 9 --place 2G --vehicle 1A2B --status 5 -o out.wav", "--place"},
      {kFms + "--text " + std::string(101, 'x') + " -o out.wav", "100"},
      {kFms + "--filter --cutoff -1 -o out.wav", "--cutoff"},
      {"zvei --symbols 12345 -o missing/out.wav", "missing/out.wav"},
  };
  for (const Case& c : cases) {
    const CliRun run = Encode(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.args;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << ": " << run.err;
    EXPECT_NE(run.err.find(c.mention), std::string::npos) << c.args << ": " << run.err;
    EXPECT_TRUE(dir_.Names().empty()) << c.args;
  }
}

// Synthesises with the same seed into memory, as a sound card would receive it.
std::vector<std::int16_t> InMemory(
    int rate, const std::function<void(WaveOutput&, UniformSource&)>& synthesise) {
  platform::MemoryWaveOutput service;
  WaveOutput output(service);
  output.SampleRate = rate;
  UniformSource random(77);
  synthesise(output, random);
  return service.Samples;
}

TEST_F(EncodeCliTest, ZveiFileHoldsExactlyTheDeviceSamples) {
  const CliRun run = Encode(
      "zvei --table ccir --symbols 5590a --ramped --level 6 --sample-rate 22050 "
      "--seed 77 -o call.wav");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  int rate = 0;
  const std::vector<std::int16_t> file = ReadWav("call.wav", &rate);
  EXPECT_EQ(rate, 22050);
  const std::vector<std::int16_t> expected = InMemory(22050, [](WaveOutput& out, UniformSource& r) {
    ZveiTx tx(out, r);
    tx.SelectedTable = formats::kCcir;
    tx.SequenceDigits = {4, 4, 8, 9, 12};
    tx.OutputLevel = 16384.0;
    tx.SynthesizeSequenceRamped();
  });
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(file, expected);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"call.wav"});
}

TEST_F(EncodeCliTest, FmsFileHoldsExactlyTheDeviceSamples) {
  // UTF-8 on the command line, Windows-1252 on air.
  const CliRun run = Encode(kFms +
                            "--tki 2 --direction 1 --text 'Grüße' --filter --cutoff 3000 "
                            "--sample-rate 44100 --seed 77 -o fms.wav");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  int rate = 0;
  const std::vector<std::int16_t> file = ReadWav("fms.wav", &rate);
  EXPECT_EQ(rate, 44100);
  const std::vector<std::int16_t> expected = InMemory(44100, [](WaveOutput& out, UniformSource& r) {
    FmsTx tx(out, r);
    tx.Fields.Boskennung = 6;
    tx.Fields.Land = 9;
    tx.Fields.Ort = 0x21;
    tx.Fields.KFZ = 0x1A2B;
    tx.Fields.Status = 5;
    tx.Fields.TKI = 2;
    tx.Fields.Richtung = 1;
    tx.TelegramText =
        "Gr\xFC\xDF"
        "e";
    tx.FilterEnabled = true;
    tx.FilterCutoff = 3000.0;
    tx.AssembleFmsTransmission();
    tx.SynthesizeFms();
  });
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(file, expected);
}

}  // namespace
}  // namespace tonlark::encoders
