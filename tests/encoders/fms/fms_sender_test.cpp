#include "encoders/fms/fms_sender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "base/numeric.h"
#include "platform/wave_output_memory.h"
#include "tests/support/tone_measure.h"

namespace tonlark::encoders {
namespace {

// Organisation 6, state 9, place 0x21, vehicle 0x1A2B, status 5, Baustufenkennung 0,
// direction 0, TKI 2.
TelegramFields WorkedExample() {
  TelegramFields fields;
  fields.Boskennung = 6;
  fields.Land = 9;
  fields.Ort = 0x21;
  fields.KFZ = 0x1A2B;
  fields.Status = 5;
  fields.Baustufenkennung = 0;
  fields.Richtung = 0;
  fields.TKI = 2;
  return fields;
}

std::vector<int> Bits(const char* groups) {
  std::vector<int> bits;
  for (const char* p = groups; *p != 0; ++p) {
    if (*p == '0' || *p == '1') bits.push_back(*p - '0');
  }
  return bits;
}

class FmsTxTest : public ::testing::Test {
 protected:
  platform::MemoryWaveOutput service_;
  WaveOutput output_{service_};
  UniformSource random_{99};
  FmsTx tx_{output_, random_};

  std::vector<int> Elements() const {
    return std::vector<int>(tx_.FmsBitArray.begin(), tx_.FmsBitArray.begin() + tx_.FmsBitCount);
  }

  std::vector<std::int16_t> Send(int rate, bool filtered, const std::string& text = "") {
    output_.StopPlayback();
    output_.SampleRate = rate;
    tx_.Fields = WorkedExample();
    tx_.TelegramText = text;
    tx_.FilterEnabled = filtered;
    tx_.AssembleFmsTransmission();
    tx_.SynthesizeFms();
    EXPECT_EQ(output_.CurrentState(), WaveOutput::State::kPlaying);
    return service_.Written.empty() ? std::vector<std::int16_t>{} : service_.Written.back();
  }

