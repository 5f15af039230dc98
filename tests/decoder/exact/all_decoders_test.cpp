// The three decoders of the engine side by side on one input.
#include <gtest/gtest.h>

#include "formats/pocsag_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/locale.h"
#include "decoder/session/engine.h"
#include "decoder/exact/pocsag.h"
#include "formats/control_names.h"
#include "tests/support/fsk_signal.h"
#include "tests/support/pocsag_signal.h"
#include "tests/support/tone_signal.h"

namespace tonlark::testing {
namespace {

using decoder::kBlockLength;

const std::string kPocsagCall =
    "1234567:\t3\tNumerisch:\t4-2[ 9]402\r\n\t\tAlphaNum:\tTest<EOT>\r\n";
const std::string kFmsLine = "12:34:56\tFeuerwehr\tNord-Westf\t21\t1A2B\t5\t0\tF>L\tIII\t\t\r\n";
const std::string kFiveToneLine = "12:34:56\tZVEI: 12345\r\n";

std::vector<double> PocsagAudio() {
  namespace sig = pocsag_signal;
  sig::NrzOptions options;
  options.Amplitude = 6000;
  return sig::NrzSamples(
      sig::TransmissionBits(sig::LayOutCalls({sig::AlphaCall(1234567, 3, "Test")})), options);
}

std::vector<double> FmsAudio() {
  std::vector<std::uint8_t> bits = FmsTransmissionBits({6, 9, 0x21, 0x1A2B, 5, 0, 0, 2});
  bits.insert(bits.end(), 4, 1);  // the carrier hangs on briefly
  return FskSignal(bits);
}

// `count` samples of receiver noise.
std::vector<double> NoiseSamples(std::size_t count, std::uint64_t seed) {
  std::vector<double> noise = Noise(1000.0 * (count + 1) / 11025.0, 300.0, seed);
  noise.resize(count);
  return noise;
}

// Noise before `signal`, as much as it takes for the signal to end on a block boundary.
std::vector<double> EndingOnBlockBoundary(const std::vector<double>& signal, std::uint64_t seed) {
  const std::size_t lead =
      2 * kBlockLength + (kBlockLength - signal.size() % kBlockLength) % kBlockLength;
  std::vector<double> samples = NoiseSamples(lead, seed);
  Append(samples, signal);
  return samples;
}

struct Engine {
  FixedClock clock{CivilTime{2026, 12, 15, 12, 34, 56}};
  decoder::DecoderEngine engine{clock, 77};

  Engine() { SetUserLocale(LocaleFacts::Neutral()); }

  void Switch(bool pocsag, bool fms, bool fiveTone) {
    engine.Block().PocsagEnabled = pocsag;
    engine.Block().FmsEnabled = fms;
    engine.Block().ZveiEnabled = fiveTone;
  }

  // The text the block at `start` adds (the rest of the block padded with silence).
  std::string FeedBlock(const std::vector<double>& samples, std::size_t start) {
    auto& block = engine.Block();
    block.BlockSamples.fill(0.0);
    std::copy_n(samples.begin() + start,
                std::min<std::size_t>(kBlockLength, samples.size() - start),
                block.BlockSamples.begin());
    engine.ProcessBlock();
    return engine.TakeText();
  }

