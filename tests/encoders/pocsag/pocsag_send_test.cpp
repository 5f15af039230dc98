#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "encoders/playback/waveoutput.h"
#include "encoders/pocsag/pocsag_sender.h"
#include "platform/wave_output_memory.h"

namespace tonlark::encoders {
namespace {

PocsagSendSettings TestnachrichtAt(double bitRate) {
  PocsagSendSettings settings;
  settings.BitRate = bitRate;
  settings.Calls = {{PocsagCallMode::kAlpha, 12345, 0, "Testnachricht"}};
  return settings;
}

class PocsagSendTest : public ::testing::Test {
 protected:
  LanguageTable language;
  PocsagSender sender{language, 7};
  platform::MemoryWaveOutput device;
  WaveOutput output{device};
};

TEST_F(PocsagSendTest, PlaysTheWholeStreamAndEnds) {
  PocsagSendSettings settings = TestnachrichtAt(2400.0);
  settings.SampleRate = 22050;
  settings.LevelPosition = 2;
  settings.CutoffFrequency = 20000.0;  // above half the rate: limited to it
  const SendOutcome outcome = SendTransmission(sender, output, settings);
  ASSERT_EQ(outcome.Status, SendStatus::kStarted);
  EXPECT_EQ(device.OpenedRate, 22050);
  EXPECT_EQ(output.SampleRate, 22050);
  EXPECT_EQ(sender.OutputLevel, 1024);
  EXPECT_EQ(sender.CutoffFrequency, 11025.0);
  EXPECT_EQ(sender.TxBitCount, 1144);
  device.FinishAll();
  EXPECT_EQ(output.CurrentState(), WaveOutput::State::kPlayed);
  // 1144 bits at 2400 bit/s and 22050 Hz, in whole blocks of 1024.
  const double played = 1144 * 22050.0 / 2400.0;
  EXPECT_EQ(device.Samples.size(), 1024 * static_cast<std::size_t>(played / 1024 + 1));
  int loud = 0;
  for (std::int16_t s : device.Samples) loud += std::abs(s) >= 1023;
  EXPECT_NEAR(loud, played, 1.0);
  output.StopPlayback();
}

TEST_F(PocsagSendTest, SendWhilePlayingChangesNothing) {
  ASSERT_EQ(SendTransmission(sender, output, TestnachrichtAt(1200.0)).Status, SendStatus::kStarted);
  const int bitsBefore = sender.TxBitCount;
  const int positionBefore = sender.TxBitPos;
  PocsagSendSettings other = TestnachrichtAt(512.0);
  other.Calls.push_back({PocsagCallMode::kTone, 8, 0, ""});
  other.PreambleLength = 100;
  other.SampleRate = 48000;
  EXPECT_EQ(SendTransmission(sender, output, other).Status, SendStatus::kBusy);
  EXPECT_EQ(output.SampleRate, kDefaultSampleRate);
  EXPECT_EQ(sender.SampleRate, kDefaultSampleRate);
  EXPECT_EQ(sender.TxBitCount, bitsBefore);
  EXPECT_EQ(sender.TxBitPos, positionBefore);
  EXPECT_EQ(sender.BitRate, 1200.0);
  EXPECT_EQ(device.OpenCount, 1);
  device.FinishAll();
  output.StopPlayback();
  EXPECT_EQ(SendTransmission(sender, output, other).Status, SendStatus::kStarted);
  EXPECT_EQ(sender.BitRate, 512.0);
  EXPECT_EQ(output.SampleRate, 48000);
  output.StopPlayback();
}

TEST_F(PocsagSendTest, RefusedSendsPlayNothing) {
  struct Case {
    const char* what;
    PocsagSendSettings settings;
  };
  PocsagSendSettings zeroRate = TestnachrichtAt(0.0);
  PocsagSendSettings negativeRate = TestnachrichtAt(-1200.0);
  PocsagSendSettings negativeCutoff = TestnachrichtAt(1200.0);
  negativeCutoff.CutoffFrequency = -1.0;
  PocsagSendSettings longText = TestnachrichtAt(1200.0);
  longText.Calls[0].Text = std::string(300, 'x');
  PocsagSendSettings tooManyBits = TestnachrichtAt(1200.0);
  tooManyBits.PreambleLength = 10000;
  tooManyBits.Calls.assign(5, {PocsagCallMode::kNumeric, 8, 0, std::string(400, '1')});
  for (const Case& c : {Case{"zero rate", zeroRate},
                        {"negative rate", negativeRate},
                        {"negative cutoff", negativeCutoff},
                        {"long text", longText},
                        {"too many bits", tooManyBits}}) {
    SCOPED_TRACE(c.what);
    const SendOutcome outcome = SendTransmission(sender, output, c.settings);
    EXPECT_EQ(outcome.Status, SendStatus::kRefused);
    EXPECT_FALSE(outcome.Message.empty());
    EXPECT_EQ(output.CurrentState(), WaveOutput::State::kIdle);
    EXPECT_EQ(device.OpenCount, 0);
  }
}

// The synthesis starts a bit where its phase, advanced by rate / sample rate per sample,
// wraps. From half the sample rate up (a whole multiple of it above all) the wrap may never
// show, and the transmission would never end; such rates, and ones that are not finite or
// below 1 bit/s, are refused. Every rate that is accepted ends after its bits.
TEST_F(PocsagSendTest, BitRatesWithoutBitBoundariesAreRefusedAcceptedOnesEnd) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    double rate;
    int sampleRate;
    bool accepted;
  };
  const Case cases[] = {
      {11025.0, 11025, false},      {48000.0, 48000, false},   {22050.0, 11025, false},
      {5512.5, 11025, false},       {1e308, 11025, false},     {1e-300, 11025, false},
      {0.999, 11025, false},        {kInfinity, 11025, false}, {-kInfinity, 11025, false},
      {std::nan(""), 11025, false}, {5512.0, 11025, true},     {1.0, 1000, true},
      {499.99, 1000, true},         {12000.0, 48000, true},    {1200.0, 384000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " bit/s at " + std::to_string(c.sampleRate) + " Hz");
    PocsagSendSettings settings = TestnachrichtAt(c.rate);
    settings.SampleRate = c.sampleRate;
    settings.PreambleLength = 0;
    const SendOutcome outcome = SendTransmission(sender, output, settings);
    if (!c.accepted) {
      EXPECT_EQ(outcome.Status, SendStatus::kRefused);
      EXPECT_NE(outcome.Message.find("bit rate"), std::string::npos) << outcome.Message;
      EXPECT_EQ(device.OpenCount, 0);
      continue;
    }
    ASSERT_EQ(outcome.Status, SendStatus::kStarted) << outcome.Message;
    output.StopPlayback();
    // The same stream from its start, block by block as the output asks for it.
    PocsagSender fresh(language, 7);
    ASSERT_EQ(fresh.BuildTransmission(0, settings.Calls), TxResult::kOk);
    fresh.BitRate = c.rate;
    fresh.SampleRate = c.sampleRate;
    const double samples = fresh.TxBitCount * c.sampleRate / c.rate;
    const int blocksNeeded = static_cast<int>(std::ceil(samples / kSynthesisBlockLength));
    std::array<double, kSynthesisBlockLength> block{};
    bool ended = false;
    int blocks = 0;
    while (!ended && blocks <= blocksNeeded) {
      ended = fresh.GenerateSamples(block);
      ++blocks;
    }
    EXPECT_TRUE(ended);
    EXPECT_NEAR(blocks, blocksNeeded, 1);
  }
  // A rate set on the sender directly, past the send: the stream ends at once, silent.
  PocsagSender direct(language, 7);
  ASSERT_EQ(direct.BuildTransmission(0, TestnachrichtAt(1200.0).Calls), TxResult::kOk);
  direct.BitRate = 11025.0;
  direct.SampleRate = 11025;
  std::array<double, kSynthesisBlockLength> block{};
  block.fill(1.0);
  EXPECT_TRUE(direct.GenerateSamples(block));
  EXPECT_EQ(std::count(block.begin(), block.end(), 0.0), kSynthesisBlockLength);
}

