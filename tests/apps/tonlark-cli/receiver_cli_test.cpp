// tonlark-cli decode --receiver on a noisy recording.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/sensitive_rig.h"
#include "tests/support/audio_test_files.h"
#include "tests/support/cli_runner.h"
#include "tests/support/pocsag_signal.h"

namespace tonlark::testing {
namespace {

namespace ps = pocsag_signal;

// A call at 1200 bit/s 1 dB above white noise.
std::string WriteNoisyRecording(const TempDir& dir) {
  ps::NrzOptions options;
  options.Quantise = false;
  const auto bits =
      ps::TransmissionBits(ps::LayOutCalls({ps::AlphaCall(1234567, 3, "Einsatz Nord")}));
  const std::vector<double> samples = WithNoise(ps::NrzSamples(bits, options), 1.0, 29, 11025);
  const std::string path = dir.File("noisy.wav");
  const bool ok = WriteAudioFile(path, 11025, 1, static_cast<long>(samples.size()),
                                 [&](int, long n) { return samples[n]; });
  return ok ? path : std::string();
}

TEST(ReceiverCli, ChoosesTheReceiveChain) {
  TempDir dir;
  const std::string file = WriteNoisyRecording(dir);
  ASSERT_FALSE(file.empty());
  const std::string call = "1234567:\t3\tAlphaNum:\tEinsatz Nord<EOT><EOT>\n";
  // Without the option the chain is the sensitive one.
  for (const std::string& args :
       {std::string(" --pocsag --receiver sensitive"), std::string(" --pocsag")}) {
    const CliRun sensitive = RunCli("decode '" + file + "'" + args, {.env = "LC_ALL=C"});
    EXPECT_EQ(sensitive.exitCode, 0) << sensitive.err;
    EXPECT_NE(sensitive.out.find(call), std::string::npos) << sensitive.out;
    EXPECT_NE(sensitive.out.find("  corrected: "), std::string::npos) << sensitive.out;
  }
  // The exact chain loses this call in the noise.
  const CliRun exact =
      RunCli("decode '" + file + "' --pocsag --receiver exact", {.env = "LC_ALL=C"});
  EXPECT_EQ(exact.exitCode, 0) << exact.err;
  EXPECT_EQ(exact.out.find(call), std::string::npos) << exact.out;
  EXPECT_EQ(exact.out.find("corrected"), std::string::npos) << exact.out;
  const CliRun refused = RunCli("decode '" + file + "' --receiver fast", {.env = "LC_ALL=C"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_TRUE(refused.out.empty()) << refused.out;
}

// The demo holds a ZVEI and a CCIR sequence: listening for both sets at once shows each once,
// in its own set. The exact chain has one table and says so.
TEST(ReceiverCli, SeveralToneTablesAtOnce) {
  const std::string demo = std::string(std::getenv("TONLARK_SOURCE_DIR")) + "/samples/demo.wav";
  for (const char* tables : {"zvei,ccir", "ccir,zvei", "all"}) {
    const CliRun run = RunCli("decode '" + demo + "' --zvei --clock file --table " + tables);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "00:00:20\tZVEI: 12345\n00:00:22\tCCIR: 67890\n") << tables;
  }
  for (const char* args : {"--receiver exact --table zvei,ccir", "--table zvei,", "--table al"}) {
    const CliRun refused = RunCli("decode '" + demo + "' --zvei " + args);
    EXPECT_EQ(refused.exitCode, 2) << args;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_NE(refused.err.find("--table"), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty()) << refused.out;
  }
}

}  // namespace
}  // namespace tonlark::testing