  // Bits read back from a 48000 Hz signal (40 samples per bit) by the number of sign changes
  // strictly inside each bit: one for 1200 Hz, two for 1800 Hz.
  static std::vector<int> ReadBits(const std::vector<std::int16_t>& s, int firstSample, int count) {
    std::vector<int> bits;
    for (int m = 0; m < count; ++m) {
      const int begin = firstSample + 40 * m;
      int changes = 0;
      for (int i = begin + 3; i < begin + 37; ++i) changes += ((s[i] < 0) != (s[i + 1] < 0));
      bits.push_back(changes == 1 ? 1 : changes == 2 ? 0 : -9);
    }
    return bits;
  }
};

TEST_F(FmsTxTest, AssemblesPreambleSyncStatusBlockAndEndMark) {
  tx_.Fields = WorkedExample();
  tx_.AssembleFmsTransmission();
  const std::vector<int> expected = Bits(
      "1111 1111 1111  0001 1010  "
      "0110 1001 0100 1000 1000 0101 0100 1101 1010 0001 1100 1100");
  std::vector<int> elements = Elements();
  ASSERT_EQ(tx_.FmsBitCount, 69);
  EXPECT_EQ(elements.back(), -1);
  elements.pop_back();
  EXPECT_EQ(elements, expected);
  EXPECT_EQ(tx_.RedundancyByte, 0xCC);
  EXPECT_EQ(tx_.FmsBitPos, 1);
}

TEST_F(FmsTxTest, TextBlocksCarryBlockCountParityCharactersFillersAndAnEndBlock) {
  tx_.Fields = WorkedExample();
  tx_.TelegramText = "Haus\xE4";  // 5 characters, the last with its top bit set
  tx_.AssembleFmsTransmission();
  ASSERT_EQ(tx_.FmsBitCount, 20 + 48 * 3 + 1);
  const int* first = tx_.FmsBitArray.data() + 68;
  const int* second = first + 48;
  // Two text blocks: the count 2 in bits 1..6, LSB first.
  EXPECT_EQ(std::vector<int>(first, first + 8), Bits("0 010000 1"));
  // Seven bits LSB first, then the even parity bit.
  auto slot = [](const int* bits, int at) {
    int code = 0;
    for (int k = 0; k < 8; ++k) code |= bits[at + k] << k;
    return code;
  };
  EXPECT_EQ(slot(first, 8), 'H');              // 1001000: even already
  EXPECT_EQ(slot(first, 16), 'a' | 0x80);      // 1100001: three ones
  EXPECT_EQ(slot(first, 24), 'u' | 0x80);      // 1110101: five ones
  EXPECT_EQ(slot(second, 0), 's' | 0x80);      // 1110011: five ones
  EXPECT_EQ(slot(second, 8), 0x64 | 0x80);     // the top bit is lost: 1100100, three ones
  EXPECT_EQ(slot(second, 16), 4 | 0x80);       // filler
  EXPECT_EQ(slot(second, 24), 4 | 0x80);
  // The status tail is repeated from the status block in every block but the last, which
  // carries the end mark 0xB in place of the status.
  const int* status = tx_.FmsBitArray.data() + 20;
  EXPECT_EQ(std::vector<int>(first + 32, first + 40), std::vector<int>(status + 32, status + 40));
  EXPECT_EQ(std::vector<int>(second + 32, second + 36), Bits("1101"));
  EXPECT_EQ(std::vector<int>(second + 36, second + 40), std::vector<int>(status + 36, status + 40));
  for (const int* block : {first, second}) {
    std::uint8_t data[40];
    for (int k = 0; k < 40; ++k) data[k] = static_cast<std::uint8_t>(block[k]);
    int byte = 0;
    for (int k = 40; k < 48; ++k) byte = byte * 2 + block[k];
    EXPECT_EQ(byte, formats::FmsRedundancy(data) * 2);
  }
}

TEST_F(FmsTxTest, TextLengthDecidesTheNumberOfBlocks) {
  struct Case {
    std::size_t length;
    int elements;
  };
  const Case cases[] = {
      {0, 69},     {1, 117},   {3, 117}, {4, 165}, {7, 165}, {8, 213}, {14, 20 + 48 * 5 + 1},
      {100, 1317}, {150, 1317}};
  for (const Case& c : cases) {
    tx_.TelegramText = std::string(c.length, 'x');
    tx_.AssembleFmsTransmission();
    EXPECT_EQ(tx_.FmsBitCount, c.elements) << c.length << " characters";
  }
  // A 100-character text announces its 26 blocks (bits 2, 4 and 5), a longer one is cut to 100.
  EXPECT_EQ(std::vector<int>(tx_.FmsBitArray.begin() + 68, tx_.FmsBitArray.begin() + 76),
            Bits("0 010110 1"));
}

TEST_F(FmsTxTest, PlainBufferLengthAndDitherOnlyFirstSample) {
  const std::vector<std::int16_t> s = Send(11025, false);
  ASSERT_EQ(s.size(), 1635u);
  EXPECT_EQ(s[0], 0);  // sin 0 plus dither below half a step
  EXPECT_GT(testing::PeakAbs(s, 1, 20), 3000);
  // 68 bits take about 625 samples; the rest is silence.
  EXPECT_EQ(testing::PeakAbs(s, 630, 1635), 0);
}

TEST_F(FmsTxTest, PlainSignalSendsEveryElementAsItsTone) {
  const std::vector<std::int16_t> s = Send(48000, false, "Hallo Leitstel");
  const std::vector<int> sent = Elements();
  EXPECT_EQ(s.size(), static_cast<std::size_t>(Round(40.0 * tx_.FmsBitCount + 1) + 1000));
  const std::vector<int> bits = ReadBits(s, 0, tx_.FmsBitCount - 1);
  EXPECT_EQ(bits, std::vector<int>(sent.begin(), sent.end() - 1));
}

TEST_F(FmsTxTest, FilteredSignalSendsElevenPreambleOnesThenTheTelegram) {
  tx_.FilterCutoff = 4000.0;
  const std::vector<std::int16_t> s = Send(48000, true, "Hallo Leitstel");
  const std::vector<int> sent = Elements();
  EXPECT_EQ(s.size(), static_cast<std::size_t>(40 * tx_.FmsBitCount + 1065));
  // The output runs 32 samples behind the bit clock, the kernel's delay.
  const std::vector<int> bits = ReadBits(s, 32, tx_.FmsBitCount - 2);
  EXPECT_EQ(bits, std::vector<int>(sent.begin() + 1, sent.end() - 1));
  // After the 64 flushed samples there is only silence.
  const int signalEnd = 40 * (tx_.FmsBitCount - 1) + 64;
  EXPECT_EQ(testing::PeakAbs(s, signalEnd + 1, static_cast<int>(s.size())), 0);
}

TEST_F(FmsTxTest, FilteredTablesPassBothTonesAtUnityGain) {
  output_.SampleRate = 48000;
  tx_.FilterCutoff = 4000.0;
  tx_.BuildFilterTables();
  // H = 6 at 48000 Hz: the kernel is symmetric around its centre and starts at zero.
  EXPECT_DOUBLE_EQ(tx_.FmsKernel[0], 0.0);
  for (int m = 1; m < FmsTx::C; ++m) {
    ASSERT_NEAR(tx_.FmsKernel[FmsTx::C + m], tx_.FmsKernel[FmsTx::C - m], 1e-9);
  }
  double kernelSum = 0.0;
  for (double h : tx_.FmsKernel) kernelSum += h;
  EXPECT_NEAR(tx_.KernelSum, kernelSum, 1e-9);
  // Both tones lie well inside the pass band.
  EXPECT_NEAR(tx_.Sine1200Table[2500] / tx_.KernelSum, 1.0, 0.05);
  EXPECT_NEAR(tx_.Sine1800Table[1667] / tx_.KernelSum, 1.0, 0.05);
  // The correction tables fade out at both ends.
  EXPECT_EQ(tx_.SwitchTable[FmsTx::M], 0.0);
  EXPECT_LT(std::abs(tx_.SwitchTable[0]), 0.01 * tx_.KernelSum);
  EXPECT_LT(std::abs(tx_.OnsetTable[FmsTx::M - 1]), 0.01 * tx_.KernelSum);
}

// Rates from the window's list and typed ones, among them rates at which the kernel centre
// falls on a zero crossing of one tone (12700 Hz for 1200 Hz; 19200, 28800 and 57600 Hz for
// 1800 Hz).
constexpr int kTypedRates[] = {8000,  11025, 12700, 16000, 19200, 22050,
                               28800, 32000, 44100, 48000, 57600, 96000};

// The kernel's response at `frequency`: a steady tone leaves the filter scaled by it.
double KernelGain(const FmsTx& tx, double frequency, double rate) {
  double gain = 0.0;
  for (int j = 0; j < FmsTx::M; ++j) {
    gain += tx.FmsKernel[j] *
            std::cos(2.0 * std::numbers::pi * frequency * (j - FmsTx::C) / (FmsTx::K * rate));
  }
  return gain;
}

TEST_F(FmsTxTest, ToneTablesCarryTheKernelGainAtEveryRate) {
  tx_.FilterCutoff = 4000.0;
  std::vector<int> rates(std::begin(kTypedRates), std::end(kTypedRates));
  rates.insert(rates.end(), {kMinSampleRate, 12701, 192000, kMaxSampleRate});
  for (int rate : rates) {
    SCOPED_TRACE(rate);
    output_.SampleRate = rate;
    tx_.BuildFilterTables();
    // Entries 2500 and 1667 lie near the crest of each tone's sine.
    const double r1200 = tx_.Sine1200Table[2500] / std::sin(2.0 * std::numbers::pi * 2500 / 9999);
    const double r1800 = tx_.Sine1800Table[1667] / std::sin(3.0 * std::numbers::pi * 1667 / 9999);
    EXPECT_NEAR(r1200 / KernelGain(tx_, 1200.0, rate), 1.0, 1e-9);
    EXPECT_NEAR(r1800 / KernelGain(tx_, 1800.0, rate), 1.0, 1e-9);
  }
}

// Far above these rates a 4000 Hz band limit keeps so few harmonics that the kernel itself
// starts to damp the tones; that is the filter, not its gain correction.
TEST_F(FmsTxTest, FilteredPeakLevelIsTheSameAtEveryRate) {
  tx_.FilterCutoff = 4000.0;
  const std::string text = "Hallo Leitstelle";
  const std::vector<std::int16_t> atLowestListedRate = Send(11025, true, text);
  const int reference =
      testing::PeakAbs(atLowestListedRate, 0, static_cast<int>(atLowestListedRate.size()));
  EXPECT_NEAR(reference, 4096, 0.03 * 4096);
  for (int rate : kTypedRates) {
    const std::vector<std::int16_t> s = Send(rate, true, text);
    EXPECT_NEAR(testing::PeakAbs(s, 0, static_cast<int>(s.size())), reference, 0.03 * reference)
        << rate << " Hz";
  }
}

TEST_F(FmsTxTest, CutoffAtOrBelowZeroLeavesTheBareHannWindow) {
  output_.SampleRate = 11025;
  tx_.FilterCutoff = 0.0;
  tx_.BuildFilterTables();
  for (int n = 0; n < FmsTx::M; n += 17) {
    EXPECT_NEAR(tx_.FmsKernel[n], 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * n / FmsTx::M)),
                1e-12);
  }
}

