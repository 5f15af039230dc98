// decode as the field's pipelines use it: lines at the fixed positions alerting tools read,
// the character-set switch, dated and labelled events, and several receivers in one run.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sstream>
#include <string>
#include <vector>

#include "apps/tonlark-cli/decode_input.h"
#include "formats/fms_telegram.h"
#include "tests/support/audio_test_files.h"
#include "tests/support/cli_runner.h"
#include "tests/support/fsk_signal.h"
#include "tests/support/pocsag_signal.h"
#include "tests/support/tone_signal.h"

namespace tonlark::testing {
namespace {

namespace sig = tonlark::pocsag_signal;

// The null check matters because building a std::string from a null pointer is undefined; without
// the variable the path starts at the working directory.
std::string Demo() {
  const char* source = std::getenv("TONLARK_SOURCE_DIR");
  return std::string(source != nullptr ? source : ".") + "/samples/demo.wav";
}

// The newline that ends the output adds no empty element, but an empty line in the middle does and
// so counts as a line.
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Expects one JSON object per line. A line that does not parse becomes an empty object instead of
// being dropped, so events and lines keep the same count.
std::vector<QJsonObject> Events(const std::string& out) {
  std::vector<QJsonObject> events;
  for (const std::string& line : Lines(out)) {
    events.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
  }
  return events;
}

// A missing key or a value that is not a string gives an empty string.
std::string Text(const QJsonObject& o, const char* key) {
  return o.value(key).toString().toStdString();
}

// Reads the multimon lines the way the alerting tools do, and finds in them every call the
// JSON output reports: same address, function and text, same FMS fields, same five symbols
// once E is replaced by the symbol before it.
TEST(MultimonLines, EveryCallOfTheJsonOutputIsReadAtTheFixedPositions) {
  for (const char* table : {"zvei", "ccir"}) {
    // Both runs share these arguments, seed and clock included, since the loop below pairs their
    // results by order alone.
    const std::string args = "decode '" + Demo() + "' --clock file --seed 2 --table " + table;
    const CliRun multimon = RunCli(args + " --format multimon");
    const CliRun json = RunCli(args + " --format json");
    ASSERT_EQ(multimon.exitCode, 0) << multimon.err;
    std::vector<std::string> lines = Lines(multimon.out);
    // Counts the multimon lines already matched. An event takes the next line, except
    // pocsag_summary, which has no multimon counterpart.
    std::size_t used = 0;
    for (const QJsonObject& event : Events(json.out)) {
      const std::string kind = Text(event, "kind");
      if (kind == "pocsag_summary") continue;
      ASSERT_LT(used, lines.size()) << kind;
      const std::string& line = lines[used++];
      if (kind == "pocsag_call") {
        // The columns are counted for a four-digit rate: "POCSAG1200: Address: " is 21 characters,
        // the address takes 7, and "  Function: " another 12, which puts the function digit at 40.
        // With POCSAG512 all of this moves one to the left, to 20 and 39.
        const int shift = line.rfind("POCSAG512:", 0) == 0 ? -1 : 0;
        ASSERT_TRUE(line.rfind("POCSAG", 0) == 0) << line;
        EXPECT_EQ(std::stoi(line.substr(21 + shift, 7)), event.value("address").toInt()) << line;
        EXPECT_EQ(line[40 + shift] - '0', event.value("function").toInt()) << line;
        const std::string type = Text(event, "type");
        if (type == "alpha") {
          // "Alpha:   " and "Numeric: " are both 9 characters long, so the text starts 9 after the
          // match and runs to the end of the line.
          EXPECT_EQ(line.substr(line.find("Alpha:   ") + 9), Text(event, "alpha")) << line;
        } else if (type == "numeric") {
          EXPECT_EQ(line.substr(line.find("Numeric: ") + 9), Text(event, "numeric")) << line;
        } else {
          // A call without text ends one character after the function digit: index 40 gives a
          // length of 42, or 41 at 512 bit/s.
          EXPECT_EQ(line.size(), static_cast<std::size_t>(42 + shift)) << line;
        }
      } else if (kind == "fms_status") {
        ASSERT_TRUE(line.rfind("FMS: ", 0) == 0) << line;
        // The FMS fields are nested objects with a "number" inside. The line shows them in
        // hexadecimal, hence base 16 below: a vehicle printed as 1A2B is 6699 in the JSON output.
        const auto number = [&](const char* key) { return event.value(key).toObject().value("number").toInt(); };
        EXPECT_EQ(std::stoi(line.substr(19, 1), nullptr, 16), number("organisation"));
        EXPECT_EQ(std::stoi(line.substr(36, 1), nullptr, 16), number("state"));
        EXPECT_EQ(std::stoi(line.substr(61, 2), nullptr, 16), number("place"));
        EXPECT_EQ(std::stoi(line.substr(72, 4), nullptr, 16), number("vehicle"));
        EXPECT_EQ(std::stoi(line.substr(84, 1), nullptr, 16), number("status"));
        EXPECT_EQ(std::stoi(line.substr(101, 1), nullptr, 16), number("direction"));
        // The field is three columns wide, so a shorter text is filled up with blanks before the
        // comparison.
        EXPECT_EQ(line.substr(114, 3), (Text(event.value("tki").toObject(), "text") + "   ").substr(0, 3));
        EXPECT_TRUE(line.ends_with(event.value("redundancy_ok").toBool() ? ") CRC correct"
                                                                         : ") CRC incorrect"));
      } else if (kind == "fms_text") {
        EXPECT_EQ(line, "FMSTXT: " + Text(event, "text"));
      } else if (kind == "five_tone") {
        // The prefix follows the table named in the event, not the one asked for on the command
        // line.
        const std::string prefix = Text(event, "table") == "CCIR" ? "CCIR: " : "ZVEI1: ";
        ASSERT_TRUE(line.rfind(prefix, 0) == 0) << line;
        std::string symbols = line.substr(prefix.size());
        // Runs from left to right and in place, so a symbol already replaced can serve the next
        // one: 12E4E becomes 12244. It starts at 1 because the first symbol has none before it.
        for (std::size_t k = 1; k < symbols.size(); ++k) {
          if (symbols[k] == 'E') symbols[k] = symbols[k - 1];
        }
        std::string expected;
        for (const auto tone : event.value("tones").toArray()) {
          expected += Text(tone.toObject(), "symbol");
        }
        // The JSON output marks a repeated tone with R where multimon has E; after the same
        // replacement the two strings can be compared.
        for (std::size_t k = 1; k < expected.size(); ++k) {
          if (expected[k] == 'R') expected[k] = expected[k - 1];
        }
        EXPECT_EQ(symbols, expected);
      }
    }
    // Nothing else on standard output.
    EXPECT_EQ(used, lines.size()) << multimon.out;
  }
}

TEST(MultimonLines, CharsetLabelAndTimestamp) {
  TempDir dir;
  // The characters {, [ and ] are the ones whose reading depends on the character set: ä, Ä and Ü
  // by default, unchanged with --charset us.
  const CliRun encoded = RunCli("encode pocsag --call 1234567:alpha:3:'Stra{e [1]' --seed 1 -o " +
                                dir.File("call.wav"));
  ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
  const std::string args = "decode " + dir.File("call.wav") + " --pocsag --format multimon";
  EXPECT_EQ(RunCli(args).out,
            "POCSAG1200: Address: 1234567  Function: 3  Alpha:   Straäe Ä1Ü<EOT>\n");
  // The same recording is decoded again, so the switch acts on how the text is shown and not on
  // what was sent.
  EXPECT_EQ(RunCli(args + " --charset us").out,
            "POCSAG1200: Address: 1234567  Function: 3  Alpha:   Stra{e [1]<EOT>\n");
  // The first 57 characters end just after the address and its two blanks. TZ=UTC makes the
  // printed time agree with the --start given in UTC; the call is dated one second after it.
  EXPECT_EQ(RunCli(args + " --label Nord --timestamp --start 2026-12-15T10:00:00Z",
                   {.env = "TZ=UTC"})
                .out.substr(0, 57),
            "2026-12-15 10:00:01: Nord: POCSAG1200: Address: 1234567  ");
  // 11:00 at +01:00 is the same instant as 10:00 UTC, so "utc" must show 10:00:01 and "local"
  // 11:00:01. Berlin is at +01:00 in December. The prefixes stop at the point, which leaves the
  // fraction of the second open.
  const auto events = Events(RunCli("decode " + dir.File("call.wav") +
                                        " --pocsag --json --charset us --label Nord --start "
                                        "2026-12-15T11:00:00+01:00",
                                    {.env = "TZ=Europe/Berlin"})
                                 .out);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(Text(events[0], "label"), "Nord");
  EXPECT_EQ(Text(events[0], "alpha"), "Stra{e [1]<EOT>");
  EXPECT_EQ(Text(events[0], "alpha_raw"), "Stra{e [1]<EOT>");
  EXPECT_TRUE(Text(events[0], "utc").starts_with("2026-12-15T10:00:01.")) << Text(events[0], "utc");
  EXPECT_TRUE(Text(events[0], "utc").ends_with("Z"));
  EXPECT_TRUE(Text(events[0], "local").starts_with("2026-12-15T11:00:01."));
  EXPECT_TRUE(Text(events[0], "local").ends_with("+01:00"));
}

// A stereo file with other calls on each channel and a mono file: every call of each comes
// out, labelled, in time order.
TEST(SeveralInputs, StereoBothAndAMonoFileInOneRunComeOutLabelledInTimeOrder) {
  constexpr int kRate = 11025;
  // Left: a ZVEI sequence at about 1 s. Right: a POCSAG call at about 3 s.
  std::vector<double> left = Silence(1000);
  Append(left, ToneSequence({{1060, 70}, {1160, 70}, {1270, 70}, {1400, 70}, {1530, 70}}));
  std::vector<double> right = Silence(3000);
  sig::NrzOptions options;
  Append(right, sig::NrzSamples(sig::TransmissionBits(sig::LayOutCalls(
                                    {sig::AlphaCall(8000, 3, "Rechts")})),
                                options));
  // Taken before either channel is resized. Both must reach the same length, because the writer
  // below reads left and right with one frame index; the added kRate frames are one second of
  // silence at the end.
  const std::size_t frames = std::max(left.size(), right.size()) + kRate;
  left.resize(frames, 0.0);
  right.resize(frames, 0.0);
  // Mono: an FMS status at about 2 s.
  std::vector<double> mono = Silence(2000);
  // At 2 s this lies between the calls of the stereo file, so decoding one file after the other
  // would put it in the wrong place.
  Append(mono, FskSignal(FmsTransmissionBits({6, 9, 0x21, 0x1A2B, 5, 0, 0, 2}), kRate));
  Append(mono, Silence(1000));
  TempDir dir;
  ASSERT_TRUE(WriteAudioFile(dir.File("stereo.wav"), kRate, 2, static_cast<long>(frames),
                             [&](int c, long n) { return c == 0 ? left[n] : right[n]; }));
  ASSERT_TRUE(WriteAudioFile(dir.File("mono.wav"), kRate, 1, static_cast<long>(mono.size()),
                             [&](int, long n) { return mono[n]; }));

  // The label Wache gets /left and /right added because both channels are read. The mono file has
  // no label here and goes by its file name.
  const CliRun run = RunCli("decode --input " + dir.File("stereo.wav") + "@both=Wache --input " +
                            dir.File("mono.wav") + " --json --clock file --seed 4");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> order;
  double last = 0.0;
  for (const QJsonObject& event : Events(run.out)) {
    const std::string kind = Text(event, "kind");
    if (kind == "pocsag_summary") continue;
    order.push_back(Text(event, "label") + " " + kind);
    // Positions may be equal but must not go back, across both files and both channels.
    EXPECT_GE(event.value("position").toDouble(), last) << kind;
    last = event.value("position").toDouble();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Wache/left five_tone", "mono.wav fms_status",
                                             "Wache/right pocsag_call"}))
      << run.out;

