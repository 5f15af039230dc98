#pragma once

// Test-only POCSAG signal generator, written from the air format alone: codewords from
// BchEncode, calls laid out in batches, and NRZ audio at any bit rate and sample rate.
//
//   auto words = pocsag_signal::LayOutCalls({pocsag_signal::AlphaCall(1234567, 3, "Test")});
//   auto bits = pocsag_signal::TransmissionBits(words);          // preamble + batches
//   auto audio = pocsag_signal::NrzSamples(bits, {.BitRate = 1200});

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string_view>
#include <vector>

#include "formats/pocsag_codeword.h"

namespace tonlark::pocsag_signal {

using formats::BchEncode;
using formats::kPocsagIdle;
using formats::kPocsagSync;

// ---- Codewords ---------------------------------------------------------------------------

inline std::uint32_t AddressWord(std::uint32_t address, int function) {
  return BchEncode(formats::AddressInformation(address, function));
}

// A message codeword from its 20 message bits (bit 19 is sent first).
inline std::uint32_t MessageWord(std::uint32_t messageBits) {
  return BchEncode((1u << 20) | (messageBits & 0xFFFFFu));
}

// Packs values of `width` bits, each sent least significant bit first, into message
// codewords. At least one bit of the terminator `fill` follows; further `fill` values
// complete the last codeword, the last one cut off where the codeword ends.
inline std::vector<std::uint32_t> PackLsbFirst(const std::vector<int>& values, int width,
                                               int fill) {
  std::vector<int> bits;
  for (int value : values) {
    for (int b = 0; b < width; ++b) bits.push_back((value >> b) & 1);
  }
  int fillBit = 0;
  do {
    bits.push_back((fill >> (fillBit++ % width)) & 1);
  } while (bits.size() % 20 != 0);
  std::vector<std::uint32_t> words;
  for (std::size_t start = 0; start < bits.size(); start += 20) {
    std::uint32_t message = 0;
    for (int k = 0; k < 20; ++k)
      message = (message << 1) | static_cast<std::uint32_t>(bits[start + k]);
    words.push_back(MessageWord(message));
  }
  return words;
}

// Numeric message: digit values per character, then 0xC digits (at least one begun).
inline std::vector<std::uint32_t> NumericWords(std::string_view text) {
  std::vector<int> digits;
  for (const char ch : text) {
    int value = 0xA;
    if (ch >= '0' && ch <= '9') value = ch - '0';
    if (ch == 'U' || ch == 'u') value = 0xB;
    if (ch == ' ') value = 0xC;
    if (ch == '-') value = 0xD;
    if (ch == ')' || ch == ']' || ch == '}') value = 0xE;
    if (ch == '(' || ch == '[' || ch == '{') value = 0xF;
    digits.push_back(value);
  }
  return PackLsbFirst(digits, 4, 0xC);
}

// Alphanumeric message: 7-bit characters, then EOT characters (at least one begun).
inline std::vector<std::uint32_t> AlphaWords(std::string_view text) {
  std::vector<int> chars;
  for (const char ch : text) chars.push_back(static_cast<unsigned char>(ch) & 0x7F);
  return PackLsbFirst(chars, 7, 0x04);
}

// ---- Calls and batches --------------------------------------------------------------------

struct Call {
  std::uint32_t Address = 0;
  int Function = 0;
  std::vector<std::uint32_t> Message;  // message codewords; empty for a tone-only call
};

inline Call ToneCall(std::uint32_t address, int function) { return {address, function, {}}; }
inline Call NumericCall(std::uint32_t address, int function, std::string_view digits) {
  return {address, function, NumericWords(digits)};
}
inline Call AlphaCall(std::uint32_t address, int function, std::string_view text) {
  return {address, function, AlphaWords(text)};
}

// The codeword positions of whole batches (a multiple of 16), idle where nothing is sent.
// Each call's address codeword stands at the first position of its frame, in the first
// such position at or after the end of the previous call; messages run on across batches.
inline std::vector<std::uint32_t> LayOutCalls(const std::vector<Call>& calls) {
  std::vector<std::uint32_t> positions;
  for (const Call& call : calls) {
    const std::size_t slot = 2 * static_cast<std::size_t>(formats::AddressFrame(call.Address));
    while (positions.size() % 16 != slot) positions.push_back(kPocsagIdle);
    positions.push_back(AddressWord(call.Address, call.Function));
    positions.insert(positions.end(), call.Message.begin(), call.Message.end());
  }
  // Every message is followed by at least one idle codeword.
  positions.push_back(kPocsagIdle);
  while (positions.size() % 16 != 0) positions.push_back(kPocsagIdle);
  return positions;
}

inline void AppendWordBits(std::vector<int>& bits, std::uint32_t word) {
  for (int b = 31; b >= 0; --b) bits.push_back(static_cast<int>((word >> b) & 1u));
}

// Preamble of alternating bits starting with 0, then a sync before every 16 positions.
// Positions beyond a multiple of 16 form a batch cut short.
inline std::vector<int> TransmissionBits(const std::vector<std::uint32_t>& positions,
                                         int preambleBits = 600) {
  std::vector<int> bits;
  for (int i = 0; i < preambleBits; ++i) bits.push_back(i % 2);
  for (std::size_t p = 0; p < positions.size(); ++p) {
    if (p % 16 == 0) AppendWordBits(bits, kPocsagSync);
    AppendWordBits(bits, positions[p]);
  }
  return bits;
}

// ---- Audio ---------------------------------------------------------------------------------

struct NrzOptions {
  double SampleRate = 11025.0;
  double BitRate = 1200.0;
  double Amplitude = 8000.0;    // a 1 bit is +Amplitude, a 0 bit -Amplitude
  bool Inverted = false;        // swap the levels
  double LowPassHz = 0.0;       // > 0: one-pole low-pass (the de-emphasised line output)
  bool Bilinear = false;        // the low-pass by the bilinear transform, not impulse-invariant
  double NoiseAmplitude = 0.0;  // > 0: uniform noise in [-NoiseAmplitude, NoiseAmplitude)
                                // over the whole output, the silence included
  std::uint64_t NoiseSeed = 1;
  int LeadingSilence = 0;   // samples without signal before the first bit
  int TrailingSilence = 0;  // samples without signal after the last bit
  bool Quantise = true;     // round to whole 16-bit steps, as a sound card delivers
};

// Bit n covers the time [n, n + 1) / BitRate; sample i is taken at time i / SampleRate, so
// the bit boundaries fall at fractional sample positions.
inline std::vector<double> NrzSamples(const std::vector<int>& bits, const NrzOptions& o) {
  std::vector<double> out(static_cast<std::size_t>(o.LeadingSilence), 0.0);
  const double samplesPerBit = o.SampleRate / o.BitRate;
  const auto count = static_cast<std::size_t>(std::ceil(bits.size() * samplesPerBit));
  const double alpha =
      o.LowPassHz > 0 ? 1.0 - std::exp(-2.0 * std::numbers::pi * o.LowPassHz / o.SampleRate) : 1.0;
  // The bilinear one: y[n] = b0 (x[n] + x[n-1]) - a1 y[n-1].
  const double k = std::tan(std::numbers::pi * o.LowPassHz / o.SampleRate);
  const double b0 = k / (1.0 + k);
  const double a1 = (k - 1.0) / (k + 1.0);
  double filtered = 0.0;
  double previous = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    auto bitIndex = static_cast<std::size_t>(static_cast<double>(i) / samplesPerBit);
    if (bitIndex >= bits.size()) bitIndex = bits.size() - 1;
    const bool high = (bits[bitIndex] != 0) != o.Inverted;
    const double level = high ? o.Amplitude : -o.Amplitude;
    if (o.Bilinear && o.LowPassHz > 0) {
      filtered = b0 * (level + previous) - a1 * filtered;
    } else {
      filtered += alpha * (level - filtered);
    }
    previous = level;
    out.push_back(filtered);
  }
  out.insert(out.end(), static_cast<std::size_t>(o.TrailingSilence), 0.0);
  std::mt19937_64 noise(o.NoiseSeed);
  std::uniform_real_distribution<double> uniform(-o.NoiseAmplitude, o.NoiseAmplitude);
  for (double& sample : out) {
    if (o.NoiseAmplitude > 0) sample += uniform(noise);
    if (o.Quantise) sample = std::nearbyint(sample);
    sample = std::fmax(-32768.0, std::fmin(32767.0, sample));
  }
  return out;
}

}  // namespace tonlark::pocsag_signal