TEST_F(FmsTxTest, HugeCutoffStopsAtTheOversampledNyquist) {
  output_.SampleRate = 11025;
  tx_.FilterCutoff = 127.0 * 11025 / 64;  // exactly the last harmonic the grid holds
  tx_.BuildFilterTables();
  const auto widest = tx_.FmsKernel;
  tx_.FilterCutoff = 1e300;
  tx_.BuildFilterTables();
  EXPECT_EQ(tx_.FmsKernel, widest);
  EXPECT_TRUE(std::isfinite(tx_.KernelSum));
}

// Power above `edge` Hz relative to all power, from a Hann-windowed DFT over the signal.
double PowerFractionAbove(const std::vector<std::int16_t>& s, int length, double rate,
                          double edge) {
  double above = 0.0;
  double total = 0.0;
  for (int bin = 1; bin < length / 2; bin += 3) {
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < length; ++i) {
      const double angle = 2.0 * std::numbers::pi * bin * i / length;
      const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / length);
      re += window * s[i] * std::cos(angle);
      im -= window * s[i] * std::sin(angle);
    }
    const double power = re * re + im * im;
    total += power;
    if (bin * rate / length > edge) above += power;
  }
  return above / total;
}

TEST_F(FmsTxTest, FilteredSignalHasFarLessPowerAboveTheCutoff) {
  tx_.FilterCutoff = 2400.0;
  const std::vector<std::int16_t> filtered = Send(48000, true);
  const std::vector<std::int16_t> plain = Send(48000, false);
  const int length = 2400;  // the telegram itself, 60 of its 68 bits
  const double filteredAbove = PowerFractionAbove(filtered, length, 48000, 4000);
  const double plainAbove = PowerFractionAbove(plain, length, 48000, 4000);
  EXPECT_LT(filteredAbove, 1e-6);
  EXPECT_LT(filteredAbove * 100, plainAbove);
}

}  // namespace
}  // namespace tonlark::encoders
