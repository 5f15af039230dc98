#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoders/common/waveoutput.h"
#include "encoders/pocsag_tx/pocsend.h"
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
  output.SampleRate = 22050;
  PocsagSendSettings settings = TestnachrichtAt(2400.0);
  settings.LevelPosition = 2;
  settings.CutoffFrequency = 20000.0;  // above half the rate: limited to it
  const SendOutcome outcome = SendTransmission(sender, output, settings);
  ASSERT_EQ(outcome.Status, SendStatus::kStarted);
  EXPECT_EQ(device.OpenedRate, 22050);
  EXPECT_EQ(sender.OutputLevel, 1024);
  EXPECT_EQ(sender.CutoffFrequency, 11025.0);
  EXPECT_EQ(sender.TxBitCount, 1144);
  device.FinishAll();
  EXPECT_EQ(output.PlaybackState.load(), 4);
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
  EXPECT_EQ(SendTransmission(sender, output, other).Status, SendStatus::kBusy);
  EXPECT_EQ(sender.TxBitCount, bitsBefore);
  EXPECT_EQ(sender.TxBitPos, positionBefore);
  EXPECT_EQ(sender.BitRate, 1200.0);
  EXPECT_EQ(device.OpenCount, 1);
  device.FinishAll();
  output.StopPlayback();
  EXPECT_EQ(SendTransmission(sender, output, other).Status, SendStatus::kStarted);
  EXPECT_EQ(sender.BitRate, 512.0);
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
    EXPECT_EQ(output.PlaybackState.load(), 0);
    EXPECT_EQ(device.OpenCount, 0);
  }
}

}  // namespace
}  // namespace tonlark::encoders
