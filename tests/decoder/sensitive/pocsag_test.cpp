#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/pocsag_codeword.h"
#include "tests/support/pocsag_signal.h"
#include "tests/support/sensitive_rig.h"

namespace tonlark::testing {
namespace {

using decoder::InputCharacteristic;
using decoder::Receiver;
namespace ps = pocsag_signal;

const std::vector<ps::Call> kCalls = {ps::AlphaCall(1234567, 3, "Einsatz Nord"),
                                      ps::NumericCall(54321, 0, "0123")};
const std::string kFirstCall = "1234567:\t3\tAlphaNum:\tEinsatz Nord<EOT><EOT>\r\n";
const std::string kSecondCall = "0054321:\t0\tNumerisch:\t0123 \r\n\t\tAlphaNum:\t<DLE>d\r\n";

std::vector<double> Nrz(const std::vector<int>& bits, double bitRate, bool inverted = false,
                        bool line = false) {
  ps::NrzOptions options;
  options.BitRate = bitRate;
  options.Inverted = inverted;
  options.LowPassHz = line ? 300.0 : 0.0;
  options.Quantise = false;
  return ps::NrzSamples(bits, options);
}

std::vector<int> CallBits() { return ps::TransmissionBits(ps::LayOutCalls(kCalls)); }

std::string Decode(Receiver receiver, const std::vector<double>& samples,
                   InputCharacteristic characteristic = InputCharacteristic::kDiscriminator) {
  ReceiverRig rig(receiver, true, true, true, characteristic);
  return rig.Run(samples);
}

// Calls a receiver of each kind gets at a ratio where the zero-crossing chain reads
// nothing but the sensitive chain reads them exactly.
TEST(SensitivePocsag, ReadsNoisyCallsTheExactChainMisses) {
  struct Case {
    double bitRate;
    bool line;
    bool inverted;
    double snrDb;
  };
  for (const Case c : {Case{1200, false, false, 0.0}, Case{512, true, false, 0.0},
                       Case{2400, false, true, 3.0}, Case{1200, true, true, 3.0}}) {
    const auto characteristic =
        c.line ? InputCharacteristic::kLine : InputCharacteristic::kDiscriminator;
    const std::vector<double> samples =
        WithNoise(Nrz(CallBits(), c.bitRate, c.inverted, c.line), c.snrDb, 11);
    const std::string exact = Decode(Receiver::kExact, samples, characteristic);
    const std::string sensitive = Decode(Receiver::kSensitive, samples, characteristic);
    SCOPED_TRACE(std::to_string(c.bitRate) + (c.line ? " line" : " discriminator"));
    EXPECT_EQ(exact.find(kFirstCall), std::string::npos) << exact;
    EXPECT_NE(sensitive.find(kFirstCall), std::string::npos) << sensitive;
    EXPECT_NE(sensitive.find(kSecondCall), std::string::npos) << sensitive;
    EXPECT_NE(sensitive.find("  corrected: "), std::string::npos) << sensitive;
  }
}

// With the automatic characteristic the receiver tells from each preamble whether it is fed
// a discriminator or a line output and the low-pass's corner, and reads calls through
// receivers it was not told about, from the first transmission it hears, however the
// low-pass was discretised; one of each, in one recording, is read as well.
TEST(SensitivePocsag, AutomaticCharacteristicReadsAnyLowPass) {
  struct Case {
    double bitRate;
    double cornerHz;  // 0: the discriminator output
    bool bilinear = false;
  };
  const Case cases[] = {{512, 0},          {512, 300},   {512, 1200},       {1200, 0},
                        {1200, 200},       {1200, 600},  {1200, 2400},      {1200, 300, true},
                        {2400, 0},         {2400, 200},  {2400, 300},       {2400, 600},
                        {2400, 1200},      {2400, 2400}, {2400, 200, true}, {2400, 600, true},
                        {2400, 2400, true}};
  std::vector<double> recording;
  for (const Case& c : cases) {
    ps::NrzOptions options;
    options.BitRate = c.bitRate;
    options.LowPassHz = c.cornerHz;
    options.Bilinear = c.bilinear;
    options.Quantise = false;
    const std::vector<double> samples =
        WithNoise(ps::NrzSamples(CallBits(), options), 10.0, static_cast<unsigned>(c.cornerHz));
    SCOPED_TRACE(std::to_string(c.bitRate) + " bit/s, corner " + std::to_string(c.cornerHz) +
                 (c.bilinear ? " (bilinear)" : ""));
    const std::string text = Decode(Receiver::kSensitive, samples, InputCharacteristic::kAuto);
    EXPECT_NE(text.find(kFirstCall), std::string::npos) << text;
    EXPECT_NE(text.find(kSecondCall), std::string::npos) << text;
    recording.insert(recording.end(), samples.begin(), samples.end());
  }
  const std::string text = Decode(Receiver::kSensitive, recording, InputCharacteristic::kAuto);
  std::size_t calls = 0;
  for (std::size_t at = text.find(kFirstCall); at != std::string::npos;
       at = text.find(kFirstCall, at + 1)) {
    ++calls;
  }
  EXPECT_EQ(calls, std::size(cases)) << text;
}

// Where the first codeword `word` of the calls begins in their bit stream: after the
// preamble, then per batch the sync and sixteen codewords.
std::size_t FirstCodewordStart(std::uint32_t word) {
  const std::vector<std::uint32_t> words = ps::LayOutCalls(kCalls);
  std::size_t index = 0;
  while (words[index] != word) ++index;
  return 600 + (index / 16 + 1) * 32 + index * 32;
}

// The bit stream of the calls with bits of the first call's address codeword flipped
// (positions counted from its first bit).
std::vector<int> WithFlippedAddressBits(const std::vector<int>& positions) {
  std::vector<int> bits = CallBits();
  const std::size_t start = FirstCodewordStart(ps::AddressWord(1234567, 3));
  for (const int p : positions) bits[start + static_cast<std::size_t>(p)] ^= 1;
  return bits;
}

TEST(SensitivePocsag, RepairsOneOrTwoFlippedAddressBitsAndRefusesThree) {
  struct Case {
    std::vector<int> flipped;
    bool callShown;
    const char* counters;
  };
  const Case cases[] = {
      {{5}, true, "crcerrors: 0  corrected: 1"},
      {{0, 31}, true, "crcerrors: 0  corrected: 1"},
      {{3, 17, 29}, false, "crcerrors: 1  corrected: 0"},
  };
  for (const Case& c : cases) {
    const std::string text =
        Decode(Receiver::kSensitive, Nrz(WithFlippedAddressBits(c.flipped), 1200));
    SCOPED_TRACE(c.flipped.size());
    EXPECT_EQ(text.find(kFirstCall) != std::string::npos, c.callShown) << text;
    EXPECT_NE(text.find(c.counters), std::string::npos) << text;
    // Never another pager's address in place of the broken one, and the second call stays.
    EXPECT_NE(text.find(kSecondCall), std::string::npos) << text;
    const std::size_t firstAddressLine = text.find(":\t");
    ASSERT_NE(firstAddressLine, std::string::npos) << text;
    EXPECT_EQ(text.substr(firstAddressLine - 7, 7), c.callShown ? "1234567" : "0054321") << text;
  }
}

// An idle codeword damaged in four bits can lie two bits from a valid address codeword, which
// the code would repair it to: more likely a damaged idle than a call, it gives none.
TEST(SensitivePocsag, AnIdleCodewordTwoBitsFromAnAddressGivesNoCall) {
  // An address codeword six bits from the idle one (the code's least distance).
  std::uint32_t address = 0;
  std::uint32_t word = 0;
  for (std::uint32_t a = 8; word == 0; a += 8) {
    const std::uint32_t candidate = ps::AddressWord(a, 0);
    if (std::popcount(candidate ^ formats::kPocsagIdle) == 6) {
      address = a;
      word = candidate;
    }
  }
  // The first idle codeword of the calls, with four of those six bits flipped.
  std::vector<int> bits = CallBits();
  const std::size_t start = FirstCodewordStart(formats::kPocsagIdle);
  int flipped = 0;
  for (int b = 0; b < 32 && flipped < 4; ++b) {
    if (((word ^ formats::kPocsagIdle) >> (31 - b) & 1u) == 0) continue;
    bits[start + static_cast<std::size_t>(b)] ^= 1;
    ++flipped;
  }
  const std::string text = Decode(Receiver::kSensitive, Nrz(bits, 1200));
  EXPECT_NE(text.find(kFirstCall), std::string::npos) << text;
  EXPECT_NE(text.find(kSecondCall), std::string::npos) << text;
  EXPECT_EQ(text.find(":\t0\tBeep"), std::string::npos) << address << "\n" << text;
}

TEST(SensitivePocsag, NoiseAndSilenceGiveNothing) {
  std::vector<double> noise(8 * 11025, 0.0);
  AddNoise(noise, 3000.0 * 3000.0, 5);
  for (const auto characteristic :
       {InputCharacteristic::kDiscriminator, InputCharacteristic::kLine}) {
    EXPECT_EQ(Decode(Receiver::kSensitive, noise, characteristic), "");
    EXPECT_EQ(Decode(Receiver::kSensitive, std::vector<double>(3 * 11025, 0.0), characteristic),
              "");
  }
}

// A clock that locked on noise must not hold into a fast transmission: noise, then a call
// at 2400 bit/s, then noise and a call at 512 bit/s.
TEST(SensitivePocsag, LetsGoOfTheSignalBetweenTransmissions) {
  std::vector<double> samples(11025, 0.0);
  const std::vector<double> fast = Nrz(CallBits(), 2400);
  samples.insert(samples.end(), fast.begin(), fast.end());
  samples.insert(samples.end(), 1100, 0.0);
  const std::vector<double> slow = Nrz(CallBits(), 512);
  samples.insert(samples.end(), slow.begin(), slow.end());
  samples.insert(samples.end(), 11025, 0.0);
  AddNoise(samples, 2000.0 * 2000.0, 9);
  const std::string text = Decode(Receiver::kSensitive, samples);
  const std::size_t first = text.find(kFirstCall);
  ASSERT_NE(first, std::string::npos) << text;
  const std::size_t second = text.find(kFirstCall, first + 1);
  ASSERT_NE(second, std::string::npos) << text;
  // Each transmission closes with its own summary at its own speed.
  const std::size_t firstSpeed = text.find("speed: ", first);
  const std::size_t secondSpeed = text.find("speed: ", second);
  ASSERT_LT(firstSpeed, second) << text;
  ASSERT_NE(secondSpeed, std::string::npos) << text;
  EXPECT_NEAR(std::stod(text.substr(firstSpeed + 7, 7)), 2400.0, 5.0) << text;
  EXPECT_NEAR(std::stod(text.substr(secondSpeed + 7, 6)), 512.0, 2.0) << text;
}

TEST(SensitivePocsag, TheEngineStartsExactAndSwitchesChains) {
  FixedClock clock(kSensitiveRigTime);
  decoder::DecoderEngine engine(clock, 5);
  EXPECT_EQ(engine.CurrentReceiver(), Receiver::kExact);
  engine.SelectReceiver(Receiver::kSensitive);
  EXPECT_EQ(engine.CurrentReceiver(), Receiver::kSensitive);
  // The characteristic reaches the sensitive chain as well.
  engine.Characteristic = InputCharacteristic::kLine;
  engine.ApplyCharacteristic();
  EXPECT_EQ(engine.SensitivePocsag().CharacteristicSetting.load(), 1);
  // A clean call reads the same through both chains; the sensitive summary adds the
  // repair count.
  const std::vector<double> samples = Nrz(CallBits(), 1200);
  const std::string exact = Decode(Receiver::kExact, samples);
  const std::string sensitive = Decode(Receiver::kSensitive, samples);
  ASSERT_NE(exact.find(kFirstCall), std::string::npos) << exact;
  EXPECT_EQ(sensitive.substr(0, kFirstCall.size()), exact.substr(0, kFirstCall.size()));
  EXPECT_EQ(exact.find("corrected"), std::string::npos) << exact;
  EXPECT_NE(sensitive.find("crcerrors: 0  corrected: 0\r\n"), std::string::npos) << sensitive;
}

}  // namespace
}  // namespace tonlark::testing
