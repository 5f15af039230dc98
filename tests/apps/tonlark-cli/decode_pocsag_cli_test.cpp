// tonlark-cli decode --pocsag on a recording, with and without the POCSAG logs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/audio_test_files.h"
#include "tests/support/cli_runner.h"
#include "tests/support/pocsag_signal.h"

namespace tonlark::testing {
namespace {

namespace fs = std::filesystem;
namespace sig = pocsag_signal;

// Runs `tonlark-cli decode` with `args` in the C locale.
// The exact receive chain, whose output these tests pin down to the character.
CliRun Decode(const std::string& args) {
  return RunCli("decode --receiver exact " + args, {.env = "LC_ALL=C"});
}

// A recording of a tone-only, a numeric and an alphanumeric call with German letters ('}'
// and '~' in the 7-bit code); by default flat NRZ at 1200 bit/s.
std::string WriteRecording(const TempDir& dir, sig::NrzOptions options, const std::string& name) {
  const auto positions =
      sig::LayOutCalls({sig::ToneCall(12345, 0), sig::NumericCall(12345, 0, "123"),
                        sig::AlphaCall(1234567, 3, "Gr}~e aus dem Testlabor")});
  options.LeadingSilence = 5000;
  options.TrailingSilence = 11025;
  const auto samples = sig::NrzSamples(sig::TransmissionBits(positions), options);
  const std::string path = dir.File(name);
  const bool ok = WriteAudioFile(path, 11025, 1, static_cast<long>(samples.size()),
                                 [&](int, long n) { return samples[n]; });
  return ok ? path : std::string();
}

std::string WriteRecording(const TempDir& dir, bool inverted) {
  sig::NrzOptions options;
  options.Inverted = inverted;
  return WriteRecording(dir, options, inverted ? "inverted.wav" : "upright.wav");
}

const char kCallLines[] =
    "0012345:\t0\tBeep \n"
    "0012345:\t0\tNumerisch:\t123  \n"
    "\t\tAlphaNum:\t!<ACK>\n"
    "1234567:\t3\tAlphaNum:\tGr\xC3\xBC\xC3\x9F"
    "e aus dem Testlabor<EOT><EOT>\n";

const std::regex kSummaryLine(
    "[0-9]{2}:[0-9]{2}:[0-9]{2} - [0-9]{2}:[0-9]{2}:[0-9]{2}\tidles: [0-9]+  syncs: 3  "
    "counts: [0-9]+  speed: 1(19[0-9]|20[0-9])\\.[0-9]{2}  fails: [0-9]+  crcerrors: 0\n\n");

TEST(PocsagCli, DecodesARecordingInEitherPolarity) {
  TempDir dir;
  for (const bool inverted : {false, true}) {
    const std::string file = WriteRecording(dir, inverted);
    ASSERT_FALSE(file.empty());
    const CliRun run = Decode("--pocsag '" + file + "'");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(run.out.starts_with(kCallLines)) << run.out;
    EXPECT_TRUE(std::regex_match(run.out.substr(sizeof kCallLines - 1), kSummaryLine)) << run.out;
  }
}

TEST(PocsagCli, LineCharacteristicChangesTheFilter) {
  // A noisy de-emphasised line output at 512 bit/s: the smoothing filter of the line output
  // decodes it whole, while the differentiating filter of the discriminator output lifts
  // the noise and loses calls.
  TempDir dir;
  sig::NrzOptions options;
  options.BitRate = 512;
  options.LowPassHz = 300;
  options.NoiseAmplitude = 1500;
  const std::string file = WriteRecording(dir, options, "line.wav");
  ASSERT_FALSE(file.empty());
  const CliRun line = Decode("--pocsag --characteristic line '" + file + "'");
  EXPECT_EQ(line.exitCode, 0) << line.err;
  EXPECT_TRUE(line.out.starts_with(kCallLines)) << line.out;
  const CliRun discriminator = Decode("--pocsag '" + file + "'");
  EXPECT_EQ(discriminator.exitCode, 0) << discriminator.err;
  EXPECT_FALSE(discriminator.out.starts_with(kCallLines)) << discriminator.out;
}

TEST(PocsagCli, LogDirectoryIsCreatedAndGetsBothLogs) {
  TempDir dir;
  const std::string file = WriteRecording(dir, false);
  ASSERT_FALSE(file.empty());
  const std::string logDir = dir.File("logs/pocsag");
  const CliRun run = Decode("--pocsag --log-dir '" + logDir + "' '" + file + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with(kCallLines)) << run.out;

  std::string messages, stream;
  const std::regex messagesName(
      "POCSAG-Decoder-Messages-Log \\d{4}_\\d\\d_\\d\\d \\d\\d-\\d\\d-\\d\\d\\.txt");
  const std::regex streamName(
      "POCSAG-Decoder-Stream-Log \\d{4}_\\d\\d_\\d\\d \\d\\d-\\d\\d-\\d\\d\\.txt");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(logDir)) {
    const std::string name = entry.path().filename().string();
    ++files;
    if (std::regex_match(name, messagesName)) messages = ReadAll(entry.path().string());
    if (std::regex_match(name, streamName)) stream = ReadAll(entry.path().string());
  }
  EXPECT_EQ(files, 2);
  const std::string time = "\\d\\d:\\d\\d:\\d\\d";
  const std::regex messagesLog(
      "POCSAG Decoder https://tonlark\\.example\\.org\r\n"
      "Starttime  \\d{4}-\\d\\d-\\d\\d " +
      time +
      "\r\n\r\n"
      "timebegin   timeend   address   function   CRCerrors   messagetype       message\r\n\r\n"
      " " +
      time + "  " + time +
      "   0012345          0           0   Beep              \r\n"
      " " +
      time + "  " + time +
      "   0012345          0           0   Num\\?\\|Alpha\\?       "
      "123                    !<ACK>\r\n"
      " " +
      time + "  " + time +
      "   1234567          3           0   AlphaNum          "
      "Gr\xC3\xBC\xC3\x9F"
      "e aus dem Testlabor<EOT><EOT>\r\n");
  EXPECT_TRUE(std::regex_match(messages, messagesLog)) << messages;
  const std::regex streamLog(
      "POCSAG Decoder https://tonlark\\.example\\.org\r\n"
      "Starttime  \\d{4}-\\d\\d-\\d\\d " +
      time +
      "\r\n\r\n"
      "timebegin   timeend     idles     syncs     speed    counts     fails   crcerrors\r\n\r\n"
      " " +
      time + "  " + time + " +\\d+ +3 +1(19\\d|20\\d)\\.\\d\\d +\\d+ +\\d+ +0\r\n");
  EXPECT_TRUE(std::regex_match(stream, streamLog)) << stream;
}

TEST(PocsagCli, UncreatableLogDirectoryIsOneErrorAndExitTwo) {
  TempDir dir;
  const std::string file = WriteRecording(dir, false);
  ASSERT_FALSE(file.empty());
  std::ofstream(dir.File("plain-file")) << "x";
  const CliRun run =
      Decode("--pocsag --log-dir '" + dir.File("plain-file/logs") + "' '" + file + "'");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("tonlark-cli: ")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

}  // namespace
}  // namespace tonlark::testing
