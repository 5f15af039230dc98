#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/five_tone.h"
#include "formats/fms_telegram.h"
#include "tests/support/sensitive_rig.h"
#include "tests/support/fsk_signal.h"
#include "tests/support/nonsignal_audio.h"
#include "tests/support/pocsag_signal.h"
#include "tests/support/tone_signal.h"

namespace tonlark::testing {
namespace {

using decoder::Receiver;
using formats::FmsStatusFields;

const FmsStatusFields kFields{6, 9, 0x21, 0x1A2B, 5, 0, 0, 2};
const std::string kStatusLine = "12:00:00\tFeuerwehr\tNord-Westf\t21\t1A2B\t5\t0\tF>L\tIII\t\t\r\n";

std::string Decode(Receiver receiver, const std::vector<double>& samples, int toneTable = 0) {
  ReceiverRig rig(receiver, true, true, true);
  rig.engine.SelectToneTable(toneTable);
  return rig.Run(samples);
}

std::vector<double> Telegram(const std::vector<std::uint8_t>& bits) {
  return FskSignal(bits, 11025, 8000.0);
}

TEST(SensitiveFms, ReadsANoisyStatusTheExactChainMisses) {
  const std::vector<double> samples = WithNoise(Telegram(FmsTransmissionBits(kFields)), 6.0, 3);
  EXPECT_EQ(Decode(Receiver::kExact, samples).find(kStatusLine), std::string::npos);
  EXPECT_EQ(Decode(Receiver::kSensitive, samples), kStatusLine);
}

// A bit that noise turned over comes out weak: sent here between the two frequencies, on the
// wrong side of the centre. One such bit is repaired; a bit turned over at full strength is
// not (random FSK data lies one strong bit from a consistent block in a third of all cases),
// nor are two weak ones.
TEST(SensitiveFms, RepairsOneWeakWrongBitOnly) {
  struct Case {
    std::vector<int> weak;    // positions within the status block, sent weak and wrong
    std::vector<int> strong;  // positions sent wrong at full strength
    std::string expected;
  };
  const Case cases[] = {{{}, {}, kStatusLine}, {{13}, {}, kStatusLine}, {{44}, {}, kStatusLine},
                        {{}, {13}, ""},        {{2, 30}, {}, ""},       {{}, {2, 30}, ""}};
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bits = FmsTransmissionBits(kFields);
    std::vector<ToneSegment> segments = FskSegments(bits);
    for (const int p : c.weak) {
      const bool one = bits[kFmsStatusBlockStart + p] != 0;
      segments[kFmsStatusBlockStart + p].Frequency = one ? 1580.0 : 1420.0;
    }
    for (const int p : c.strong) {
      const bool one = bits[kFmsStatusBlockStart + p] != 0;
      segments[kFmsStatusBlockStart + p].Frequency =
          one ? formats::kFmsZeroFrequency : formats::kFmsOneFrequency;
    }
    std::vector<double> samples = Silence(200);
    Append(samples, RenderSegments(segments, 11025, 8000.0));
    Append(samples, Silence(300));
    EXPECT_EQ(Decode(Receiver::kSensitive, samples), c.expected)
        << c.weak.size() << " weak, " << c.strong.size() << " strong";
  }
}

// What a data channel carries: bursts of random FSK at the FMS rate and frequencies. Their
// bits match the sync word now and then and lie one bit from a consistent block in a third of
// those cases; no telegram may come of it.
TEST(SensitiveFms, RandomFskDataGivesNoTelegram) {
  for (const std::uint64_t seed : {1u, 2u}) {
    EXPECT_EQ(Decode(Receiver::kSensitive, RandomFfskBursts(240.0, seed)), "") << seed;
  }
}

TEST(SensitiveFms, TextWithABrokenBlockIsKeptAndMarked) {
  std::vector<std::uint8_t> bits = FmsTransmissionBits(kFields, "ABCDEFG");
  // Two flips in the second text block: beyond repair, the text stays and the error shows.
  bits[kFmsStatusBlockStart + 2 * formats::kFmsBlockBits + 1] ^= 1;
  bits[kFmsStatusBlockStart + 2 * formats::kFmsBlockBits + 20] ^= 1;
  std::vector<double> samples = Silence(200);
  Append(samples, Telegram(bits));
  Append(samples, Silence(300));
  const std::string text = Decode(Receiver::kSensitive, samples);
  EXPECT_EQ(text.substr(0, kStatusLine.size()), kStatusLine);
  EXPECT_NE(text.find("6\tABC"), std::string::npos) << text;
  EXPECT_NE(text.find(" Fehler im Redundanzteil im Bit: 41"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// Telegrams 0.3 s apart with digital silence between them, and a telegram followed at
// once by a fast POCSAG call: everything is read, nothing else shows.
TEST(SensitiveFms, BackToBackTransmissionsAllDecode) {
  std::vector<double> samples = Silence(100);
  for (int k = 0; k < 3; ++k) {
    Append(samples, Telegram(FmsTransmissionBits(kFields)));
    Append(samples, Silence(300));
  }
  Append(samples, Telegram(FmsTransmissionBits(kFields)));
  Append(samples, Silence(100));
  pocsag_signal::NrzOptions options;
  options.BitRate = 2400;
  const auto calls = pocsag_signal::LayOutCalls({pocsag_signal::ToneCall(777777, 1)});
  Append(samples, pocsag_signal::NrzSamples(pocsag_signal::TransmissionBits(calls), options));
  Append(samples, Silence(300));
  const std::string text = Decode(Receiver::kSensitive, samples);
  std::string expected;
  for (int k = 0; k < 4; ++k) expected += kStatusLine;
  expected += "0777777:\t1\tBeep \r\n";
  EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
  EXPECT_EQ(text.find("<DEL>"), std::string::npos) << text;
}

std::vector<double> Sequence(int table, const std::vector<int>& indices, double snrDb,
                             unsigned seed) {
  std::vector<std::pair<double, double>> tones;
  for (const int index : indices) {
    tones.push_back({formats::kToneTables[table].Entries[index].Frequency,
                     static_cast<double>(formats::kToneTables[table].ToneDurationMs)});
  }
  return WithNoise(ToneSequence(tones), snrDb, seed);
}

TEST(SensitiveFiveTone, ReadsSequencesBelowTheNoiseThatTheExactChainMisses) {
  struct Case {
    int table;
    std::vector<int> indices;
    std::string line;
  };
  const Case cases[] = {{0, {0, 1, 2, 10, 4}, "12:00:00\tZVEI: 123R5\r\n"},
                        {3, {9, 8, 10, 6, 5}, "12:00:00\tCCIR: 09R76\r\n"}};
  for (const Case& c : cases) {
    const std::vector<double> samples = Sequence(c.table, c.indices, -6.0, 17);
    EXPECT_EQ(Decode(Receiver::kExact, samples, c.table).find(c.line), std::string::npos);
    EXPECT_EQ(Decode(Receiver::kSensitive, samples, c.table), c.line);
  }
}

TEST(SensitiveFiveTone, TonesMustLastAsLongAsTheSelectedSetSays) {
  // ZVEI tones at CCIR's frequencies are too short for the CCIR timing, and tones twice as
  // long as ZVEI's are too long for the ZVEI timing.
  std::vector<std::pair<double, double>> shortTones;
  std::vector<std::pair<double, double>> longTones;
  for (const int index : {0, 1, 2, 3, 4}) {
    shortTones.push_back({formats::kToneTables[3].Entries[index].Frequency, 50.0});
    longTones.push_back({formats::kToneTables[0].Entries[index].Frequency, 140.0});
  }
  std::vector<double> samples = Silence(100);
  Append(samples, ToneSequence(shortTones));
  Append(samples, Silence(300));
  EXPECT_EQ(Decode(Receiver::kSensitive, samples, 3), "");
  samples = Silence(100);
  Append(samples, ToneSequence(longTones));
  Append(samples, Silence(300));
  EXPECT_EQ(Decode(Receiver::kSensitive, samples, 0), "");
}

TEST(SensitiveFiveTone, NoiseAloneGivesNothing) {
  std::vector<double> noise(8 * 11025, 0.0);
  AddNoise(noise, 3000.0 * 3000.0, 23);
  for (const int table : {0, 1, 2, 3}) EXPECT_EQ(Decode(Receiver::kSensitive, noise, table), "");
}

}  // namespace
}  // namespace tonlark::testing
