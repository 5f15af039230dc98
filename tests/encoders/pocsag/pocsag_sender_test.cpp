#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "encoders/pocsag/pocsag_sender.h"
#include "formats/pocsag_codeword.h"

namespace tonlark::encoders {
namespace {

using formats::BchEncode;
using formats::BchSyndrome;
using formats::kPocsagIdle;
using formats::kPocsagSync;

constexpr std::uint64_t kSeed = 12345;

std::uint32_t WordAt(const PocsagSender& s, int firstBit) {
  std::uint32_t word = 0;
  for (int b = 0; b < 32; ++b)
    word = word << 1 | static_cast<std::uint32_t>(s.TxBits[firstBit + b]);
  return word;
}

// The batches after the preamble, one string per batch: '.' idle, 'A' address codeword,
// 'M' message codeword. Every codeword must be consistent and every batch start with sync.
std::vector<std::string> BatchLayout(const PocsagSender& s, int preamble) {
  std::vector<std::string> layout;
  EXPECT_EQ((s.TxBitCount - preamble) % 544, 0);
  for (int start = preamble; start + 544 <= s.TxBitCount; start += 544) {
    EXPECT_EQ(WordAt(s, start), kPocsagSync);
    std::string batch;
    for (int p = 0; p < 16; ++p) {
      const std::uint32_t word = WordAt(s, start + 32 + 32 * p);
      EXPECT_EQ(BchSyndrome(word), 0u);
      batch += word == kPocsagIdle ? '.' : formats::IsMessageCodeword(word) ? 'M' : 'A';
    }
    layout.push_back(batch);
  }
  return layout;
}

// Message codewords as the decoder sees them: 7-bit characters LSB first across words.
std::string UnpackAlpha(const std::vector<std::uint32_t>& words) {
  std::string text;
  int value = 0, bits = 0;
  for (std::uint32_t word : words) {
    for (int b = 19; b >= 0; --b) {
      value |= static_cast<int>((formats::MessageBits(word) >> b) & 1u) << bits;
      if (++bits == 7) {
        text += static_cast<char>(value);
        value = bits = 0;
      }
    }
  }
  return text;
}

std::vector<std::uint32_t> PackedCodewords(PocsagSender& s, int count) {
  std::vector<std::uint32_t> words;
  for (int i = 0; i < count; ++i) words.push_back(BchEncode(s.TxMessageWords[i]));
  return words;
}

class PocsagSenderTest : public ::testing::Test {
 protected:
  LanguageTable language;
  PocsagSender sender{language, kSeed};
};

TEST_F(PocsagSenderTest, PreambleAlternatesFromZeroAndIsClipped) {
  struct Case {
    int requested, sent;
  };
  for (const Case c : {Case{600, 600}, {20000, 10000}, {-5, 0}, {0, 0}, {1, 1}}) {
    ASSERT_EQ(sender.BuildTransmission(c.requested, {}), TxResult::kOk);
    EXPECT_EQ(sender.TxBitCount, c.sent + 544) << c.requested;
    EXPECT_EQ(sender.TxBitPos, 0);
    for (int i = 0; i < c.sent; ++i) ASSERT_EQ(sender.TxBits[i], i & 1) << i;
    EXPECT_EQ(BatchLayout(sender, c.sent), std::vector<std::string>{"................"});
  }
}

TEST_F(PocsagSenderTest, TestnachrichtToAddress12345) {
  ASSERT_EQ(sender.BuildTransmission(
                600, std::vector<PocsagCall>{{PocsagCallMode::kAlpha, 12345, 0, "Testnachricht"}}),
            TxResult::kOk);
  EXPECT_EQ(sender.TxBitCount, 1144);
  EXPECT_EQ(BatchLayout(sender, 600), std::vector<std::string>{"..AMMMMM........"});
  EXPECT_EQ(WordAt(sender, 600 + 32 + 2 * 32), 0x00C0E796u);
  std::vector<std::uint32_t> message;
  for (int p = 3; p <= 7; ++p) message.push_back(WordAt(sender, 600 + 32 + 32 * p));
  // 100 bits: the 13 characters, one EOT and two bits of the next.
  EXPECT_EQ(UnpackAlpha(message), "Testnachricht\x04");
}

std::vector<PocsagCall> AlphaCalls(std::initializer_list<std::pair<int, std::string>> calls) {
  std::vector<PocsagCall> result;
  for (const auto& [address, text] : calls)
    result.push_back({PocsagCallMode::kAlpha, address, 0, text});
  return result;
}

TEST_F(PocsagSenderTest, CallsArePlacedInTheirFramesAndBatches) {
  struct Case {
    const char* what;
    std::vector<PocsagCall> calls;
    std::vector<std::string> layout;
  };
  const std::string hundred(100, 'x');
  const Case cases[] = {
      {"second call finds its position taken",
       AlphaCalls({{12345, "Testnachricht"}, {12346, "Testnachricht"}}),
       {"..AMMMMM........", "....AMMMMM......"}},
      {"two tone-only calls share a batch",
       {{PocsagCallMode::kTone, 12345, 0, ""}, {PocsagCallMode::kTone, 12347, 1, ""}},
       {"..A...A........."}},
      {"a later frame after the end of the earlier call shares the batch",
       {{PocsagCallMode::kNumeric, 12345, 0, "123"}, {PocsagCallMode::kTone, 12346, 0, ""}},
       {"..AMA..........."}},
      {"an earlier frame needs a new batch",
       {{PocsagCallMode::kTone, 12347, 0, ""}, {PocsagCallMode::kTone, 12344, 0, ""}},
       {"......A.........", "A..............."}},
      {"last codeword on position 15 sends the batch at once",
       AlphaCalls({{12349, "Testnachricht"}}),  // frame 5
       {"..........AMMMMM", "................"}},
      {"a message may run one position past the batch",
       AlphaCalls({{15, "abcd"}}),
       {"..............AM", "M..............."}},
      {"100 characters in frame 7 start after an idle batch",
       AlphaCalls({{12351, hundred}}),
       {"................", "..............AM", "MMMMMMMMMMMMMMMM", "MMMMMMMMMMMMMMMM",
        "MMM............."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(sender.BuildTransmission(600, c.calls), TxResult::kOk);
    EXPECT_EQ(sender.TxBitCount, 600 + 544 * static_cast<int>(c.layout.size()));
    EXPECT_EQ(BatchLayout(sender, 600), c.layout);
  }
}

TEST_F(PocsagSenderTest, AddressCodewordCarriesAddressAndFunction) {
  ASSERT_EQ(
      sender.BuildTransmission(0, std::vector<PocsagCall>{{PocsagCallMode::kTone, 2097151, 3, ""}}),
      TxResult::kOk);
  EXPECT_EQ(WordAt(sender, 32 + 14 * 32), 0x7FFFF896u);
  // Bits above bit 20 of the address are ignored.
  sender.BeginTransmission(0);
  sender.PlaceAddress(12345 + (1 << 21), 0);
  EXPECT_EQ(sender.TxBatch[3], 0x00C0E796u);
}

TEST_F(PocsagSenderTest, PackedCodewords) {
  struct Case {
    bool alpha;
    std::string text;
    std::vector<std::uint32_t> codewords;
  };
  const Case cases[] = {
      {false, "123", {0xC2619CE1}},
      {false, "12345", {0xC261572C, 0x99999F47}},
      {false, "", {0x99999F47}},
      {true, "ab", {0xC3464622}},
      {true, "Test", {0x95A79814, 0xCB902333}},
      {true, "", {0x90204208}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int count = c.alpha ? sender.PackAlpha(c.text) : sender.PackNumeric(c.text);
    ASSERT_EQ(count, static_cast<int>(c.codewords.size()));
    EXPECT_EQ(PackedCodewords(sender, count), c.codewords);
  }
}

TEST_F(PocsagSenderTest, NumericCodes) {
  const std::string characters = "0123456789UuSs -)]}([{xA\xC4";
  const int codes[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   0xB, 0xB, 0xA,
                       0xA, 0xC, 0xD, 0xE, 0xE, 0xE, 0xF, 0xF, 0xF, 0xA, 0xA, 0xA};
  ASSERT_EQ(characters.size(), std::size(codes));
  for (std::size_t i = 0; i < characters.size(); ++i) {
    EXPECT_EQ(PocsagSender::NumericCode(characters[i]), codes[i]) << characters[i];
  }
}

TEST(PocsagSenderLanguage, AlphaTextGoesThroughTheCharTableEotIncluded) {
  LanguageTable language;
  std::istringstream file("LANGUAGE=X\n91=196\n5=4\n");
  language.LoadLanguage("X", file);
  PocsagSender sender(language, kSeed);
  const int count = sender.PackAlpha(
      "\xC4"
      "bc");
  ASSERT_EQ(count, 2);
  EXPECT_EQ(UnpackAlpha(PackedCodewords(sender, count)),
            "\x5B"
            "bc\x05\x05");
}

TEST_F(PocsagSenderTest, MessagesOverOneHundredCodewordsAreRefused) {
  struct Case {
    PocsagCallMode mode;
    int length;
    TxResult result;
  };
  // The end character may be cut short, so 285 characters still fit.
  for (const Case c : {Case{PocsagCallMode::kAlpha, 285, TxResult::kOk},
                       {PocsagCallMode::kAlpha, 286, TxResult::kMessageTooLong},
                       {PocsagCallMode::kNumeric, 499, TxResult::kOk},
                       {PocsagCallMode::kNumeric, 500, TxResult::kMessageTooLong}}) {
    SCOPED_TRACE(c.length);
    const std::vector<PocsagCall> calls{{c.mode, 8, 0, std::string(c.length, '7')}};
    EXPECT_EQ(sender.BuildTransmission(600, calls), c.result);
  }
  EXPECT_FALSE(TxResultText(TxResult::kMessageTooLong).empty());
}

TEST_F(PocsagSenderTest, StreamNeverGrowsPastItsLimit) {
  sender.BeginTransmission(20000);
  for (int batch = 0; batch < 18; ++batch) ASSERT_EQ(sender.EmitBatch(), TxResult::kOk);
  EXPECT_EQ(sender.TxBitCount, 10000 + 18 * 544);
  EXPECT_EQ(sender.EmitBatch(), TxResult::kBitStreamFull);
  EXPECT_EQ(sender.TxBitCount, 10000 + 18 * 544);

  const std::vector<PocsagCall> calls(
      5, PocsagCall{PocsagCallMode::kAlpha, 8, 0, std::string(200, 'z')});
  EXPECT_EQ(sender.BuildTransmission(10000, calls), TxResult::kBitStreamFull);
  EXPECT_LE(sender.TxBitCount, kTxMaxBits);
  EXPECT_FALSE(TxResultText(TxResult::kBitStreamFull).empty());
}

// ---- Synthesis ----

// Lengths of the runs of equal sign, as long as the samples are not zero.
std::vector<int> SignRuns(const std::vector<double>& samples) {
  std::vector<int> runs;
  for (std::size_t i = 0; i < samples.size() && samples[i] != 0.0; ++i) {
    if (i == 0 || (samples[i] > 0) != (samples[i - 1] > 0)) runs.push_back(0);
    ++runs.back();
  }
  return runs;
}

// Calls the generator until the stream runs out; every block is kept.
std::vector<double> Play(PocsagSender& sender, int* blocks = nullptr) {
  std::vector<double> out;
  std::array<double, kSynthesisBlockLength> block;
  int count = 0;
  bool ended = false;
  while (!ended) {
    ended = sender.GenerateSamples(block);
    out.insert(out.end(), block.begin(), block.end());
    ++count;
    if (count > 100) break;
  }
  if (blocks) *blocks = count;
  return out;
}

TEST_F(PocsagSenderTest, PlainBitsLastWholeBitPeriodsFromTheFirstSample) {
  ASSERT_EQ(sender.BuildTransmission(600, AlphaCalls({{12345, "Testnachricht"}})), TxResult::kOk);
  sender.BitRate = 1200.0;
  sender.SampleRate = 11025;
  int blocks = 0;
  const std::vector<double> samples = Play(sender, &blocks);
  const std::vector<int> runs = SignRuns(samples);
  ASSERT_GE(runs.size(), 3u);
  EXPECT_EQ(runs[0], 10);
  EXPECT_EQ(runs[1], 9);
  EXPECT_LT(samples[0], 0.0);  // the preamble starts with a 0 bit, sent low
  for (int i = 0; i < 19; ++i) EXPECT_NEAR(std::abs(samples[i]), 4096.0, 0.5);
  // 1144 bits of 9.1875 samples: eleven blocks, the last one partly zero.
  EXPECT_EQ(blocks, 11);
  int played = 0;
  while (played < static_cast<int>(samples.size()) && samples[played] != 0.0) ++played;
  EXPECT_NEAR(played, 1144 * 11025.0 / 1200.0, 1.0);
  for (std::size_t i = played; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0.0);
  EXPECT_EQ(sender.TxBitPos, sender.TxBitCount);
}

TEST_F(PocsagSenderTest, PlainSignalFollowsTheBits) {
  ASSERT_EQ(sender.BuildTransmission(64, AlphaCalls({{12345, "Test"}})), TxResult::kOk);
  sender.BitRate = 512.0;
  sender.SampleRate = 22050;
  const std::vector<double> samples = Play(sender);
  // Each bit is read at the middle of its period.
  const double period = 22050.0 / 512.0;
  for (int bit = 0; bit < sender.TxBitCount; ++bit) {
    const double sample = samples[static_cast<std::size_t>((bit + 0.5) * period)];
    ASSERT_EQ(sample > 0, sender.TxBits[bit] == 1) << bit;
  }
}

TEST_F(PocsagSenderTest, StepTableHarmonicsFollowCutoffAndRate) {
  struct Case {
    int rate, harmonics;
  };
  sender.CutoffFrequency = 4000.0;
  for (const Case c : {Case{11025, 23}, {22050, 12}, {44100, 6}, {48000, 5}}) {
    sender.SampleRate = c.rate;
    EXPECT_EQ(sender.BuildStepTable(), c.harmonics) << c.rate;
    // The residue vanishes at both ends of the window and jumps by 2 at the step.
    EXPECT_NEAR(sender.StepTable[0], 0.0, 1e-12);
    EXPECT_NEAR(sender.StepTable[512] - sender.StepTable[511], 2.0, 0.1);
  }
}

// A single 0 -> 1 change in the filtered mode at a bit rate that puts every boundary
// exactly on a sample.
TEST_F(PocsagSenderTest, FilteredEdgeIsASymmetricStepCentred32SamplesLater) {
  sender.BeginTransmission(0);
  for (int i = 0; i < 20; ++i) sender.TxBits[i] = 0;
  for (int i = 20; i < 40; ++i) sender.TxBits[i] = 1;
  sender.TxBitCount = 40;
  sender.SampleRate = 16000;
  sender.BitRate = 1000.0;  // 16 samples per bit
  sender.CutoffFrequency = 3000.0;
  sender.AliasingFilter = true;
  sender.OutputLevel = 4096;
  sender.BuildStepTable();
  const std::vector<double> samples = Play(sender);
  // Each bit takes effect at the boundary that ends a bit period: bit 20 at the 21st, during
  // sample 21 * 16 - 1. It comes out 32 samples later, rising from -level to +level: a 1 bit
  // is high, as in the plain mode. The first 32 samples of a fresh delay line are silent.
  const int centre = 21 * 16 - 1 + 32;
  for (int i = 32; i < centre - 32; ++i) ASSERT_NEAR(samples[i], -4096.0, 0.5) << i;
  for (int i = centre + 32; i < 39 * 16 - 1; ++i) ASSERT_NEAR(samples[i], 4096.0, 0.5) << i;
  for (int k = 1; k < 32; ++k) {
    EXPECT_NEAR(samples[centre + k] + samples[centre - k], 0.0, 1.5) << k;
  }
  EXPECT_NEAR(samples[centre], 0.0, 1.0);
  EXPECT_LT(samples[centre - 2], -1000.0);
  EXPECT_GT(samples[centre + 2], 1000.0);
}

// The filtered signal's phase, delay line and bit live on between transmissions: the next
// transmission starts on the level the previous one ended with, where a fresh sender starts
// from silence. Every transmission plays its last bit in full before it ends.
TEST(PocsagSenderFiltered, StateCarriesOverAndTheLastBitIsPlayedOut) {
  LanguageTable language;
  auto configure = [](PocsagSender& s) {
    s.SampleRate = 11025;
    s.BitRate = 1600.0;
    s.CutoffFrequency = 4000.0;
    s.AliasingFilter = true;
    s.BuildStepTable();
  };
  PocsagSender sender(language, kSeed);
  configure(sender);
  const auto calls = AlphaCalls({{12345, "Test"}});
  ASSERT_EQ(sender.BuildTransmission(100, calls), TxResult::kOk);
  std::vector<double> first = Play(sender);
  while (!first.empty() && first.back() == 0.0) first.pop_back();
  // Each bit takes effect at the end of the period before it, so the bits need one period
  // more than their count; then come the 32 samples of delay. The idle codeword ends in a
  // 1 bit, high.
  const double bitPeriod = 11025.0 / 1600.0;
  EXPECT_NEAR(first.size(), (sender.TxBitCount + 1) * bitPeriod + 32, 2.0);
  for (std::size_t i = first.size() - 5; i < first.size(); ++i) {
    EXPECT_NEAR(first[i], 4096, 200) << i;
  }

  ASSERT_EQ(sender.BuildTransmission(100, calls), TxResult::kOk);
  const std::vector<double> second = Play(sender);
  PocsagSender fresh(language, kSeed);
  configure(fresh);
  ASSERT_EQ(fresh.BuildTransmission(100, calls), TxResult::kOk);
  const std::vector<double> alone = Play(fresh);
  // Up to the first edge of the new preamble, two bit periods in.
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(second[i], 4096.0, 200.0) << i;
    EXPECT_NEAR(alone[i], 0.0, 0.5) << i;
  }
}

// A receiver set for one polarity reads both modes: the filtered signal is the plain one,
// delayed and smoothed, never turned upside down.
TEST(PocsagSenderFiltered, SendsThePolarityOfThePlainMode) {
  LanguageTable language;
  for (const double rate : {512.0, 1200.0, 2400.0}) {
    SCOPED_TRACE(rate);
    const auto play = [&](bool filtered) {
      PocsagSender sender(language, kSeed);
      sender.SampleRate = 11025;
      sender.BitRate = rate;
      sender.CutoffFrequency = 4000.0;
      sender.AliasingFilter = filtered;
      sender.BuildStepTable();
      EXPECT_EQ(sender.BuildTransmission(60, AlphaCalls({{12345, "Polaritaet"}})), TxResult::kOk);
      return Play(sender);
    };
    const std::vector<double> plain = play(false);
    const std::vector<double> filtered = play(true);
    // The filtered mode lags by its delay line and by up to one bit period.
    const int longestLag = 32 + static_cast<int>(std::ceil(11025.0 / rate)) + 2;
    double best = 0.0;
    int bestLag = -1;
    for (int lag = 0; lag <= longestLag; ++lag) {
      double sum = 0.0;
      double plainEnergy = 0.0;
      double filteredEnergy = 0.0;
      for (std::size_t i = 0; i + lag < filtered.size() && i < plain.size(); ++i) {
        sum += plain[i] * filtered[i + lag];
        plainEnergy += plain[i] * plain[i];
        filteredEnergy += filtered[i + lag] * filtered[i + lag];
      }
      const double correlation = sum / std::sqrt(plainEnergy * filteredEnergy);
      if (std::fabs(correlation) > std::fabs(best)) {
        best = correlation;
        bestLag = lag;
      }
    }
    EXPECT_GT(best, 0.9) << "at a lag of " << bestLag;
  }
}

}  // namespace
}  // namespace tonlark::encoders
