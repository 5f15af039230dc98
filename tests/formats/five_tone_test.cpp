#include <gtest/gtest.h>

#include <string>

#include "formats/five_tone.h"

namespace tonlark::formats {
namespace {

TEST(FiveTone, RepeatToneRuleComparesWithTheIndexSent) {
  using Seq = std::array<int, 5>;
  EXPECT_EQ(ApplyRepeatToneRule(Seq{4, 4, 4, 4, 4}), (Seq{4, 10, 4, 10, 4}));
  EXPECT_EQ(ApplyRepeatToneRule(Seq{10, 10, 1, 2, 3}), (Seq{10, 10, 1, 2, 3}));
  EXPECT_EQ(ApplyRepeatToneRule(Seq{1, 1, 1, 2, 3}), (Seq{1, 10, 1, 2, 3}));
  EXPECT_EQ(ApplyRepeatToneRule(Seq{0, 0, 1, 2, 3}), (Seq{0, 10, 1, 2, 3}));
}

TEST(FiveTone, SetsAndTheirNames) {
  const int counts[] = {18, 17, 15, 17};
  const int durations[] = {70, 70, 70, 100};
  for (int t = 0; t < kToneTableCount; ++t) {
    const ToneTable& table = kToneTables[t];
    EXPECT_EQ(table.SymbolCount, counts[t]);
    EXPECT_EQ(table.ToneDurationMs, durations[t]);
    EXPECT_EQ(table.TonesPerSequence, 5);
    for (int i = table.SymbolCount; i < kToneTableSize; ++i) {
      EXPECT_EQ(table.Entries[i].Frequency, kFillerFrequency);
      EXPECT_STREQ(table.Entries[i].EncoderName, "-");
    }
    for (int i = 0; i < table.SymbolCount; ++i) EXPECT_STRNE(table.Entries[i].DecoderName, "-");
  }
  const ToneTable& zvei = kToneTables[kZveiNormal];
  EXPECT_STREQ(zvei.Entries[10].EncoderName, "E");
  EXPECT_STREQ(zvei.Entries[10].DecoderName, "R");
  EXPECT_STREQ(zvei.Entries[11].EncoderName, "A");
  EXPECT_STREQ(zvei.Entries[11].DecoderName, "Gr");
  EXPECT_EQ(zvei.Entries[9].Frequency, 2400);
  EXPECT_STREQ(zvei.Entries[9].DecoderName, "0");
  EXPECT_EQ(kToneTables[kZveiNarrow].Entries[RepeatToneIndex].Frequency, 970);
  EXPECT_EQ(kToneTables[kCcir].Entries[RepeatToneIndex].Frequency, 2110);
  EXPECT_EQ(kToneTables[kCcir].Entries[16].Frequency, 2400);
  EXPECT_STREQ(kToneTables[kCcir].ComboText, "CCIR");
}

}  // namespace
}  // namespace tonlark::formats
