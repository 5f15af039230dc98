#include "decoder/session/graphic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tonlark::decoder {
namespace {

using Samples = std::array<double, kBlockLength>;

Samples Sine(double frequency, double amplitude, double offset, double phase = -0.3) {
  Samples block{};
  for (int i = 0; i < kBlockLength; ++i) {
    block[i] =
        offset + amplitude * std::sin(2 * std::numbers::pi * frequency * i / 11025.0 + phase);
  }
  return block;
}

int FirstRisingCrossing(const Samples& block, double level) {
  for (int i = 1; i < kBlockLength; ++i) {
    if (block[i] - level > 0 && block[i - 1] - level < 0) return i;
  }
  return -1;
}

TEST(MeterPositionTest, TenLog10OfTheLevelAgainstFullScale) {
  struct Case {
    double level;
    int position;
  };
  for (const Case c : {Case{32768, 0}, Case{16384, -3}, Case{3276.8, -10}, Case{47.0, -28},
                       Case{46.0, -29}, Case{1.0, -45}, Case{40000, 1}}) {
    EXPECT_EQ(MeterPosition(c.level), c.position) << c.level;
  }
}

TEST(ReadMetersTest, FloorsTheTrackersAndJoinsTheStatusTexts) {
  DisplaySnapshot display;
  display.InputPeakLevel = 0.0;
  display.InputDcOffset = 0.25;  // a DC offset below 1
  display.ClipHold = 1.0;
  const std::string signal = "level 0";
  std::copy(signal.begin(), signal.end(), display.SignalStatus.begin());
  display.SignalStatusLength = signal.size();
  const MeterReadings readings = ReadMeters(display);
  EXPECT_EQ(display.InputPeakLevel, 1.0);
  EXPECT_EQ(display.InputDcOffset, 1.0);
  EXPECT_EQ(readings.LevelPosition, -45);
  EXPECT_EQ(readings.DcPosition, -45);
  EXPECT_FALSE(readings.Clipping);  // only above 1.0
  EXPECT_EQ(readings.StatusText, "level 0\r\n");
  display.ClipHold = 1.5;
  EXPECT_TRUE(ReadMeters(display).Clipping);
}

TEST(DrawScopeTest, SilenceFreeRunsAFlatLineThroughTheMiddle) {
  ScopeState scope;
  const Samples silence{};
  DrawScope(scope, silence, 0.0, 1.0);
  EXPECT_EQ(scope.ScopeActive, 0);  // a whole sweep fits the block
  EXPECT_EQ(scope.ScopeReadPos, kScopePoints);
  EXPECT_EQ(scope.ScopeAmplitude, 40.0);
  for (int k = 0; k < kScopePoints; ++k) {
    EXPECT_EQ(scope.ScopePoints[k].X, k);
    EXPECT_EQ(scope.ScopePoints[k].Y, 35);
  }
}

TEST(DrawScopeTest, FullScaleSineTriggersOnTheFirstRisingCrossing) {
  ScopeState scope;
  const Samples sine = Sine(1000.0, 32767.0, 0.0);
  const int start = FirstRisingCrossing(sine, 0.0);
  ASSERT_GT(start, 0);
  DrawScope(scope, sine, 0.0, 32767.0);
  EXPECT_EQ(scope.ScopeReadPos, start + kScopePoints);
  EXPECT_EQ(scope.ScopeActive, 0);
  // 151 samples of 1 kHz are about 13.7 cycles: 13 or 14 rising passes through the centre.
  int rising = 0;
  for (int k = 1; k < kScopePoints; ++k) {
    rising += scope.ScopePoints[k - 1].Y >= 35 && scope.ScopePoints[k].Y < 35;
  }
  EXPECT_GE(rising, 13);
  EXPECT_LE(rising, 14);
  int top = 70, bottom = 0;
  for (const ScopePoint& p : scope.ScopePoints) {
    top = std::min(top, p.Y);
    bottom = std::max(bottom, p.Y);
  }
  EXPECT_EQ(top, 5);
  EXPECT_GE(bottom, 64);
}

TEST(DrawScopeTest, LargeDcOffsetKeepsTheTraceCentred) {
  ScopeState scope;
  const double dc = 12000.0;
  const Samples sine = Sine(700.0, 3000.0, dc);
  DrawScope(scope, sine, dc, 3000.0);
  EXPECT_EQ(scope.ScopeReadPos, FirstRisingCrossing(sine, dc) + kScopePoints);
  double sum = 0;
  for (const ScopePoint& p : scope.ScopePoints) sum += p.Y;
  EXPECT_NEAR(sum / kScopePoints, 35.0, 3.0);
}

TEST(DrawScopeTest, SweepNearTheBlockEndContinuesFromTheNextBlocksStart) {
  ScopeState scope;
  Samples late{};
  late.fill(-100.0);
  for (int i = 1000; i < kBlockLength; ++i) late[i] = 100.0;  // the only crossing, at 1000
  DrawScope(scope, late, 0.0, 100.0);
  EXPECT_EQ(scope.ScopeActive, 1);
  EXPECT_EQ(scope.ScopePointCount, kBlockLength - 1000);
  EXPECT_EQ(scope.ScopeReadPos, 0);

  Samples next{};
  next.fill(-100.0);
  DrawScope(scope, next, 0.0, 100.0);
  EXPECT_EQ(scope.ScopeActive, 0);
  EXPECT_EQ(scope.ScopeReadPos, kScopePoints - (kBlockLength - 1000));
  EXPECT_LT(scope.ScopePoints[0].Y, 35);
  EXPECT_GT(scope.ScopePoints[kScopePoints - 1].Y, 35);
}

TEST(DrawScopeTest, StrongSignalWithoutCrossingLeavesTheOldTrace) {
  ScopeState scope;
  DrawScope(scope, Sine(1000.0, 20000.0, 0.0), 0.0, 20000.0);
  const auto before = scope.ScopePoints;
  Samples flat{};
  flat.fill(5000.0);
  DrawScope(scope, flat, 0.0, 5000.0);
  EXPECT_EQ(scope.ScopeActive, 0);
  for (int k = 0; k < kScopePoints; ++k) EXPECT_EQ(scope.ScopePoints[k].Y, before[k].Y);
}

}  // namespace
}  // namespace tonlark::decoder
