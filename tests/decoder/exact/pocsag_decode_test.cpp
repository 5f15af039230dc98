// The POCSAG decoder on real audio: NRZ signals at several rates, both polarities and both
// input characteristics, compared byte for byte with the lines the decoder must show.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/pocsag_harness.h"
#include "tests/support/pocsag_signal.h"

namespace tonlark::decoder {
namespace {

namespace sig = pocsag_signal;
using testing::PocsagHarness;

struct Summary {
  bool found = false;
  std::string startTime, endTime;
  int idles = 0, syncs = 0, counts = 0, fails = 0, crcErrors = 0;
  double speed = 0;
};

// Splits the text at the first summary line: the call lines before it, the summary itself.
Summary ParseSummary(const std::string& text, std::string* callLines = nullptr) {
  static const std::regex kSummary(
      "([0-9:]+) - ([0-9:]+)\tidles: (\\d+)  syncs: (\\d+)  counts: (\\d+)  speed: ([0-9.]+)"
      "  fails: (\\d+)  crcerrors: (\\d+)\r\n\r\n");
  std::smatch match;
  Summary summary;
  if (!std::regex_search(text, match, kSummary)) return summary;
  summary.found = true;
  summary.startTime = match[1];
  summary.endTime = match[2];
  summary.idles = std::stoi(match[3]);
  summary.syncs = std::stoi(match[4]);
  summary.counts = std::stoi(match[5]);
  summary.speed = std::stod(match[6]);
  summary.fails = std::stoi(match[7]);
  summary.crcErrors = std::stoi(match[8]);
  if (callLines) *callLines = match.prefix();
  return summary;
}

int CountIdles(const std::vector<std::uint32_t>& positions) {
  int idles = 0;
  for (const auto word : positions) idles += word == formats::kPocsagIdle;
  return idles;
}

std::string LongText() {
  std::string text;
  while (text.size() < 284) text += "Pager 0123456789 ABCDEFGH abcdefgh. ";
  text.resize(284);  // 285 characters with the EOT: exactly 100 codewords
  return text;
}

std::vector<sig::Call> MixedCalls() {
  return {sig::ToneCall(12345, 0),
          sig::NumericCall(12345, 0, "123"),
          sig::AlphaCall(1234567, 3, "Test"),
          sig::AlphaCall(1000007, 1, "The quick brown fox jumps over the lazy "),
          sig::AlphaCall(4512, 0, "bcdefghijklmnop"),
          sig::AlphaCall(777777, 2, LongText())};
}

std::string MixedCallLines() {
  return std::string("0012345:\t0\tBeep \r\n") +
         "0012345:\t0\tNumerisch:\t123  \r\n\t\tAlphaNum:\t!<ACK>\r\n" +
         "1234567:\t3\tNumerisch:\t4-2[ 9]402\r\n\t\tAlphaNum:\tTest<EOT>\r\n" +
         "1000007:\t1\tAlphaNum:\tThe quick brown fox jumps over the lazy <EOT><EOT>\r\n" +
         "0004512:\t0\tAlphaNum:\tSkyper: 61 62 cdefghijklmno<ETX><ETX>\r\n" +
         "0777777:\t2\tAlphaNum:\t" + LongText() + "<EOT>\r\n";
}

struct Reception {
  double bitRate;
  bool inverted;
  int inputMode;     // 0 discriminator (flat NRZ), 1 line output (low-pass filtered NRZ)
  double noise = 0;  // uniform receiver noise over the whole recording, silence included
};

void PrintTo(const Reception& r, std::ostream* out) {
  *out << r.bitRate << " bit/s " << (r.inverted ? "inverted" : "upright") << " mode " << r.inputMode
       << " noise " << r.noise;
}

std::string Name(const ::testing::TestParamInfo<Reception>& info) {
  return std::to_string(static_cast<int>(info.param.bitRate)) +
         (info.param.inverted ? "Inverted" : "Upright") +
         (info.param.inputMode == 0 ? "Discriminator" : "LineOutput") +
         (info.param.noise > 0 ? "Noisy" : "");
}

sig::NrzOptions SignalFor(const Reception& r) {
  sig::NrzOptions options;
  options.BitRate = r.bitRate;
  options.Inverted = r.inverted;
  options.Amplitude = 6000;
  options.LeadingSilence = 3000;
  options.TrailingSilence = 4 * kBlockLength;
  options.NoiseAmplitude = r.noise;
  // The line output of a receiver is de-emphasised (6 dB per octave above about 300 Hz,
  // whatever the bit rate): its NRZ arrives integrated, with rounded edges and, after a run
  // of equal bits, a flat top.
  if (r.inputMode == 1) options.LowPassHz = 300;
  return options;
}

class ReceptionTest : public ::testing::TestWithParam<Reception> {};

TEST_P(ReceptionTest, MixedCallsDecodeExactly) {
  const Reception r = GetParam();
  const auto positions = sig::LayOutCalls(MixedCalls());
  PocsagHarness harness(r.inputMode);
  harness.Feed(sig::NrzSamples(sig::TransmissionBits(positions), SignalFor(r)));

  std::string callLines;
  const Summary summary = ParseSummary(harness.text, &callLines);
  ASSERT_TRUE(summary.found) << harness.text;
  EXPECT_EQ(callLines, MixedCallLines());
  EXPECT_EQ(summary.syncs, static_cast<int>(positions.size() / 16));
  EXPECT_EQ(summary.idles, CountIdles(positions));
  EXPECT_EQ(summary.crcErrors, 0);
  EXPECT_NEAR(summary.speed, r.bitRate, r.bitRate * 0.01);
  EXPECT_EQ(summary.startTime, "12:00:00");
  // Nothing after the summary line; the transmission is closed.
  EXPECT_EQ(harness.decoder.State.PocsagState, 0);
}

INSTANTIATE_TEST_SUITE_P(Discriminator, ReceptionTest,
                         ::testing::Values(Reception{512, false, 0}, Reception{512, true, 0},
                                           Reception{1200, false, 0}, Reception{1200, true, 0},
                                           Reception{2400, false, 0}, Reception{2400, true, 0}),
                         Name);

// A quarter of the signal's amplitude as noise, also before and after the transmission.
INSTANTIATE_TEST_SUITE_P(NoisyDiscriminator, ReceptionTest,
                         ::testing::Values(Reception{512, false, 0, 1500},
                                           Reception{1200, true, 0, 1500}),
                         Name);

INSTANTIATE_TEST_SUITE_P(LineOutput, ReceptionTest,
                         ::testing::Values(Reception{512, false, 1}, Reception{512, true, 1},
                                           Reception{1200, false, 1}, Reception{1200, true, 1}),
                         Name);

// Receiver noise of a tenth of the signal's amplitude on the line output.
INSTANTIATE_TEST_SUITE_P(NoisyLineOutput, ReceptionTest,
                         ::testing::Values(Reception{512, true, 1, 600},
                                           Reception{1200, false, 1, 600}),
                         Name);

// Decodes `positions` sent at 1200 bit/s through the discriminator path.
std::string Decode(const std::vector<std::uint32_t>& positions, int preamble = 600) {
  PocsagHarness harness(0);
  sig::NrzOptions options;
  options.LeadingSilence = 2000;
  options.TrailingSilence = 4 * kBlockLength;
  harness.Feed(sig::NrzSamples(sig::TransmissionBits(positions, preamble), options));
  return harness.text;
}

std::vector<std::uint32_t> Idles(int count) {
  return std::vector<std::uint32_t>(count, formats::kPocsagIdle);
}

TEST(BatchEdges, ThreeBatchesGiveThreeSyncsAndTheTrueSpeed) {
  const auto positions = Idles(48);
  std::string callLines;
  const Summary summary = ParseSummary(Decode(positions), &callLines);
  ASSERT_TRUE(summary.found);
  EXPECT_EQ(callLines, "");
  EXPECT_EQ(summary.syncs, 3);
  EXPECT_EQ(summary.idles, 48);
  EXPECT_NEAR(summary.speed, 1200.0, 12.0);
}

TEST(BatchEdges, AddressInTheSecondPositionOfItsFrame) {
  // 12345 belongs to frame 1: positions 2 and 3 give the same address.
  auto positions = Idles(16);
  positions[3] = sig::AddressWord(12345, 0);
  std::string callLines;
  ASSERT_TRUE(ParseSummary(Decode(positions), &callLines).found);
  EXPECT_EQ(callLines, "0012345:\t0\tBeep \r\n");
}

TEST(BatchEdges, ZeroWordEndsTheBatchAfterTheWordsBeforeIt) {
  auto positions = Idles(32);
  positions[2] = sig::AddressWord(12345, 0);
  positions[3] = sig::NumericWords("123")[0];
  positions[5] = 0;                             // ends the batch
  positions[6] = sig::AddressWord(555558, 1);   // never interpreted
  positions[16] = sig::AddressWord(555552, 2);  // next batch, found by a new sync search
  const std::string text = Decode(positions);
  EXPECT_NE(text.find("0012345:\t0\tNumerisch:\t123  \r\n\t\tAlphaNum:\t!<ACK>\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("0555558:"), std::string::npos) << text;
  EXPECT_NE(text.find("0555552:\t2\tBeep \r\n"), std::string::npos) << text;
}

TEST(BatchEdges, BatchCutByTheEndOfTheSignalIsInterpreted) {
  auto positions = Idles(16);
  // Second batch: address, idle, then the end of the signal.
  positions.push_back(sig::AddressWord(555552, 0));
  positions.push_back(formats::kPocsagIdle);
  positions.push_back(formats::kPocsagIdle);
  std::string callLines;
  const Summary summary = ParseSummary(Decode(positions), &callLines);
  ASSERT_TRUE(summary.found);
  EXPECT_EQ(callLines, "0555552:\t0\tBeep \r\n");
  EXPECT_EQ(summary.syncs, 2);
}

TEST(BatchEdges, CallCutOffAtTheEndLeavesOnlyItsAddressLine) {
  auto positions = Idles(2);
  positions.push_back(sig::AddressWord(12345, 0));
  const auto message = sig::AlphaWords(std::string(36, 'x'));  // 13 codewords: up to 15
  ASSERT_EQ(message.size(), 13u);
  positions.insert(positions.end(), message.begin(), message.end());
  std::string callLines;
  const Summary summary = ParseSummary(Decode(positions), &callLines);
  ASSERT_TRUE(summary.found);
  EXPECT_EQ(callLines, "0012345:\t0\t\r\n");
}

TEST(BatchEdges, CorruptedCodewordIsCountedAndUsedAsReceived) {
  auto positions = Idles(16);
  positions[2] = sig::AddressWord(12345, 0);
  positions[3] = sig::NumericWords("123")[0] ^ 0x100u;  // a check bit flipped
  PocsagHarness harness(0);
  sig::NrzOptions options;
  options.TrailingSilence = 4 * kBlockLength;
  auto audio = sig::NrzSamples(sig::TransmissionBits(positions), options);
  audio.resize(audio.size() - 4 * kBlockLength);  // up to the end of the batch
  harness.Feed(audio);
  harness.FeedSilence(4);
  // The failed check goes with the call to its log line.
  ASSERT_EQ(harness.Calls().size(), 1u);
  EXPECT_EQ(harness.Calls()[0].CheckFailures, 1);
  std::string callLines;
  const Summary summary = ParseSummary(harness.text, &callLines);
  ASSERT_TRUE(summary.found);
  EXPECT_EQ(callLines, "0012345:\t0\tNumerisch:\t123  \r\n\t\tAlphaNum:\t!<ACK>\r\n");
  EXPECT_EQ(summary.crcErrors, 1);
}

TEST(BatchEdges, LongTransmissionMeasuresItsSpeedWithoutOverflow) {
  // 200,000 bits: SampleRate times the bit count is far beyond 32 bits.
  const auto positions = Idles(16 * 368);  // 368 batches of 544 bits
  PocsagHarness harness(0);
  sig::NrzOptions options;
  options.BitRate = 2400;
  options.TrailingSilence = 4 * kBlockLength;
  const auto bits = sig::TransmissionBits(positions);
  ASSERT_GT(bits.size(), 200000u);
  harness.Feed(sig::NrzSamples(bits, options));
  const Summary summary = ParseSummary(harness.text);
  ASSERT_TRUE(summary.found);
  EXPECT_GT(summary.counts, 190000);
  EXPECT_NEAR(summary.speed, 2400.0, 24.0);
  EXPECT_EQ(summary.syncs, 368);
}

TEST(Status, DecoderStatusShowsTheCountersWhileCollecting) {
  PocsagHarness harness(0);
  sig::NrzOptions options;
  const auto bits = sig::TransmissionBits(Idles(64));
  auto audio = sig::NrzSamples(bits, options);
  audio.resize(audio.size() / 2);  // stop in the middle of the transmission
  harness.Feed(audio);
  ASSERT_EQ(harness.decoder.State.PocsagState == 3 || harness.decoder.State.PocsagState == 2, true);
  static const std::regex kStatus(
      "POCSAG\r\nidles\tsyncs\tfails\tcount\r\n(\\d+)\t(\\d+)\t(\\d+)\t(\\d+)");
  std::smatch match;
  const std::string status = harness.block.DecoderStatus.Get();
  ASSERT_TRUE(std::regex_match(status, match, kStatus)) << status;
  EXPECT_GT(std::stoi(match[1]), 0);
  EXPECT_GT(std::stoi(match[2]), 0);
  const std::string signal = harness.block.SignalStatus.Get();
  EXPECT_TRUE(signal.starts_with("level\tfreq\tspeed\r\n")) << signal;
}

TEST(Status, PolarityIsRememberedPerBatch) {
  for (const bool inverted : {false, true}) {
    PocsagHarness harness(0);
    sig::NrzOptions options;
    options.Inverted = inverted;
    auto audio = sig::NrzSamples(sig::TransmissionBits(Idles(32)), options);
    audio.resize(audio.size() * 3 / 4);  // stop inside the second batch
    harness.Feed(audio);
    EXPECT_EQ(harness.decoder.State.PocsagInverted, inverted);
    EXPECT_EQ(harness.decoder.State.PocsagState, 3);
    EXPECT_EQ(harness.decoder.Protocol().Syncs(), 1);
  }
}

}  // namespace
}  // namespace tonlark::decoder
