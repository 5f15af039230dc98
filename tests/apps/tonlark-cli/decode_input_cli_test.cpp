#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "apps/tonlark-cli/position_clock.h"
#include "apps/tonlark-cli/text_sink.h"
#include "tests/support/audio_test_files.h"
#include "tests/support/cli_runner.h"

namespace tonlark::cli {
namespace {

using testing::CliRun;
using testing::RunCli;
using testing::Sine;
using testing::TempDir;
using testing::WriteAudioFile;

// The input level of the first "--status" line, in dB of full scale.
double FirstLevel(const std::string& err) {
  // The meter field, not the POCSAG status text that starts with "level" too.
  const auto at = err.find("| level ");
  if (at == std::string::npos) return 1e9;
  std::string number = err.substr(at + 8, err.find(' ', at + 8) - at - 8);
  std::replace(number.begin(), number.end(), ',', '.');
  return std::stod(number);
}

TEST(CliDecode, BadInputGivesOneErrorLineAndExitTwo) {
  TempDir dir;
  const std::string text = dir.File("notes.wav");
  std::ofstream(text) << "plain text, no audio\n";
  struct Case {
    std::string args;
    std::string named;  // what the error line must mention
    std::string env = "";
  };
  const Case cases[] = {
      {"decode '" + dir.File("missing.wav") + "'", "missing.wav"},
      {"decode '" + text + "'", "notes.wav"},
      {"decode --table zvei-extra '" + text + "'", "--table"},
      {"decode --characteristic loud -", "--characteristic"},
      {"decode --rate 0 -", "--rate"},
      // The system's sound libraries keep some memory to the end of the process; that is
      // not ours to find in a sanitizer build.
      {"decode --device 9999", "9999", "ASAN_OPTIONS=detect_leaks=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun run = RunCli(c.args, {.stdinPath = "/dev/null", .env = c.env});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

TEST(CliDecode, FilesAndPipesReachTheDecoderWithTheRightChannel) {
  // Right channel at 10000 (-10.3 dBFS), left at 30000 (-0.8 dBFS): the meter tells which
  // one the decoder got.
  TempDir dir;
  const std::string stereo = dir.File("stereo48k.wav");
  ASSERT_TRUE(WriteAudioFile(stereo, 48000, 2, 48000, [](int channel, long n) {
    return channel == 1 ? Sine(10000, 1000, 48000, n) : Sine(30000, 300, 48000, n);
  }));
  const std::string mono = dir.File("mono8k.wav");
  ASSERT_TRUE(
      WriteAudioFile(mono, 8000, 1, 8000, [](int, long n) { return Sine(10000, 1000, 8000, n); }));
  const std::string raw = dir.File("pipe.raw");
  {
    std::ofstream out(raw, std::ios::binary);
    for (long n = 0; n < 22050; ++n) {
      const auto u =
          static_cast<std::uint16_t>(static_cast<std::int16_t>(Sine(10000, 700, 22050, n)));
      out.put(static_cast<char>(u & 0xFF)).put(static_cast<char>(u >> 8));
    }
  }
  struct Case {
    std::string args;
    std::string stdinPath;
    double levelDb;
  };
  const Case cases[] = {
      {"decode --status '" + stereo + "'", "/dev/null", -10.3},
      {"decode --status --channel left '" + stereo + "'", "/dev/null", -0.8},
      {"decode --status '" + mono + "'", "/dev/null", -10.3},
      {"decode --status -", raw, -10.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun run = RunCli(c.args, {.stdinPath = c.stdinPath});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NEAR(FirstLevel(run.err), c.levelDb, 0.3) << run.err;
  }
}

TEST(CliDecode, TruncatedFileExitsCleanly) {
  TempDir dir;
  const std::string path = dir.File("cut.wav");
  ASSERT_TRUE(
      WriteAudioFile(path, 44100, 2, 44100, [](int, long n) { return Sine(5000, 900, 44100, n); }));
  std::filesystem::resize_file(path, 44 + 4 * 20000 + 3);
  const CliRun run = RunCli("decode '" + path + "'", {.stdinPath = "/dev/null"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST(CliDevices, ListsInputsAndOutputsWithNumbersAndExitsCleanly) {
  const CliRun run =
      RunCli("devices", {.stdinPath = "/dev/null", .env = "ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto inputs = run.out.find("Input devices:\n");
  const auto outputs = run.out.find("Output devices:\n");
  ASSERT_NE(inputs, std::string::npos) << run.out;
  ASSERT_NE(outputs, std::string::npos) << run.out;
  EXPECT_LT(inputs, outputs);
  // Each section lists "  <number>: <name>" lines or says "(none)"; the probing chatter of
  // the sound libraries stays off the terminal.
  EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST(CliText, LinesArriveAsUtf8WithLineFeedsFlushedPerLine) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  TextSink sink(out);
  sink.Write("FMS\tStatus \xE4\r\nPOC");  // 0xE4 is a-umlaut in Windows-1252
  // A complete line is on its way before the rest of the text has arrived.
  std::fflush(out);
  EXPECT_EQ(std::ftell(out), static_cast<long>(std::string("FMS\tStatus \xC3\xA4\n").size()));
  sink.Write("SAG 1234\r\n\r\nlast");
  sink.Finish();
  std::rewind(out);
  std::string text(256, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  EXPECT_EQ(text, "FMS\tStatus \xC3\xA4\nPOCSAG 1234\n\nlast\n");
}

// The five bytes Windows-1252 leaves undefined stand for C1 codes, which a terminal may
// obey (0x9D is OSC): they are named like every other control code.
TEST(CliText, UndefinedCodePageBytesAreNamedNotSent) {
  EXPECT_EQ(RenderLine("a\x81\x8D\x8F\x90\x9D\x1B\tb\x80"),
            "a<HOP><RI><SS3><DCS><OSC><ESC>\tb\xE2\x82\xAC");
}

TEST(CliClock, FilePositionGivesTheTimeOfDay) {
  struct Case {
    long blocks;
    int hour, minute, second;
  };
  // 1024 / 11025 s per block; the time is where the block ends, in whole seconds.
  for (const Case c : {Case{0, 0, 0, 0}, Case{10, 0, 0, 0}, Case{11, 0, 0, 1}, Case{38760, 1, 0, 0},
                       Case{38759, 0, 59, 59}, Case{930251, 0, 0, 1}}) {
    StreamPositionClock clock(11025, 1024, CivilTime{2026, 3, 4, 17, 5, 9});
    for (long b = 0; b < c.blocks; ++b) clock.AdvanceBlock();
    const CivilTime t = clock.LocalNow();
    EXPECT_EQ(t.Hour, c.hour) << c.blocks;
    EXPECT_EQ(t.Minute, c.minute) << c.blocks;
    EXPECT_EQ(t.Second, c.second) << c.blocks;
    EXPECT_EQ(t.Day, 4);
  }
}

}  // namespace
}  // namespace tonlark::cli