struct RangeCase {
  const char* what;
  void (*change)(PocsagSendSettings&);
  const char* refusalMentions;  // nullptr: the send goes through
};

TEST_F(PocsagSendTest, CallsAndOutputSettingsOutsideTheirRangesAreRefused) {
  const RangeCase cases[] = {
      {"highest address", [](PocsagSendSettings& s) { s.Calls[0].Address = 2097151; }, nullptr},
      {"address 2097152", [](PocsagSendSettings& s) { s.Calls[0].Address = 2097152; },
       "call 1: address"},
      {"address -1", [](PocsagSendSettings& s) { s.Calls[0].Address = -1; }, "call 1: address"},
      {"function 3", [](PocsagSendSettings& s) { s.Calls[0].Function = 3; }, nullptr},
      {"function 4",
       [](PocsagSendSettings& s) {
         s.Calls.push_back({PocsagCallMode::kNumeric, 9, 4, "1"});
       },
       "call 2: function"},
      {"function -1", [](PocsagSendSettings& s) { s.Calls[0].Function = -1; }, "function"},
      {"tone call without text",
       [](PocsagSendSettings& s) {
         s.Calls.push_back({PocsagCallMode::kTone, 9, 1, ""});
       },
       nullptr},
      {"tone call with text",
       [](PocsagSendSettings& s) {
         s.Calls.push_back({PocsagCallMode::kTone, 9, 1, "x"});
       },
       "call 2: a tone-only call"},
      {"five calls", [](PocsagSendSettings& s) { s.Calls.resize(5, s.Calls[0]); }, nullptr},
      {"six calls", [](PocsagSendSettings& s) { s.Calls.resize(6, s.Calls[0]); }, "at most 5"},
      {"level 8", [](PocsagSendSettings& s) { s.LevelPosition = 8; }, nullptr},
      {"level 9", [](PocsagSendSettings& s) { s.LevelPosition = 9; }, "level"},
      {"level -1", [](PocsagSendSettings& s) { s.LevelPosition = -1; }, "level"},
      {"rate 384000", [](PocsagSendSettings& s) { s.SampleRate = 384000; }, nullptr},
      {"rate 999", [](PocsagSendSettings& s) { s.SampleRate = 999; }, "sample rate"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    PocsagSendSettings settings = TestnachrichtAt(1200.0);
    settings.SampleRate = 22050;  // differs from the output's, so a change would show
    c.change(settings);
    const int opened = device.OpenCount;
    const SendOutcome outcome = SendTransmission(sender, output, settings);
    if (c.refusalMentions == nullptr) {
      EXPECT_EQ(outcome.Status, SendStatus::kStarted) << outcome.Message;
      EXPECT_EQ(output.SampleRate, settings.SampleRate);
      EXPECT_EQ(sender.OutputLevel, OutputLevelForPosition(settings.LevelPosition));
      output.StopPlayback();
      output.SampleRate = kDefaultSampleRate;
      continue;
    }
    EXPECT_EQ(outcome.Status, SendStatus::kRefused);
    EXPECT_NE(outcome.Message.find(c.refusalMentions), std::string::npos) << outcome.Message;
    EXPECT_EQ(output.SampleRate, kDefaultSampleRate);
    EXPECT_EQ(device.OpenCount, opened);
    EXPECT_EQ(output.CurrentState(), WaveOutput::State::kIdle);
  }
}

}  // namespace
}  // namespace tonlark::encoders
