#include <gtest/gtest.h>

#include "decoder/sinks/text_lines.h"

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "formats/five_tone.h"
#include "tests/support/decoder_rig.h"
#include "tests/support/tone_signal.h"

namespace tonlark::testing {
namespace {

using decoder::FiveToneDecoder;
using decoder::SelectToneTable;

// The frequencies of the given tone indices of a set, each lasting `ms`.
std::vector<std::pair<double, double>> Tones(int table, const std::vector<int>& indices,
                                             double ms) {
  std::vector<std::pair<double, double>> tones;
  for (int index : indices)
    tones.push_back({formats::kToneTables[table].Entries[index].Frequency, ms});
  return tones;
}

std::vector<double> Padded(const std::vector<std::pair<double, double>>& tones) {
  std::vector<double> samples = Silence(250);
  Append(samples, ToneSequence(tones));
  Append(samples, Silence(400));
  return samples;
}

std::string DecodeTones(const std::vector<std::pair<double, double>>& tones, int table = 0) {
  DecoderRig rig(false, true);
  SelectToneTable(rig.fiveTone, table);
  return rig.Run(Padded(tones));
}

std::string Line(const std::string& prefixAndSymbols) {
  return kRigTimeText + "\t" + prefixAndSymbols + "\r\n";
}

TEST(FiveToneDecoder, CleanZveiSequencePrintsOneLine) {
  DecoderRig rig(false, true);
  SelectToneTable(rig.fiveTone, formats::kZveiNormal);
  EXPECT_EQ(rig.Run(Padded(Tones(0, {0, 1, 2, 3, 4}, 70))), Line("ZVEI: 12345"));
  EXPECT_EQ(rig.block.DecoderStatus.Get(), "ZVEI ");
}

TEST(FiveToneDecoder, SequencesSeparatedByAGapPrintOneLineEach) {
  std::vector<std::pair<double, double>> tones = Tones(0, {0, 1, 2, 3, 4}, 70);
  tones.push_back({0, 100});
  const auto second = Tones(0, {5, 6, 7, 8, 9}, 70);
  tones.insert(tones.end(), second.begin(), second.end());
  EXPECT_EQ(DecodeTones(tones), Line("ZVEI: 12345") + Line("ZVEI: 67890"));
}

TEST(FiveToneSymbols, WholeHertzFirstMatchAndStrictTolerance) {
  struct Case {
    int table;
    std::array<double, 5> hertz;
    const char* symbols;
  };
  const Case cases[] = {
      // 1950 is exactly 2.5 % below 2000 and does not match; a tie rounds to even.
      {formats::kZveiNormal, {1950, 1950.5, 1951, 1875.4, 1875.6}, " fail: 1950  fail: 1950 87L"},
      // "7" comes before "L" in the table and wins where both fit.
      {formats::kZveiNormal, {1850, 1880, 2800, 2600, 885}, "7LGrRH"},
      {formats::kZveiNormal, {1033.5, 1032.5, 2336, 2337, 790}, "1 fail: 1032 P fail: 2337 C"},
      {formats::kCcir, {1860, 2400, 852, 851, 1906}, "9EA fail: 851 9"},
      {formats::kZveiNarrow, {864, 970, 946, 945, 2800}, "GRR fail: 945  fail: 2800 "},
      {formats::kZveiWide, {886, 970, 2800, 664, 663}, "DEGA fail: 663 "},
  };
  for (const Case& c : cases) {
    const decoder::FiveToneSequence sequence{
        c.table, decoder::NameTones(formats::kToneTables[c.table], c.hertz)};
    EXPECT_EQ(decoder::FiveToneSymbolText(sequence), c.symbols) << c.symbols;
  }
}

TEST(FiveToneDecoder, MeasuredTonesMapToSymbols) {
  struct Case {
    std::vector<double> hertz;
    const char* symbols;
  };
  const Case cases[] = {
      // Symbols 1 1 2 3 4 as sent, with the repeat tone: shown, not expanded.
      {{1060, 2600, 1160, 1270, 1400}, "1R234"},
      {{1850, 1060, 1880, 2600, 2800}, "71LRGr"},
      {{810, 885, 1750, 2135, 2280}, "CHUJP"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<double, double>> tones;
    for (double f : c.hertz) tones.push_back({f, 70});
    EXPECT_EQ(DecodeTones(tones), Line(std::string("ZVEI: ") + c.symbols)) << c.symbols;
  }
}

TEST(FiveToneDecoder, UnknownFrequencyIsShownAsMeasured) {
  const std::string text =
      DecodeTones({{1060, 70}, {1160, 70}, {3000, 70}, {1400, 70}, {1530, 70}});
  const std::string head = Line("ZVEI: 12 fail: ").substr(0, text.find("fail: ") + 6);
  ASSERT_EQ(text.substr(0, head.size()), head);
  const std::size_t numberEnd = text.find(' ', head.size());
  ASSERT_NE(numberEnd, std::string::npos);
  // The zero-crossing measurement reads a few hertz high at this frequency.
  EXPECT_NEAR(std::stoi(text.substr(head.size(), numberEnd - head.size())), 3000, 6);
  EXPECT_EQ(text.substr(numberEnd), " 45\r\n");
}

TEST(FiveToneDecoder, EachSetPrintsWithItsPrefixAndNames) {
  struct Case {
    int table;
    std::vector<int> indices;
    double ms;
    const char* line;
  };
  const Case cases[] = {
      {formats::kZveiNormal, {10, 11, 12, 13, 14}, 70, "ZVEI: RGrCHU"},
      {formats::kZveiWide, {12, 13, 14, 15, 16}, 70, "ZVEI wide: ABCDE"},
      {formats::kZveiWide, {10, 11, 0, 10, 9}, 70, "ZVEI wide: RG1R0"},
      {formats::kZveiNarrow, {12, 13, 14, 11, 10}, 70, "ZVEI narrow: ABCGR"},
      {formats::kCcir, {0, 1, 2, 3, 4}, 100, "CCIR: 12345"},
      {formats::kCcir, {12, 13, 14, 15, 16}, 100, "CCIR: ABCDE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeTones(Tones(c.table, c.indices, c.ms), c.table), Line(c.line)) << c.line;
  }
}

TEST(FiveToneDecoder, ToneLengthWindowFollowsTheSet) {
  // 70 ms tones are too short for CCIR; a 200 ms tone is too long for a ZVEI first tone.
  EXPECT_EQ(DecodeTones(Tones(3, {0, 1, 2, 3, 4}, 70), formats::kCcir), "");
  std::vector<std::pair<double, double>> tones = {{2200, 200}};
  const auto rest = Tones(0, {0, 1, 2, 3, 4}, 70);
  tones.insert(tones.end(), rest.begin(), rest.end());
  EXPECT_EQ(DecodeTones(tones), Line("ZVEI: 12345"));
}

TEST(FiveToneDecoder, FifthToneHasNoUpperBound) {
  std::vector<double> lengthsMs = {500, 3000};
  // Runs of about the step ring's length (2.3 s) must not read values the ring has reused.
  for (double ms = 2280; ms <= 2380; ms += 5) lengthsMs.push_back(ms);
  for (double ms : lengthsMs) {
    std::vector<std::pair<double, double>> tones = Tones(0, {0, 1, 2, 3}, 70);
    tones.push_back({1530, ms});
    EXPECT_EQ(DecodeTones(tones), Line("ZVEI: 12345")) << ms;
  }
}

TEST(FiveToneDecoder, SelectToneTableSetsTheLengthWindow) {
  decoder::SignalBlock block;
  FixedClock clock;
  const decoder::EventEmitter events(clock, block.SamplesThrough, block.SampleRate);
  FiveToneDecoder decoder(block, events, 1);
  struct Case {
    int index, min, max;
  };
  for (const Case c : {Case{3, 7, 15}, {0, 4, 10}, {1, 4, 10}, {3, 7, 15}, {2, 4, 10}}) {
    SelectToneTable(decoder, c.index);
    EXPECT_EQ(decoder.ToneTableIndex.load(), c.index);
    EXPECT_EQ(decoder.MinStableSteps.load(), c.min);
    EXPECT_EQ(decoder.MaxStableSteps.load(), c.max);
  }
}

TEST(FiveToneDecoder, SequenceCompletedMidBlockLeavesTheRestForTheNextCall) {
  // Ten tones without a gap: the fifth tone ends where the sixth begins, and the values
  // after it must still start the next sequence.
  DecoderRig rig(false, true);
  int linesSeen = 0;
  bool leftUnread = false;
  const auto afterBlock = [&](const std::string& fresh) {
    if (!fresh.empty() && linesSeen++ == 0) {
      const auto& st = rig.fiveTone.State;
      leftUnread = ((st.StepWrite - st.StepRead) & (decoder::kStepRingSize - 1)) > 1;
    }
  };
  EXPECT_EQ(rig.Run(Padded(Tones(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 70)), afterBlock),
            Line("ZVEI: 12345") + Line("ZVEI: 67890"));
  EXPECT_TRUE(leftUnread);
}

TEST(FiveToneDecoder, StatusShowsAsSoonAsOneToneIsCollected) {
  DecoderRig rig(false, true);
  rig.block.DecoderStatus.Set("other");
  EXPECT_EQ(rig.Run(Padded(Tones(0, {0, 1}, 70))), "");
  EXPECT_EQ(rig.block.DecoderStatus.Get(), "ZVEI ");
  EXPECT_EQ(rig.fiveTone.State.CollectedCount, 0);  // abandoned in the silence
}

TEST(FiveToneDecoder, UnknownTableIndexDropsTheSequenceOnly) {
  DecoderRig rig(false, true);
  rig.fiveTone.ToneTableIndex = 4;
  EXPECT_EQ(rig.Run(Padded(Tones(0, {0, 1, 2, 3, 4}, 70))), "");
  SelectToneTable(rig.fiveTone, formats::kZveiNormal);
  EXPECT_EQ(rig.Run(Padded(Tones(0, {5, 6, 7, 8, 9}, 70))), Line("ZVEI: 67890"));
}

TEST(FiveToneDecoder, TableMayChangeWhileTheCaptureThreadDecodes) {
  DecoderRig rig(false, true);
  const std::vector<double> samples = Padded(Tones(0, {0, 1, 2, 3, 4}, 70));
  std::atomic<bool> done{false};
  std::thread window([&] {
    for (int k = 0; !done; ++k) SelectToneTable(rig.fiveTone, k % 2 == 0 ? 3 : 1);
  });
  rig.Run(samples);
  done = true;
  window.join();
  SelectToneTable(rig.fiveTone, formats::kZveiNormal);
  EXPECT_EQ(rig.Run(samples), Line("ZVEI: 12345"));
}

TEST(FiveToneDecoder, NoiseAndSilenceProduceNothing) {
  DecoderRig rig(false, true);
  std::vector<double> samples = Silence(1000);
  Append(samples, Noise(2000, 3000.0, 5));
  EXPECT_EQ(rig.Run(samples), "");
  EXPECT_EQ(rig.fiveTone.State.CollectedCount, 0);
}

}  // namespace
}  // namespace tonlark::testing
