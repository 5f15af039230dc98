/*
 * Runs the command-line tool on WAV files holding FMS telegrams and five-tone calls and compares
 * the text it prints. Recordings are built from synthesised noise, FSK and tones, or by the tool's
 * own encode command, then decoded through DecodeWithCli, which masks the clock time so that
 * results can be compared exactly. The last test needs no tool run: it calls RenderLine and
 * TextSink directly. Files live in a TempDir that each test declares before using any path from
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "apps/tonlark-cli/text_sink.h"
#include "formats/five_tone.h"
#include "tests/support/audio_test_files.h"
#include "tests/support/cli_runner.h"
#include "tests/support/fsk_signal.h"
#include "tests/support/tone_signal.h"

namespace tonlark::testing {
namespace {

// Place and vehicle are written in hex because their hex digits are what gets printed: 0x21 shows
// as 21 and 0x1A2B as 1A2B.
const formats::FmsStatusFields kFields{6, 9, 0x21, 0x1A2B, 5, 0, 0, 2};

// Noise, an FMS telegram with a text holding ESC, noise, a five-tone sequence, noise.
std::vector<double> Recording(const std::vector<std::pair<double, double>>& tones) {
  // The telegram comes before the tones, and the expected outputs rely on that order.
  std::vector<double> samples = Noise(300, 300.0, 1);
  std::vector<std::uint8_t> bits = FmsTransmissionBits(kFields, "Alarm\x1B[31m");
  bits.insert(bits.end(), 4, 1);
  Append(samples, FskSignal(bits));
  Append(samples, Noise(500, 300.0, 2));
  Append(samples, ToneSequence(tones));
  Append(samples, Noise(500, 300.0, 3));
  return samples;
}

// Returns an empty path when writing fails, so callers must check it before decoding. Samples are
// passed on unscaled, as a single channel at 11025 Hz.
std::string WriteWav(const TempDir& dir, const std::string& name,
                     const std::vector<double>& samples) {
  const std::string path = dir.File(name);
  const bool ok = WriteAudioFile(path, 11025, 1, static_cast<long>(samples.size()),
                                 [&](int, long n) { return samples[n]; });
  return ok ? path : std::string();
}

// Standard output of the built tonlark-cli, with the time of day of every line replaced
// by "T" once it has been checked to look like one.
std::string DecodeWithCli(const std::string& args) {
  const CliRun run = RunCli("decode " + args, {.env = "LC_ALL=C"});
  EXPECT_EQ(run.exitCode, 0) << args << ": " << run.err;
  std::istringstream lines(run.out);
  std::string shown;
  for (std::string line; std::getline(lines, line);) {
    // The length test comes first so that the indexed characters exist. "12:34:56\tZVEI: 12345"
    // passes, while a telegram's text line such as "10\tAlarm" has a tab at index 2 and stays as
    // it is.
    const bool timed = line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == '\t' &&
                       std::all_of(line.begin(), line.begin() + 8,
                                   [](char c) { return c == ':' || (c >= '0' && c <= '9'); });
    // Cutting at 8 drops the time but keeps the tab, giving "T\tZVEI: 12345". A line without a
    // valid time is kept whole, so it then fails the caller's comparison.
    shown += (timed ? "T" + line.substr(8) : line) + "\n";
  }
  return shown;
}

TEST(CliFmsFiveTone, DecodesBothWithControlCodesNamed) {
  TempDir dir;
  const std::vector<std::pair<double, double>> zvei = {
      {1060, 70}, {1160, 70}, {1270, 70}, {1400, 70}, {1530, 70}};
  // The tones come from the decoder's own table; its entries 0 to 4 are expected to read back as
  // 12345.
  const std::string ccirFile = [&] {
    std::vector<std::pair<double, double>> ccir;
    for (int k = 0; k < 5; ++k) ccir.push_back({formats::kToneTables[3].Entries[k].Frequency, 100});
    return WriteWav(dir, "ccir.wav", Recording(ccir));
  }();
  const std::string zveiFile = WriteWav(dir, "zvei.wav", Recording(zvei));
  ASSERT_FALSE(ccirFile.empty());
  ASSERT_FALSE(zveiFile.empty());

  const std::string fms =
      "T\tFeuerwehr\tNord-Westf\t21\t1A2B\t5\t0\tF>L\tIII\t\t\n"
      "10\tAlarm<ESC>[31m<EOT>\n";
  struct Case {
    std::string args;
    std::string expected;
  };
  // The same recording is decoded with both decoders and with one at a time, so a call must appear
  // only when its decoder is switched on.
  const Case cases[] = {
      {"--fms --zvei '" + zveiFile + "'", fms + "T\tZVEI: 12345\n"},
      {"--fms '" + zveiFile + "'", fms},
      {"--zvei --table zvei-wide '" + zveiFile + "'", "T\tZVEI wide: 12345\n"},
      {"--zvei --table ccir '" + ccirFile + "'", "T\tCCIR: 12345\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeWithCli(c.args), c.expected) << c.args;
  }
}

TEST(CliFmsFiveTone, FilesEndingRightAfterACallStillDecode) {
  // The encoders' files hold nothing after the call; the decoder must not need more.
  TempDir dir;
  const std::string fms = dir.File("fms.wav");
  const std::string zvei = dir.File("zvei.wav");
  struct Case {
    std::string encode;
    std::string decode;
    std::string expected;
  };
  // Both FMS cases write the same file, as do both tone cases, so each must be decoded before the
  // next is encoded.
  const Case cases[] = {
      {"fms --org 6 --state 9 --place 21 --vehicle 1A2B --status 5 --tki 2 -o '" + fms + "'",
       "--fms '" + fms + "'", "T\tFeuerwehr\tNord-Westf\t21\t1A2B\t5\t0\tF>L\tIII\t\t"},
      {"fms --org 1 --state 4 --place 07 --vehicle 0815 --status 2 --tki 1 --direction 1 "
       "--text 'Wache 3' -o '" +
           fms + "'",
       "--fms '" + fms + "'", "T\tPolizei\tBerlin\t07\t0815\t2\t0\tL>F\tII\t\t"},
      {"zvei --symbols 12345 -o '" + zvei + "'", "--zvei '" + zvei + "'", "T\tZVEI: 12345"},
      {"zvei --table ccir --symbols 0R9E5 -o '" + zvei + "'", "--zvei --table ccir '" + zvei + "'",
       "T\tCCIR: 0R9E5"},
  };
  for (const Case& c : cases) {
    const CliRun encoded = RunCli("encode " + c.encode);
    // Stops the test here, since a failed encode could leave the previous case's file to be
    // decoded instead.
    ASSERT_EQ(encoded.exitCode, 0) << c.encode << ": " << encoded.err;
    const std::string shown = DecodeWithCli(c.decode);
    // Only the first line is compared, so the "Wache 3" text on the line after the telegram is not
    // checked.
    EXPECT_EQ(shown.substr(0, shown.find('\n')), c.expected) << c.encode;
  }
}

TEST(CliFmsFiveTone, OneNanInAFloatFileSilencesNeitherReceiver) {
  // One NaN in the noise before the calls, in a float file as recording software writes it.
  TempDir dir;
  std::vector<double> samples =
      Recording({{1060, 70}, {1160, 70}, {1270, 70}, {1400, 70}, {1530, 70}});
  const std::string path = dir.File("float.wav");
  ASSERT_TRUE(WriteAudioFile(
      path, 11025, 1, static_cast<long>(samples.size()),
      [&](int, long n) {
        // Float files hold samples around -1 to 1, hence the division: 16384 becomes 0.5. Sample
        // 1000 lies about 91 ms into the recording.
        return n == 1000 ? std::numeric_limits<double>::quiet_NaN() : samples[n] / 32768.0;
      },
      SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::string expected =
      "T\tFeuerwehr\tNord-Westf\t21\t1A2B\t5\t0\tF>L\tIII\t\t\n"
      "10\tAlarm<ESC>[31m<EOT>\n"
      "T\tZVEI: 12345\n";
  for (const std::string receiver : {"exact", "sensitive"}) {
    EXPECT_EQ(DecodeWithCli("--fms --zvei --receiver " + receiver + " '" + path + "'"), expected)
        << receiver;
  }
}

TEST(CliTextSink, ControlCodesShowByNameExceptTabAndLineEnds) {
  struct Case {
    std::string line;
    std::string shown;
  };
  // The explicit length 5 keeps the leading NUL, which would otherwise end the string at once. The
  // last case turns single bytes into UTF-8: FC becomes C3 BC.
  const Case cases[] = {
      {"a\tb", "a\tb"},
      {std::string("\x00\x04\x1B\x1F\x7F", 5), "<NUL><EOT><ESC><US><DEL>"},
      {"x\ry\nz", "x<CR>y<LF>z"},
      {"gr\xFC\xDF", "gr\xC3\xBC\xC3\x9F"},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::RenderLine(c.line), c.shown);

  TempDir dir;
  const std::string path = dir.File("sink.txt");
  std::FILE* out = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(out, nullptr);
  {
    // The inner scope destroys the sink before its FILE is closed.
    cli::TextSink sink(out);
    // A line split between two writes right inside its CR LF, and a lone LF in a text.
    sink.Write("one\r");
    // The leading LF completes the CR of the previous write, ending "one". The LF after "tw" has
    // no CR before it, so it is text and shows as <LF>.
    sink.Write("\ntw\no\r\nthr");
    sink.Write("ee\r\n");
    sink.Finish();
  }
  std::fclose(out);
  // Each CR LF reaches the file as a plain LF.
  EXPECT_EQ(ReadAll(path), "one\ntw<LF>o\nthree\n");
}

}  // namespace
}  // namespace tonlark::testing
