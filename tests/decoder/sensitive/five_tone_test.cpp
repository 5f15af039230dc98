#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "decoder/sensitive/five_tone.h"
#include "formats/five_tone.h"
#include "tests/support/nonsignal_audio.h"
#include "tests/support/sensitive_rig.h"
#include "tests/support/tone_signal.h"

namespace tonlark::testing {
namespace {

using decoder::kAllToneSets;
using decoder::Receiver;
using decoder::ToneSetBit;

constexpr unsigned kZveiAndCcir = ToneSetBit(formats::kZveiNormal) | ToneSetBit(formats::kCcir);

// The sensitive chain's five-tone decoder alone, on one set or on several at once.
std::string DecodeTones(const std::vector<double>& samples, int table, unsigned sets = 0,
                        Receiver receiver = Receiver::kSensitive) {
  ReceiverRig rig(receiver, false, false, true);
  rig.engine.SelectToneTable(table);
  if (sets != 0) rig.engine.SelectToneSets(sets);
  return rig.Run(samples);
}

// The index of each symbol name in the set.
std::vector<int> Indices(int table, const std::vector<std::string>& names) {
  std::vector<int> indices;
  const formats::ToneTable& t = formats::kToneTables[table];
  for (const std::string& name : names) {
    for (int k = 0; k < t.SymbolCount; ++k) {
      if (name == t.Entries[k].DecoderName) indices.push_back(k);
    }
  }
  return indices;
}

// One sequence at the set's timing with silence around it.
std::vector<double> Call(int table, const std::vector<int>& indices) {
  std::vector<std::pair<double, double>> tones;
  for (const int index : indices) {
    tones.push_back({formats::kToneTables[table].Entries[index].Frequency,
                     static_cast<double>(formats::kToneTables[table].ToneDurationMs)});
  }
  std::vector<double> samples = Silence(150);
  Append(samples, ToneSequence(tones));
  Append(samples, Silence(400));
  return samples;
}

TEST(SensitiveFiveTone, TellsTonesThirtyHertzApart) {
  struct Case {
    std::vector<std::string> symbols;
    std::string line;
  };
  const Case cases[] = {{{"6", "9", "L", "3", "8"}, "12:00:00\tZVEI: 69L38\r\n"},
                        {{"L", "7", "L", "7", "L"}, "12:00:00\tZVEI: L7L7L\r\n"},
                        {{"7", "L", "U", "L", "7"}, "12:00:00\tZVEI: 7LUL7\r\n"}};
  for (const Case& c : cases) {
    const std::vector<double> clean = Call(formats::kZveiNormal, Indices(0, c.symbols));
    EXPECT_EQ(DecodeTones(clean, formats::kZveiNormal), c.line);
    EXPECT_EQ(DecodeTones(WithNoise(clean, -3.0, 5), formats::kZveiNormal), c.line);
    EXPECT_EQ(DecodeTones(clean, formats::kZveiNormal, kAllToneSets), c.line);
  }
  // The exact chain keeps naming 1860 Hz after the first symbol within 2.5 %.
  EXPECT_EQ(DecodeTones(Call(formats::kZveiNormal, Indices(0, {"6", "9", "L", "3", "8"})),
                        formats::kZveiNormal, 0, Receiver::kExact),
            "12:00:00\tZVEI: 69738\r\n");
}

// ZVEI and CCIR share some frequencies within a few hertz (1060/1055, 1270/1275, 1750/1747,
// 1860, 2400): a call made only of those fits both sets by frequency, and its timing decides.
// (ZVEI narrow is ZVEI wide without three symbols and with two renamed: a call of those
// frequencies reads in the first of the two that is asked for.)
TEST(SensitiveFiveTone, SeveralSetsAtOnceNameEachCallInItsOwnSet) {
  struct Case {
    int table;
    std::vector<std::string> symbols;
    std::string line;
  };
  const Case cases[] = {
      {formats::kZveiNormal, {"1", "3", "L", "0", "U"}, "12:00:00\tZVEI: 13L0U\r\n"},
      {formats::kCcir, {"D", "3", "9", "E", "8"}, "12:00:00\tCCIR: D39E8\r\n"},
      {formats::kZveiNormal, {"1", "2", "3", "4", "5"}, "12:00:00\tZVEI: 12345\r\n"},
      {formats::kCcir, {"6", "7", "8", "9", "0"}, "12:00:00\tCCIR: 67890\r\n"},
      {formats::kZveiWide, {"A", "B", "D", "E", "1"}, "12:00:00\tZVEI wide: ABDE1\r\n"},
  };
  for (const Case& c : cases) {
    const std::vector<double> clean = Call(c.table, Indices(c.table, c.symbols));
    for (const double snr : {30.0, 0.0, -6.0}) {
      const std::vector<double> samples = WithNoise(clean, snr, 11);
      if (c.table == formats::kZveiNormal || c.table == formats::kCcir) {
        EXPECT_EQ(DecodeTones(samples, 0, kZveiAndCcir), c.line) << c.line << snr;
      }
      EXPECT_EQ(DecodeTones(samples, 0, kAllToneSets), c.line) << c.line << snr;
    }
  }
}

TEST(SensitiveFiveTone, ACallOfNeitherTimingIsNotShown) {
  // Tones of 140 ms are too long for either set's tones 1 to 4.
  std::vector<std::pair<double, double>> tones;
  for (const int index : {0, 1, 2, 3, 4}) {
    tones.push_back({formats::kToneTables[formats::kZveiNormal].Entries[index].Frequency, 140.0});
  }
  std::vector<double> samples = Silence(100);
  Append(samples, ToneSequence(tones));
  Append(samples, Silence(300));
  EXPECT_EQ(DecodeTones(samples, 0, kAllToneSets), "");
}

TEST(SensitiveFiveTone, SequencesBackToBackInDifferentSets) {
  std::vector<double> samples = Call(formats::kCcir, Indices(3, {"1", "2", "3", "4", "5"}));
  Append(samples, Call(formats::kZveiNormal, Indices(0, {"6", "7", "8", "9", "0"})));
  Append(samples, Call(formats::kCcir, Indices(3, {"6", "7", "8", "9", "0"})));
  EXPECT_EQ(DecodeTones(WithNoise(samples, 3.0, 2), 0, kZveiAndCcir),
            "12:00:00\tCCIR: 12345\r\n12:00:00\tZVEI: 67890\r\n12:00:00\tCCIR: 67890\r\n");
}

// What fire brigades' receivers hear besides calls: none of it may become a call, in any set.
TEST(SensitiveFiveTone, SirensSweepsAndSpeechGiveNoCall) {
  struct Case {
    const char* name;
    std::vector<double> samples;
  };
  const Case cases[] = {
      {"yelp, triangle", YelpSiren(60.0, SirenShape::kTriangle)},
      {"yelp, sine", YelpSiren(60.0, SirenShape::kSine)},
      {"slow sweep", RepeatedSweep(60.0)},
      {"speech", FormantSpeech(120.0, 7)},
  };
  for (const Case& c : cases) {
    for (int table = 0; table < formats::kToneTableCount; ++table) {
      EXPECT_EQ(DecodeTones(c.samples, table), "") << c.name << " in set " << table;
    }
    EXPECT_EQ(DecodeTones(c.samples, 0, kAllToneSets), "") << c.name << " in all sets";
  }
}

TEST(SensitiveFiveTone, NoiseGivesNothingInAllSetsAtOnce) {
  std::vector<double> noise(60 * 11025, 0.0);
  AddNoise(noise, 3000.0 * 3000.0, 29);
  EXPECT_EQ(DecodeTones(noise, 0, kAllToneSets), "");
}

}  // namespace
}  // namespace tonlark::testing
