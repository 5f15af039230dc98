// The send entry points of the five-tone and FMS encoders: what they refuse, that a refused
// or busy send changes nothing, and that a send does what the window's sequence does.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "encoders/fms/fms_sender.h"
#include "encoders/playback/output_level.h"
#include "encoders/playback/send.h"
#include "encoders/zvei/zvei_sender.h"
#include "platform/wave_output_memory.h"

namespace tonlark::encoders {
namespace {

TEST(OutputLevel, DoublesWithEveryPositionAndStaysInsideTheSlider) {
  const int expected[] = {256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
  for (int p = kMinLevelPosition; p <= kMaxLevelPosition; ++p) {
    EXPECT_EQ(OutputLevelForPosition(p), expected[p]) << "position " << p;
  }
  EXPECT_EQ(OutputLevelForPosition(kDefaultLevelPosition), 4096);
  EXPECT_EQ(OutputLevelForPosition(-3), 256);
  EXPECT_EQ(OutputLevelForPosition(31), 65536);
}

ZveiSendSettings ZveiNormal12345() {
  ZveiSendSettings settings;
  settings.Digits = {0, 1, 2, 3, 4};
  return settings;
}

FmsSendSettings WorkedTelegram() {
  FmsSendSettings settings;
  settings.Fields.Boskennung = 6;
  settings.Fields.Land = 9;
  settings.Fields.Ort = 0x21;
  settings.Fields.KFZ = 0x1A2B;
  settings.Fields.Status = 5;
  settings.Fields.TKI = 2;
  return settings;
}

class SendTest : public ::testing::Test {
 protected:
  platform::MemoryWaveOutput service_;
  WaveOutput output_{service_};
  UniformSource random_{5};
  ZveiTx zvei_{output_, random_};
  FmsTx fms_{output_, random_};

  // Everything a send could change, apart from the device.
  std::string EncoderState() const {
    std::string state = std::to_string(output_.SampleRate) + "|" +
                        std::to_string(zvei_.SelectedTable) + "|" +
                        std::to_string(zvei_.OutputLevel) + "|";
    for (int digit : zvei_.SequenceDigits) state += std::to_string(digit) + ",";
    state += "|" + fms_.TelegramText + "|" + std::to_string(fms_.FmsBitCount) + "|" +
             std::to_string(fms_.OutputLevel) + "|" + std::to_string(fms_.FilterCutoff) + "|" +
             std::to_string(fms_.FilterEnabled) + "|" + std::to_string(fms_.Fields.KFZ);
    return state;
  }
};

// A send while the device may still read SampleBuffer must neither reallocate nor rewrite
// it: neither through the entry point nor through the synthesis called directly.
TEST_F(SendTest, SendWhilePlayingLeavesTheBufferTheDeviceReads) {
  ZveiSendSettings longSequence = ZveiNormal12345();
  longSequence.SampleRate = 48000;
  longSequence.Table = formats::kCcir;
  longSequence.Ramped = true;
  longSequence.LevelPosition = 8;
  FmsSendSettings longTelegram = WorkedTelegram();
  longTelegram.SampleRate = 48000;
  longTelegram.Text = std::string(100, 'x');
  longTelegram.Fields.KFZ = 0x4711;
  FmsSendSettings filtered = WorkedTelegram();
  filtered.FilterEnabled = true;
  filtered.FilterCutoff = 3000.0;

  struct Case {
    const char* what;
    std::function<SendOutcome()> first;
    std::function<SendOutcome()> second;
    std::function<void()> synthesiseDirectly;
  };
  const Case cases[] = {
      {"five-tone", [&] { return SendZveiSequence(zvei_, ZveiNormal12345()); },
       [&] { return SendZveiSequence(zvei_, longSequence); },
       [&] { zvei_.SynthesizeSequenceRamped(); }},
      {"FMS plain", [&] { return SendFmsTelegram(fms_, WorkedTelegram()); },
       [&] { return SendFmsTelegram(fms_, longTelegram); }, [&] { fms_.SynthesizePlain(); }},
      {"FMS filtered", [&] { return SendFmsTelegram(fms_, filtered); },
       [&] { return SendFmsTelegram(fms_, longTelegram); }, [&] { fms_.SynthesizeFiltered(); }},
  };
  for (const Case& c : cases) {
    for (const WaveOutput::State busyState :
         {WaveOutput::State::kPlaying, WaveOutput::State::kPlayed}) {
      SCOPED_TRACE(std::string(c.what) + ", state " + std::to_string(static_cast<int>(busyState)));
      output_.StopPlayback();
      ASSERT_EQ(c.first().Status, SendStatus::kStarted);
      if (busyState == WaveOutput::State::kPlayed) service_.FinishAll();
      ASSERT_EQ(output_.CurrentState(), busyState);

      const std::int16_t* data = output_.SampleBuffer.data();
      const std::vector<std::int16_t> contents = output_.SampleBuffer;
      const std::string state = EncoderState();
      const int writes = service_.OpenCount;

      const SendOutcome outcome = c.second();
      EXPECT_EQ(outcome.Status, SendStatus::kBusy);
      EXPECT_TRUE(outcome.Message.empty());
      c.synthesiseDirectly();

      EXPECT_EQ(output_.SampleBuffer.data(), data);
      EXPECT_TRUE(output_.SampleBuffer == contents);
      EXPECT_EQ(EncoderState(), state);
      EXPECT_EQ(service_.OpenCount, writes);
      EXPECT_EQ(output_.CurrentState(), busyState);
    }
    // Once stopped, the same send goes through and replaces the signal.
    output_.StopPlayback();
    const std::size_t before = output_.SampleBuffer.size();
    ASSERT_EQ(c.second().Status, SendStatus::kStarted) << c.what;
    EXPECT_EQ(output_.SampleRate, 48000);
    EXPECT_GT(output_.SampleBuffer.size(), before) << c.what;
    output_.StopPlayback();
  }
}

struct ZveiCase {
  const char* what;
  std::function<void(ZveiSendSettings&)> change;
  const char* refusalMentions;  // nullptr: the send goes through
};

TEST_F(SendTest, FiveToneRefusesWhatLiesOutsideItsRanges) {
  const ZveiCase cases[] = {
      {"rate 999", [](ZveiSendSettings& s) { s.SampleRate = 999; }, "sample rate"},
      {"rate 1000", [](ZveiSendSettings& s) { s.SampleRate = 1000; }, nullptr},
      {"rate 384001", [](ZveiSendSettings& s) { s.SampleRate = 384001; }, "sample rate"},
      {"level -1", [](ZveiSendSettings& s) { s.LevelPosition = -1; }, "level"},
      {"level 0", [](ZveiSendSettings& s) { s.LevelPosition = 0; }, nullptr},
      {"level 8", [](ZveiSendSettings& s) { s.LevelPosition = 8; }, nullptr},
      {"level 9", [](ZveiSendSettings& s) { s.LevelPosition = 9; }, "level"},
      {"table -1", [](ZveiSendSettings& s) { s.Table = -1; }, "tone table"},
      {"table 3", [](ZveiSendSettings& s) { s.Table = formats::kCcir; }, nullptr},
      {"table 4", [](ZveiSendSettings& s) { s.Table = 4; }, "tone table"},
      {"filler 17", [](ZveiSendSettings& s) { s.Digits[4] = 17; }, nullptr},
      {"index 18", [](ZveiSendSettings& s) { s.Digits[2] = 18; }, "tone 3"},
      {"index -1", [](ZveiSendSettings& s) { s.Digits[0] = -1; }, "tone 1"},
  };
  for (const ZveiCase& c : cases) {
    SCOPED_TRACE(c.what);
    ZveiSendSettings settings = ZveiNormal12345();
    settings.SampleRate = 22050;  // differs from the output's, so a change would show
    c.change(settings);
    const std::string state = EncoderState();
    const int opened = service_.OpenCount;
    const SendOutcome outcome = SendZveiSequence(zvei_, settings);
    if (c.refusalMentions == nullptr) {
      EXPECT_EQ(outcome.Status, SendStatus::kStarted) << outcome.Message;
      EXPECT_EQ(output_.SampleRate, settings.SampleRate);
      EXPECT_EQ(output_.CurrentState(), WaveOutput::State::kPlaying);
      output_.StopPlayback();
      output_.SampleRate = kDefaultSampleRate;
      continue;
    }
    EXPECT_EQ(outcome.Status, SendStatus::kRefused);
    EXPECT_NE(outcome.Message.find(c.refusalMentions), std::string::npos) << outcome.Message;
    EXPECT_EQ(EncoderState(), state);
    EXPECT_EQ(service_.OpenCount, opened);
    EXPECT_EQ(output_.CurrentState(), WaveOutput::State::kIdle);
  }
}

struct FmsCase {
  const char* what;
  std::function<void(FmsSendSettings&)> change;
  const char* refusalMentions;  // nullptr: the send goes through
};

TEST_F(SendTest, FmsRefusesWhatLiesOutsideItsRanges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const FmsCase cases[] = {
      {"rate 999", [](FmsSendSettings& s) { s.SampleRate = 999; }, "sample rate"},
      {"level 9", [](FmsSendSettings& s) { s.LevelPosition = 9; }, "level"},
      {"highest fields",
       [](FmsSendSettings& s) {
         s.Fields = {{15, 15, 0xFF, 0xFFFF, 15, 1, 1, 3}, 0xFF};
       },
       nullptr},
      {"sync 256", [](FmsSendSettings& s) { s.Fields.Sync = 256; }, "sync"},
      {"organisation 16", [](FmsSendSettings& s) { s.Fields.Boskennung = 16; }, "organisation"},
      {"organisation -1", [](FmsSendSettings& s) { s.Fields.Boskennung = -1; }, "organisation"},
      {"state 16", [](FmsSendSettings& s) { s.Fields.Land = 16; }, "state"},
      {"place 256", [](FmsSendSettings& s) { s.Fields.Ort = 0x100; }, "place"},
      {"vehicle 65536", [](FmsSendSettings& s) { s.Fields.KFZ = 0x10000; }, "vehicle"},
      {"vehicle -1", [](FmsSendSettings& s) { s.Fields.KFZ = -1; }, "vehicle"},
      {"status 16", [](FmsSendSettings& s) { s.Fields.Status = 16; }, "status"},
      {"Baustufenkennung 2", [](FmsSendSettings& s) { s.Fields.Baustufenkennung = 2; },
       "Baustufenkennung"},
      {"direction 2", [](FmsSendSettings& s) { s.Fields.Richtung = 2; }, "direction"},
      {"direction -1", [](FmsSendSettings& s) { s.Fields.Richtung = -1; }, "direction"},
      {"TKI 4", [](FmsSendSettings& s) { s.Fields.TKI = 4; }, "TKI"},
      {"text of 100", [](FmsSendSettings& s) { s.Text = std::string(100, 'x'); }, nullptr},
      {"text of 101", [](FmsSendSettings& s) { s.Text = std::string(101, 'x'); }, "100"},
      {"cutoff 0", [](FmsSendSettings& s) { s.FilterCutoff = 0.0; }, nullptr},
      {"cutoff -1", [](FmsSendSettings& s) { s.FilterCutoff = -1.0; }, "cutoff"},
      {"cutoff NaN", [nan](FmsSendSettings& s) { s.FilterCutoff = nan; }, "cutoff"},
      {"cutoff infinite", [infinity](FmsSendSettings& s) { s.FilterCutoff = infinity; }, "cutoff"},
  };
  for (const FmsCase& c : cases) {
    SCOPED_TRACE(c.what);
    FmsSendSettings settings = WorkedTelegram();
    settings.SampleRate = 22050;  // differs from the output's, so a change would show
    settings.FilterEnabled = true;
    c.change(settings);
    const std::string state = EncoderState();
    const int opened = service_.OpenCount;
    const SendOutcome outcome = SendFmsTelegram(fms_, settings);
    if (c.refusalMentions == nullptr) {
      EXPECT_EQ(outcome.Status, SendStatus::kStarted) << outcome.Message;
      EXPECT_EQ(output_.SampleRate, settings.SampleRate);
      EXPECT_EQ(output_.CurrentState(), WaveOutput::State::kPlaying);
      output_.StopPlayback();
      output_.SampleRate = kDefaultSampleRate;
      continue;
    }
    EXPECT_EQ(outcome.Status, SendStatus::kRefused);
    EXPECT_NE(outcome.Message.find(c.refusalMentions), std::string::npos) << outcome.Message;
    EXPECT_EQ(EncoderState(), state);
    EXPECT_EQ(service_.OpenCount, opened);
    EXPECT_EQ(output_.CurrentState(), WaveOutput::State::kIdle);
  }
}

// The samples a device gets from `send` on a fresh output with a fixed dither seed.
std::vector<std::int16_t> Played(const std::function<void(WaveOutput&, UniformSource&)>& send) {
  platform::MemoryWaveOutput service;
  WaveOutput output(service);
  UniformSource random(31);
  send(output, random);
  EXPECT_EQ(output.CurrentState(), WaveOutput::State::kPlaying);
  return service.Samples;
}

TEST(SendEntryPoints, FiveToneSendDoesWhatTheWindowSequenceDoes) {
  ZveiSendSettings settings;
  settings.SampleRate = 44100;
  settings.LevelPosition = 6;
  settings.Ramped = true;
  settings.Table = formats::kZveiWide;
  settings.Digits = {9, 9, 3, 17, 0};
  const auto sent = Played([&](WaveOutput& output, UniformSource& random) {
    ZveiTx tx(output, random);
    ASSERT_EQ(SendZveiSequence(tx, settings).Status, SendStatus::kStarted);
    EXPECT_EQ(tx.UpdateSequenceText(), "0 0 4 - 1 ");
  });
  const auto byHand = Played([](WaveOutput& output, UniformSource& random) {
    output.SampleRate = 44100;
    ZveiTx tx(output, random);
    tx.SelectedTable = formats::kZveiWide;
    tx.SequenceDigits = {9, 9, 3, 17, 0};
    tx.OutputLevel = 16384.0;
    tx.SynthesizeSequenceRamped();
  });
  ASSERT_FALSE(byHand.empty());
  EXPECT_TRUE(sent == byHand);
}

TEST(SendEntryPoints, FmsSendDoesWhatTheWindowSequenceDoes) {
  FmsSendSettings settings = WorkedTelegram();
  settings.SampleRate = 22050;
  settings.LevelPosition = 5;
  settings.FilterEnabled = true;
  settings.FilterCutoff = 3500.0;
  settings.Fields.Richtung = 1;
  settings.Text = "Lagemeldung";
  const auto sent = Played([&](WaveOutput& output, UniformSource& random) {
    FmsTx tx(output, random);
    ASSERT_EQ(SendFmsTelegram(tx, settings).Status, SendStatus::kStarted);
  });
  const auto byHand = Played([&](WaveOutput& output, UniformSource& random) {
    output.SampleRate = 22050;
    FmsTx tx(output, random);
    tx.Fields = settings.Fields;
    tx.TelegramText = "Lagemeldung";
    tx.OutputLevel = 8192.0;
    tx.FilterEnabled = true;
    tx.FilterCutoff = 3500.0;
    tx.AssembleFmsTransmission();
    tx.SynthesizeFms();
  });
  ASSERT_FALSE(byHand.empty());
  EXPECT_TRUE(sent == byHand);
}

}  // namespace
}  // namespace tonlark::encoders
