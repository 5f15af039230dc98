// The POCSAG decoder's stages one by one: front end, bit clock, rendering.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "formats/pocsag_text.h"
#include "tests/support/pocsag_harness.h"
#include "tests/support/pocsag_signal.h"

namespace tonlark::decoder {
namespace {

using testing::PocsagHarness;

// Runs written to the ring since `from`.
std::vector<double> RunsSince(const PocsagState& s, int from) {
  std::vector<double> runs;
  for (int i = from; i != s.PocsagRunWrite; i = (i + 1) % kPocsagRingSize) {
    runs.push_back(s.PocsagRunRing[i]);
  }
  return runs;
}

// The test generator itself, against codewords worked out by hand from the air format.
TEST(SignalGenerator, CodewordsOfKnownMessages) {
  namespace sig = pocsag_signal;
  using Words = std::vector<std::uint32_t>;
  EXPECT_EQ(sig::NumericWords("123"), (Words{0xC2619CE1}));
  EXPECT_EQ(sig::NumericWords("12345"), (Words{0xC261572C, 0x99999F47}));
  EXPECT_EQ(sig::NumericWords(""), (Words{0x99999F47}));
  EXPECT_EQ(sig::AlphaWords("ab"), (Words{0xC3464622}));
  EXPECT_EQ(sig::AlphaWords("Test"), (Words{0x95A79814, 0xCB902333}));
  EXPECT_EQ(sig::AlphaWords(""), (Words{0x90204208}));
  EXPECT_EQ(sig::AddressWord(12345, 0), 0x00C0E796u);
  EXPECT_EQ(sig::AddressWord(12345, 3), 0x00C0FA33u);
  const auto positions = sig::LayOutCalls({sig::ToneCall(12345, 0)});
  ASSERT_EQ(positions.size(), 16u);
  EXPECT_EQ(positions[2], 0x00C0E796u);
  EXPECT_EQ(sig::TransmissionBits(positions, 600).size(), 600u + 544u);
}

// ---- Front end -------------------------------------------------------------------------

// A square wave through the discriminator filter, and the same square wave integrated (a
// triangle, as a de-emphasised line output delivers it) through the line-output filter: the
// extrema lie at the edges, so every run spans the half period.
TEST(FrontEnd, SquareWaveGivesAlternatingRunsOfItsHalfPeriod) {
  constexpr int kHalfPeriod = 20;
  struct Case {
    int inputMode;
    bool integrated;
  };
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    PocsagHarness harness(c.inputMode);
    std::vector<double> audio(6 * kBlockLength);
    double level = 2500;
    for (std::size_t i = 0; i < audio.size(); ++i) {
      const double square = (i / kHalfPeriod) % 2 ? 5000 : -5000;
      level += square / kHalfPeriod;  // from -2500 to +2500 and back over each half period
      audio[i] = std::nearbyint(c.integrated ? level : square);
    }
    harness.Feed(audio);
    const auto runs = RunsSince(harness.decoder.State, 0);
    ASSERT_GT(runs.size(), 250u) << c.inputMode;
    // Skip the settling of the first block; then every run spans the half period, signs
    // alternating. The rounded apex of the smoothed triangle may put one extremum a sample
    // early or late, never more, and the extrema never drift.
    const double slack = c.integrated ? 1 : 0;
    double total = 0;
    for (std::size_t i = 60; i < runs.size(); ++i) {
      EXPECT_NEAR(std::fabs(runs[i]), kHalfPeriod, slack) << c.inputMode << " run " << i;
      EXPECT_EQ(runs[i] > 0, runs[i - 1] < 0) << c.inputMode << " run " << i;
      total += std::fabs(runs[i]);
    }
    EXPECT_NEAR(total, kHalfPeriod * (runs.size() - 60.0), slack) << c.inputMode;
  }
}

// A de-emphasised line output settles on a flat top after a few equal bits; the edge is
// where the signal leaves the top. Runs of k equal bits must come out as k bit periods
// whether the top is a new peak of the level normalisation (all its samples 1.0) or lies
// below it (its largest sample left to dither and quantisation).
TEST(FrontEnd, LineOutputPlacesTheExtremumAtTheEndOfAFlatTop) {
  namespace sig = pocsag_signal;
  struct Case {
    double bitRate;
    int bitsPerRun;
    double lowPassHz;
  };
  for (const Case c :
       {Case{512, 4, 300}, Case{1200, 3, 300}, Case{1200, 1, 300}, Case{1200, 2, 3000}}) {
    PocsagHarness harness(1);
    std::vector<int> bits;
    for (int i = 0; i < 2400; ++i) bits.push_back((i / c.bitsPerRun) % 2);
    sig::NrzOptions options;
    options.BitRate = c.bitRate;
    options.LowPassHz = c.lowPassHz;
    // The amplitude rises in the second half: every top there is a new peak.
    auto audio = sig::NrzSamples(bits, options);
    for (std::size_t i = audio.size() / 2; i < audio.size(); ++i) {
      audio[i] = std::nearbyint(audio[i] * (1.0 + 2.0 * (i - audio.size() / 2.0) / audio.size()));
    }
    std::vector<double> runs;  // gathered block by block: more than the ring holds
    for (std::size_t start = 0; start < audio.size(); start += kBlockLength) {
      const int from = harness.decoder.State.PocsagRunWrite;
      const auto end = audio.begin() + std::min(audio.size(), start + kBlockLength);
      harness.Feed(std::vector<double>(audio.begin() + start, end));
      const auto blockRuns = RunsSince(harness.decoder.State, from);
      runs.insert(runs.end(), blockRuns.begin(), blockRuns.end());
    }
    const double expected = c.bitsPerRun * options.SampleRate / c.bitRate;
    const std::size_t count = bits.size() / c.bitsPerRun;
    ASSERT_GE(runs.size(), count - 2) << c.bitRate << " " << c.bitsPerRun;
    // Skip the settling at the start; every later run spans its bits to within a sample
    // and a half (the edges fall between samples), signs alternating.
    for (std::size_t i = 10; i + 2 < count; ++i) {
      EXPECT_NEAR(std::fabs(runs[i]), expected, 1.5)
          << c.bitRate << " " << c.bitsPerRun << " run " << i;
      EXPECT_EQ(runs[i] > 0, runs[i - 1] < 0) << c.bitRate << " " << c.bitsPerRun << " run " << i;
    }
  }
}

TEST(FrontEnd, ConstantInputGivesAGapMarkEvery1001Samples) {
  PocsagHarness harness(0);
  harness.Feed(std::vector<double>(6 * kBlockLength, 1000.0));
  const auto runs = RunsSince(harness.decoder.State, 0);
  int gaps = 0;
  for (const double run : runs) gaps += run == kPocsagGapMark;
  // 6144 samples: gap marks after 1001, 2002, ... 6006.
  EXPECT_EQ(gaps, 6);
  EXPECT_EQ(runs.back(), kPocsagGapMark);
  EXPECT_EQ(harness.decoder.State.PocsagState, 0);
}

TEST(FrontEnd, DigitalSilenceNeverLocks) {
  for (const int inputMode : {0, 1}) {
    PocsagHarness harness(inputMode);
    for (int block = 0; block < 60; ++block) {
      harness.FeedSilence(1);
      ASSERT_EQ(harness.decoder.State.PocsagState, 0) << inputMode << " block " << block;
    }
    EXPECT_EQ(harness.decoder.State.PocsagPeak, 1.0);
    EXPECT_EQ(harness.text, "");
  }
}

TEST(FrontEnd, InputModeChangesTheWeightsAsOneSetAtTheNextBlock) {
  PocsagHarness harness(0);
  harness.FeedSilence(1);
  const std::array<double, 6> discriminator{-1, -1, -1, 1, 1, 1};
  const std::array<double, 6> line{1, 1, 1, 1, 1, 1};
  EXPECT_EQ(harness.decoder.State.PocsagWeights, discriminator);
  harness.decoder.PocsagInputMode = 1;
  harness.decoder.PocsagApplyInputMode();
  EXPECT_EQ(harness.decoder.State.PocsagWeights, discriminator);  // not within a block
  harness.FeedSilence(1);
  EXPECT_EQ(harness.decoder.State.PocsagWeights, line);
  harness.decoder.PocsagInputMode = 7;  // unknown modes leave the weights alone
  harness.decoder.PocsagApplyInputMode();
  harness.FeedSilence(1);
  EXPECT_EQ(harness.decoder.State.PocsagWeights, line);
}

TEST(FrontEnd, ModeSwitchesFromAnotherThreadNeverMixWeights) {
  PocsagHarness harness(0);
  std::atomic<bool> stop{false};
  std::thread window([&] {
    for (int i = 0; !stop; ++i) {
      harness.decoder.PocsagInputMode = i % 2;
      harness.decoder.PocsagApplyInputMode();
    }
  });
  for (int block = 0; block < 200; ++block) {
    harness.FeedSilence(1);
    const auto& w = harness.decoder.State.PocsagWeights;
    const bool line = w == std::array<double, 6>{1, 1, 1, 1, 1, 1};
    const bool discriminator = w == std::array<double, 6>{-1, -1, -1, 1, 1, 1};
    ASSERT_TRUE(line || discriminator) << block;
  }
  stop = true;
  window.join();
}

// ---- Bit clock -------------------------------------------------------------------------

// Feeds runs to the period estimator directly.
void FeedRuns(PocsagDecoder& decoder, const std::vector<double>& runs) {
  for (const double run : runs) {
    auto& s = decoder.State;
    s.PocsagRunRing[s.PocsagRunWrite] = run;
    s.PocsagRunWrite = (s.PocsagRunWrite + 1) % kPocsagRingSize;
    decoder.PocsagEstimatePeriod();
  }
}

TEST(BitClock, NoLockDuringTheFirst99Runs) {
  PocsagHarness harness(0);
  int lockedAt = 0;
  for (int run = 1; run <= 400 && lockedAt == 0; ++run) {
    FeedRuns(harness.decoder, {run % 2 ? 10.0 : -10.0});
    if (harness.decoder.State.PocsagState > 0) lockedAt = run;
  }
  EXPECT_GT(lockedAt, 99);
  EXPECT_NEAR(harness.decoder.State.PocsagBitPeriod, 10.0, 1e-9);
  const CivilTime begin = harness.decoder.Protocol().TransmissionBegin();
  EXPECT_EQ(FormatLongTime(begin), "12:00:00");
}

TEST(BitClock, RunsUnderTheShortestPeriodNeverLock) {
  // Noise from a receiver without signal gives runs of three or four samples: they fit the
  // clock's shortest period of four, but average below it. A 2400 bit/s signal (4.6) locks.
  struct Case {
    std::vector<double> pattern;
    bool locks;
  };
  const Case cases[] = {{{3, -3, 4, -3, 4, -3}, false}, {{5, -4, 5, -5, 4, -5}, true}};
  for (const Case& c : cases) {
    PocsagHarness harness(0);
    bool locked = false;
    for (int run = 0; run < 600; ++run) {
      FeedRuns(harness.decoder, {c.pattern[run % c.pattern.size()]});
      locked = locked || harness.decoder.State.PocsagState > 0;
    }
    EXPECT_EQ(locked, c.locks) << c.pattern[0];
  }
}

TEST(BitClock, OctaveRulesFindTheTruePeriod) {
  struct Case {
    double startPeriod;
  };
  for (const Case c : {Case{18.4}, Case{4.6}, Case{9.19}}) {
    PocsagHarness harness(0);
    harness.decoder.State.PocsagPeriod = c.startPeriod;
    std::vector<double> runs;
    // A 1200 bit/s preamble at 11025 Hz: 9.1875 samples per bit, runs of 9 or 10.
    double edge = 0;
    for (int i = 0; i < 400; ++i) {
      const double next = edge + 11025.0 / 1200.0;
      const double length = std::floor(next) - std::floor(edge);
      runs.push_back(i % 2 ? length : -length);
      edge = next;
    }
    FeedRuns(harness.decoder, runs);
    EXPECT_NEAR(harness.decoder.State.PocsagPeriod, 9.19, 0.3) << c.startPeriod;
  }
}

TEST(BitClock, RunToBitTableAtPeriodTen) {
  struct Case {
    double run;
    std::vector<double> bits;
  };
  const Case cases[] = {
      {5, {0.25}},            // k = 0 (ties to even): one weak bit
      {3, {1.0}},             // k = 0, close enough: one full bit
      {25, {1.0, 0.25}},      // k = 2: one full, one weak
      {31, {1.0, 1.0, 1.0}},  // k = 3: three full
      {-25, {-1.0, -0.25}},
      {-14, {-1.0}},  // k = 1, 0.4 off: still full
      {kPocsagGapMark, {kPocsagGapMark}},
  };
  for (const Case& c : cases) {
    PocsagHarness harness(0);
    auto& s = harness.decoder.State;
    s.PocsagBitPeriod = 10;
    s.PocsagRunRing[1023] = c.run;
    s.PocsagConvertRead = 1023;
    s.PocsagRunWrite = 0;
    s.PocsagBitWrite = 1020;  // the bit ring wraps too
    harness.decoder.PocsagConvertRuns();
    std::vector<double> bits;
    for (int i = 1020; i != s.PocsagBitWrite; i = (i + 1) % kPocsagRingSize) {
      bits.push_back(s.PocsagBitRing[i]);
    }
    EXPECT_EQ(bits, c.bits) << c.run;
    EXPECT_EQ(s.PocsagConvertRead, 0);
  }
}

TEST(BitClock, SignalStatusFields) {
  struct Case {
    std::array<double, 5> classes;
    double peak;
    const char* expected;
  };
  const Case cases[] = {
      {{1, 100, 0, 0, 0}, 3.5, "level\tfreq\tspeed\r\n4\t600\t1200"},
      {{1, 90, 0, 0, 0}, 2.5, "level\tfreq\tspeed\r\n2\tno tone\t1200"},
      {{10, 100, 0, 0, 0}, 1000, "level\tfreq\tspeed\r\n1000\t600\tnoise"},
      {{1, 100, 0, 0, 100}, 1000, "level\tfreq\tspeed\r\n1000\t600\tnoise"},
      {{1, 100, 0, 0, 99.9}, 1000, "level\tfreq\tspeed\r\n1000\t600\t1200"},
  };
  for (const Case& c : cases) {
    PocsagHarness harness(0);
    harness.decoder.State.PocsagRunClasses = c.classes;
    harness.decoder.State.PocsagPeak = c.peak;
    harness.decoder.State.PocsagShownSpeed = 1200;
    harness.decoder.PocsagWriteSignalStatus();
    EXPECT_EQ(harness.block.SignalStatus.Get(), c.expected);
  }
}

TEST(BitClock, PreambleShowsToneAndSpeed) {
  PocsagHarness harness(0);
  std::vector<int> bits(1500);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<int>(i % 2);
  pocsag_signal::NrzOptions options;
  harness.Feed(pocsag_signal::NrzSamples(bits, options));
  EXPECT_EQ(harness.decoder.State.PocsagState, 1);
  const std::string status = harness.block.SignalStatus.Get();
  EXPECT_TRUE(status.starts_with("level\tfreq\tspeed\r\n")) << status;
  const auto tab = status.find('\t', 19);
  const int freq = std::stoi(status.substr(tab + 1));
  const int speed = std::stoi(status.substr(status.rfind('\t') + 1));
  EXPECT_NEAR(freq, 600, 6);
  EXPECT_NEAR(speed, 1200, 12);
  // A preamble alone is no transmission: no summary line when it ends.
  harness.FeedSilence(3);
  EXPECT_EQ(harness.decoder.State.PocsagState, 0);
  EXPECT_EQ(harness.text, "");
}

// ---- Interpretation ----------------------------------------------------------------------

// Interprets one batch of codewords (the sync first) as the collection hands it over.
void InterpretBatch(PocsagDecoder& decoder, const std::vector<std::uint32_t>& elements) {
  auto& s = decoder.State;
  std::copy(elements.begin(), elements.end(), s.PocsagBatch.begin());
  s.PocsagBatchCount = static_cast<int>(elements.size());
  s.PocsagBatchPos = 0;
  s.PocsagBatchReady = true;
  decoder.PocsagInterpret();
}

TEST(Interpretation, KeepsUpTo1024MessageCodewordsPerCall) {
  namespace sig = pocsag_signal;
  PocsagHarness harness(0);
  const std::uint32_t nul = sig::MessageWord(0);  // three <NUL> characters minus a bit
  std::vector<std::uint32_t> batch(17, nul);
  batch[0] = formats::kPocsagSync;
  batch[1] = sig::AddressWord(8000, 0);  // frame 0
  InterpretBatch(harness.decoder, batch);
  batch[1] = nul;
  for (int k = 0; k < 64; ++k) InterpretBatch(harness.decoder, batch);  // 1039 in all
  InterpretBatch(harness.decoder, {formats::kPocsagSync, formats::kPocsagIdle});

  // 1024 codewords are 20480 bits: 2925 whole characters; the rest is dropped.
  const auto calls = harness.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Words.size(), kPocsagMaxMessageWords);
  const std::string alpha = formats::PocsagAlphaText(calls[0].Words, formats::AlphaReading::kPlain);
  EXPECT_EQ(alpha.size(), 2925u * 5);
  EXPECT_EQ(alpha.find_first_not_of("<NUL>"), std::string::npos);
  EXPECT_EQ(harness.text, "0008000:\t0\tAlphaNum:\t" + alpha + "\r\n");
  EXPECT_EQ(harness.decoder.Protocol().Syncs(), 66);
  EXPECT_EQ(harness.decoder.Protocol().Idles(), 1);
  EXPECT_FALSE(harness.decoder.Protocol().InCall());
}

TEST(Interpretation, MessageWordsWithoutACallAreSkipped) {
  namespace sig = pocsag_signal;
  PocsagHarness harness(0);
  InterpretBatch(harness.decoder,
                 {formats::kPocsagSync, sig::MessageWord(0x12345), formats::kPocsagIdle,
                  sig::AddressWord(12345, 2), formats::kPocsagIdle});
  EXPECT_EQ(harness.text, "0012345:\t2\tBeep \r\n");
  EXPECT_EQ(harness.decoder.Protocol().Idles(), 2);
  EXPECT_EQ(harness.decoder.Protocol().Syncs(), 1);
}

}  // namespace
}  // namespace tonlark::decoder