  // The text lines carry the label too.
  const CliRun text = RunCli("decode --input " + dir.File("stereo.wav") + "@both=Wache --input " +
                             dir.File("mono.wav") + "=Nord --clock file --seed 4");
  EXPECT_NE(text.out.find("Wache/left: 00:00:01\tZVEI: 12345"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Nord: 00:00:02\tFeuerwehr"), std::string::npos) << text.out;
  // The address 8000 is filled up to seven digits. The call takes more than one text line, and the
  // label is repeated on the one with the AlphaNum text.
  EXPECT_NE(text.out.find("Wache/right: 0008000:\t3\tNumerisch:"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Wache/right: \t\tAlphaNum:\tRechts"), std::string::npos) << text.out;
}

// Without @ the channel is the right one, and without = the label is the file name without its
// folder, or the whole text for a device. In the refused rows the last three fields are fillers
// that are not compared.
TEST(SeveralInputs, InputsAreReadAndBadOnesRefused) {
  struct Case {
    const char* text;
    bool ok;
    cli::DecodeInput::Kind kind;
    cli::DecodeInput::Channels channel;
    const char* label;
  };
  using K = cli::DecodeInput::Kind;
  using C = cli::DecodeInput::Channels;
  const Case cases[] = {
      {"calls/nord.wav", true, K::kFile, C::kRight, "nord.wav"},
      {"nord.wav@left=Nord", true, K::kFile, C::kLeft, "Nord"},
      {"-=rtl", true, K::kStdin, C::kRight, "rtl"},
      {"device:2@both", true, K::kDevice, C::kBoth, "device:2"},
      {"device:USB Audio", true, K::kDevice, C::kRight, "device:USB Audio"},
      {"", false, K::kFile, C::kRight, ""},
      {"x.wav=", false, K::kFile, C::kRight, ""},
      {"x.wav@middle", false, K::kFile, C::kRight, ""},
  };
  for (const Case& c : cases) {
    cli::DecodeInput entry;
    std::string error;
    // An ASSERT, because the fields of entry are worth comparing only once the return value is the
    // expected one.
    ASSERT_EQ(cli::ParseDecodeInput(c.text, entry, error), c.ok) << c.text << ": " << error;
    if (!c.ok) continue;
    EXPECT_EQ(entry.Source, c.kind) << c.text;
    EXPECT_EQ(entry.Channel, c.channel) << c.text;
    EXPECT_EQ(entry.Label, c.label) << c.text;
  }
  // The refusal also has to reach the user through the tool itself, as status 2 and a message that
  // names the channel as the cause.
  const CliRun bad = RunCli("decode --input x.wav@middle");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("unknown channel"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace tonlark::testing
