#include "encoders/zvei/zvei_sender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/wave_output_memory.h"
#include "tests/support/tone_measure.h"

namespace tonlark::encoders {
namespace {

using testing::MeasureFrequency;
using testing::PeakAbs;

class ZveiTxTest : public ::testing::Test {
 protected:
  platform::MemoryWaveOutput service_;
  WaveOutput output_{service_};
  UniformSource random_{1234};
  ZveiTx tx_{output_, random_};

  // Sends and returns what the device was given.
  std::vector<std::int16_t> Send(int table, std::array<int, 5> digits, bool ramped = false) {
    output_.StopPlayback();
    tx_.SelectedTable = table;
    tx_.SequenceDigits = digits;
    if (ramped) {
      tx_.SynthesizeSequenceRamped();
    } else {
      tx_.SynthesizeSequence();
    }
    EXPECT_EQ(output_.CurrentState(), WaveOutput::State::kPlaying);
    return service_.Written.empty() ? std::vector<std::int16_t>{} : service_.Written.back();
  }

  // Frequencies of the five tones, measured over the middle of each tone.
  std::vector<double> ToneFrequencies(const std::vector<std::int16_t>& s, double toneMs) {
    const double rate = output_.SampleRate;
    const int tone = static_cast<int>(rate * toneMs / 1000.0);
    std::vector<double> result;
    for (int k = 0; k < 5; ++k) {
      result.push_back(MeasureFrequency(s, k * tone + tone / 10, (k + 1) * tone - tone / 10, rate));
    }
    return result;
  }
};

TEST_F(ZveiTxTest, BufferLengthFollowsRateDurationAndToneCount) {
  struct Case {
    int rate;
    int table;
    int length;
  };
  const Case cases[] = {{11025, formats::kZveiNormal, 4859},
                        {11025, formats::kCcir, 6513},
                        {48000, formats::kCcir, 25001},
                        {22050, formats::kZveiWide, 8718},
                        {44100, formats::kZveiNarrow, 16436}};
  for (const Case& c : cases) {
    output_.SampleRate = c.rate;
    EXPECT_EQ(Send(c.table, {0, 1, 2, 3, 4}).size(), static_cast<std::size_t>(c.length))
        << c.rate << " Hz, table " << c.table;
  }
}

TEST_F(ZveiTxTest, SendsTheFivePickedTonesFollowedBySilence) {
  const std::vector<std::int16_t> s = Send(formats::kZveiNormal, {0, 1, 2, 3, 4});
  ASSERT_EQ(s.size(), 4859u);
  const std::vector<double> expected = {1060, 1160, 1270, 1400, 1530};
  const std::vector<double> measured = ToneFrequencies(s, 70.0);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(measured[k], expected[k], 2.0) << "tone " << k;
  EXPECT_GT(PeakAbs(s, 3800, 3858), 3000);
  EXPECT_EQ(PeakAbs(s, 3859, 4859), 0);
  EXPECT_EQ(tx_.UpdateSequenceText(), "1 2 3 4 5 ");
}

TEST_F(ZveiTxTest, RepeatedSymbolsAlternateWithTheRepeatTone) {
  struct Case {
    int table;
    double toneMs;
    std::vector<double> tones;
  };
  const Case cases[] = {
      {formats::kZveiNormal, 70.0, {1530, 2600, 1530, 2600, 1530}},
      {formats::kCcir, 100.0, {1446, 2110, 1446, 2110, 1446}},
      {formats::kZveiNarrow, 70.0, {1530, 970, 1530, 970, 1530}},
  };
  for (const Case& c : cases) {
    const std::vector<std::int16_t> s = Send(c.table, {4, 4, 4, 4, 4});
    const std::vector<double> measured = ToneFrequencies(s, c.toneMs);
    for (int k = 0; k < 5; ++k) {
      EXPECT_NEAR(measured[k], c.tones[k], 2.0) << "table " << c.table << " tone " << k;
    }
    // The display shows the picks, not the substituted repeat tones.
    EXPECT_EQ(tx_.UpdateSequenceText(), "5 5 5 5 5 ");
  }
  EXPECT_EQ(Send(formats::kCcir, {4, 4, 4, 4, 4}).size(), 6513u);
}

TEST_F(ZveiTxTest, ShorterSequenceAfterLongerLeavesNoTrace) {
  Send(formats::kCcir, {7, 7, 7, 7, 7});
  const std::vector<std::int16_t> s = Send(formats::kZveiNormal, {0, 1, 2, 3, 4});
  ASSERT_EQ(s.size(), 4859u);
  EXPECT_EQ(PeakAbs(s, 3859, 4859), 0);
}

TEST_F(ZveiTxTest, PlainTonesJoinWithContinuousPhase) {
  const std::vector<std::int16_t> s = Send(formats::kZveiNormal, {0, 9, 0, 9, 0});
  // The largest step a 2400 Hz sine of amplitude 4096 can take between samples, plus dither.
  const double maxStep = 2.0 * std::numbers::pi * 2400.0 / 11025.0 * 4096.0 + 2.0;
  for (int i = 0; i + 1 < 3859; ++i) {
    ASSERT_LE(std::abs(s[i + 1] - s[i]), maxStep) << "at sample " << i;
  }
  EXPECT_GT(PeakAbs(s, 760, 780), 3500);  // full level across the first boundary
}

TEST_F(ZveiTxTest, RampedTonesRiseAndFallOverFiveMilliseconds) {
  struct Case {
    int table;
    double toneMs;
  };
  for (const Case c : {Case{formats::kZveiNormal, 70.0}, Case{formats::kCcir, 100.0}}) {
    output_.SampleRate = 44100;
    const std::vector<std::int16_t> s = Send(c.table, {0, 1, 2, 3, 4}, true);
    const double perMs = 44.1;
    EXPECT_LE(std::abs(s[0]), 1);
    for (int k = 0; k < 5; ++k) {
      const double start = k * c.toneMs * perMs;
      const double end = start + c.toneMs * perMs;
      // Near each edge the envelope is close to zero, in the middle it is at full level.
      EXPECT_LT(PeakAbs(s, static_cast<int>(start + 0.5 * perMs) - 1,
                        static_cast<int>(start + 0.5 * perMs)),
                4096 * 0.03)
          << "rise of tone " << k;
      EXPECT_LT(
          PeakAbs(s, static_cast<int>(end - 0.6 * perMs), static_cast<int>(end - 0.4 * perMs)),
          4096 * 0.04)
          << "fall of tone " << k;
      EXPECT_GT(
          PeakAbs(s, static_cast<int>(start + 5.5 * perMs), static_cast<int>(end - 5.5 * perMs)),
          4096 * 0.99)
          << "middle of tone " << k;
    }
  }
}

TEST_F(ZveiTxTest, LevelEightClipsMostOfEachCycle) {
  tx_.OutputLevel = OutputLevelForPosition(8);
  EXPECT_EQ(tx_.OutputLevel, 65536.0);
  const std::vector<std::int16_t> s = Send(formats::kZveiNormal, {0, 1, 2, 3, 4});
  int clipped = 0;
  for (int i = 0; i < 3859; ++i) clipped += (s[i] == 32767 || s[i] == -32768) ? 1 : 0;
  EXPECT_GT(clipped, 3859 / 2);
}

TEST_F(ZveiTxTest, SendWhilePlayingChangesNothing) {
  Send(formats::kZveiNormal, {0, 1, 2, 3, 4});
  tx_.SelectedTable = formats::kCcir;
  tx_.SynthesizeSequence();
  EXPECT_EQ(service_.OpenCount, 1);
  service_.FinishAll();
  output_.StopPlayback();
  tx_.SynthesizeSequence();
  EXPECT_EQ(service_.OpenCount, 2);
  EXPECT_EQ(service_.Written.back().size(), 6513u);
}

TEST_F(ZveiTxTest, RandomPicksStayInsideTheirRange) {
  struct Case {
    int table;
    bool digitsOnly;
    int limit;
  };
  for (const Case c : {Case{formats::kZveiNormal, true, 9}, Case{formats::kZveiNarrow, false, 14},
                       Case{formats::kZveiNormal, false, 17}}) {
    tx_.SelectedTable = c.table;
    int highest = 0;
    for (int round = 0; round < 400; ++round) {
      if (c.digitsOnly) {
        tx_.PickRandomDigits();
      } else {
        tx_.PickRandomSymbols();
      }
      for (int digit : tx_.SequenceDigits) {
        ASSERT_GE(digit, 0);
        ASSERT_LE(digit, c.limit);
        highest = std::max(highest, digit);
      }
    }
    EXPECT_EQ(highest, c.limit) << "every symbol up to the limit is reachable";
  }
}

TEST_F(ZveiTxTest, DisplayShowsEncoderNamesAndFillers) {
  tx_.SelectedTable = formats::kZveiNormal;
  tx_.SequenceDigits = {9, 10, 11, 12, 17};
  EXPECT_EQ(tx_.UpdateSequenceText(), "0 E A C P ");
  tx_.SelectedTable = formats::kZveiNarrow;
  tx_.SequenceDigits = {10, 14, 15, 16, 17};
  EXPECT_EQ(tx_.UpdateSequenceText(), "R C - - - ");
}

}  // namespace
}  // namespace tonlark::encoders