  std::string Feed(const std::vector<double>& samples) {
    std::string text;
    for (std::size_t start = 0; start < samples.size(); start += kBlockLength) {
      text += FeedBlock(samples, start);
    }
    return text;
  }
};

TEST(AllDecoders, OneRecordingPrintsAllThreeInTimeOrder) {
  std::vector<double> samples = Noise(300, 300.0, 1);
  Append(samples, PocsagAudio());
  Append(samples, Noise(600, 300.0, 2));
  Append(samples, FmsAudio());
  Append(samples, Noise(600, 300.0, 3));
  Append(samples, ToneSequence({{1060, 70}, {1160, 70}, {1270, 70}, {1400, 70}, {1530, 70}}));
  Append(samples, Noise(600, 300.0, 4));

  Engine e;
  e.Switch(true, true, true);
  const std::string text = e.Feed(samples);
  const std::size_t pocsag = text.find(kPocsagCall);
  const std::size_t fms = text.find(kFmsLine);
  const std::size_t fiveTone = text.find(kFiveToneLine);
  ASSERT_NE(pocsag, std::string::npos) << text;
  ASSERT_NE(fms, std::string::npos) << text;
  ASSERT_NE(fiveTone, std::string::npos) << text;
  EXPECT_LT(pocsag, fms);
  EXPECT_LT(fms, fiveTone);
  EXPECT_EQ(text.find(kFmsLine, fms + 1), std::string::npos);
  EXPECT_EQ(text.find(kFiveToneLine, fiveTone + 1), std::string::npos);
}

TEST(AllDecoders, TextsOfOneBlockArriveInDecoderOrder) {
  // Each decoder is brought alone to the point where its next block completes a call; then
  // one block goes to all three at once.
  std::vector<double> pocsag = NoiseSamples(3 * kBlockLength, 5);
  Append(pocsag, PocsagAudio());
  Append(pocsag, NoiseSamples(6 * kBlockLength, 6));
  std::size_t callBlock = 0;
  {
    Engine dryRun;
    dryRun.Switch(true, false, false);
    while (callBlock < pocsag.size() && dryRun.FeedBlock(pocsag, callBlock).empty()) {
      callBlock += kBlockLength;
    }
    ASSERT_LT(callBlock, pocsag.size()) << "the POCSAG call never completed";
  }
  const std::vector<double> fms = EndingOnBlockBoundary(FmsAudio(), 7);
  std::vector<std::pair<double, double>> tones = {
      {1060, 70}, {1160, 70}, {1270, 70}, {1400, 70}, {1530, 300}};
  std::vector<double> fiveTone = EndingOnBlockBoundary(ToneSequence(tones), 8);

  Engine e;
  e.Switch(true, false, false);
  for (std::size_t start = 0; start < callBlock; start += kBlockLength) {
    ASSERT_EQ(e.FeedBlock(pocsag, start), "");
  }
  // The FMS decoder has the telegram but not yet the estimates after it; the fifth tone is
  // still sounding for the five-tone decoder.
  e.Switch(false, true, false);
  ASSERT_EQ(e.Feed(fms), "");
  e.Switch(false, false, true);
  ASSERT_EQ(e.Feed(fiveTone), "");

  e.Switch(true, true, true);
  const std::string text = e.FeedBlock(pocsag, callBlock);
  const std::size_t pocsagAt = text.find("1234567:");
  const std::size_t fmsAt = text.find(kFmsLine);
  const std::size_t fiveToneAt = text.find(kFiveToneLine);
  ASSERT_NE(pocsagAt, std::string::npos) << text;
  ASSERT_NE(fmsAt, std::string::npos) << text;
  ASSERT_NE(fiveToneAt, std::string::npos) << text;
  EXPECT_LT(pocsagAt, fmsAt);
  EXPECT_LT(fmsAt, fiveToneAt);
}

TEST(ControlCodeNames, TerminalAndPocsagReadingNameCodesAlike) {
  for (int code = 0; code < 128; ++code) {
    const char* name = formats::ControlCodeName(static_cast<unsigned char>(code));
    if (name != nullptr) {
      EXPECT_STREQ(formats::kPocsagCharNames[code], name) << code;
    }
  }
  EXPECT_STREQ(formats::ControlCodeName(4), "<EOT>");
  EXPECT_STREQ(formats::ControlCodeName(27), "<ESC>");
  EXPECT_EQ(formats::ControlCodeName('\t'), std::string("<HT>"));
  EXPECT_EQ(formats::ControlCodeName(' '), nullptr);
  EXPECT_EQ(formats::ControlCodeName(128), nullptr);
}

}  // namespace
}  // namespace tonlark::testing
