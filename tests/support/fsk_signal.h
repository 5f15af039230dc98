#pragma once

// Test-only FMS audio: phase-continuous 1200/1800 Hz FSK at 1200 bit/s and the bit
// sequence of a telegram, laid out from the shared format definitions.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/fms_telegram.h"
#include "tests/support/tone_signal.h"

namespace tonlark::testing {

inline constexpr double kFmsBitSeconds = 1.0 / formats::kFmsBitRate;
// Where the status block starts in a transmission: after preamble and sync word.
inline constexpr int kFmsStatusBlockStart = formats::kFmsPreambleBits + 8;

// One segment per bit: 1 is 1200 Hz, 0 is 1800 Hz.
inline std::vector<ToneSegment> FskSegments(const std::vector<std::uint8_t>& bits) {
  std::vector<ToneSegment> segments;
  segments.reserve(bits.size());
  for (const std::uint8_t bit : bits) {
    const double frequency = bit ? formats::kFmsOneFrequency : formats::kFmsZeroFrequency;
    segments.push_back({frequency, kFmsBitSeconds});
  }
  return segments;
}

inline std::vector<double> FskSignal(const std::vector<std::uint8_t>& bits, int sampleRate = 11025,
                                     double amplitude = 8000.0) {
  return RenderSegments(FskSegments(bits), sampleRate, amplitude);
}

// The 48 bits of a text block: the first carries the length and characters 1 to 3, every
// further block four characters; slots past the end of the text carry the filler code 4.
inline formats::FmsBlockBitArray FmsTextBlock(const formats::FmsStatusFields& fields,
                                              const std::string& text, int blockIndex) {
  formats::FmsBlockBitArray bits{};
  const auto putCharacter = [&](int at, int position) {
    const int code = position < static_cast<int>(text.size())
                         ? static_cast<unsigned char>(text[position]) & 0x7F
                         : formats::kFmsFillerCode;
    for (int k = 0; k < 7; ++k) bits[at + k] = static_cast<std::uint8_t>((code >> k) & 1);
    bits[at + 7] = 0;
  };
  if (blockIndex == 0) {
    const int length = static_cast<int>(text.size());
    bits[0] = 0;
    for (int k = 1; k <= 6; ++k) bits[k] = static_cast<std::uint8_t>((length >> k) & 1);
    bits[7] = 1;
    for (int c = 0; c < 3; ++c) putCharacter(8 + 8 * c, c);
  } else {
    for (int c = 0; c < 4; ++c) putCharacter(8 * c, 3 + 4 * (blockIndex - 1) + c);
  }
  formats::LayOutStatusTail(fields, bits.data());
  formats::LayOutRedundancy(bits.data());
  return bits;
}

// Preamble, sync word, status block and, for a non-empty text, its text blocks.
inline std::vector<std::uint8_t> FmsTransmissionBits(const formats::FmsStatusFields& fields,
                                                     const std::string& text = "") {
  std::vector<std::uint8_t> bits(formats::kFmsPreambleBits, 1);
  for (int k = 7; k >= 0; --k) bits.push_back((formats::kFmsSyncWord >> k) & 1);
  formats::FmsBlockBitArray status{};
  formats::LayOutStatusData(fields, status.data());
  formats::LayOutRedundancy(status.data());
  bits.insert(bits.end(), status.begin(), status.end());
  if (!text.empty()) {
    const int n = static_cast<int>(text.size());
    const int blocks = n <= 3 ? 1 : 1 + (n - 3 + 3) / 4;
    for (int b = 0; b < blocks; ++b) {
      const formats::FmsBlockBitArray block = FmsTextBlock(fields, text, b);
      bits.insert(bits.end(), block.begin(), block.end());
    }
  }
  return bits;
}

// A text telegram as real equipment sends it, laid out from the recorded facts rather than
// from our encoder: the first text block's bits 1..6 count the text blocks, every character
// slot ends in an even parity bit, and the last text block carries the status 0xB.
inline std::vector<std::uint8_t> FmsFieldTextBits(const formats::FmsStatusFields& fields,
                                                  const std::string& text) {
  std::vector<std::uint8_t> bits = FmsTransmissionBits(fields);
  const int n = static_cast<int>(text.size());
  const int blocks = n <= 3 ? 1 : 1 + (n - 3 + 3) / 4;
  for (int b = 0; b < blocks; ++b) {
    formats::FmsBlockBitArray block = FmsTextBlock(fields, text, b);
    if (b == 0) {
      for (int k = 0; k < 6; ++k) block[1 + k] = static_cast<std::uint8_t>((blocks >> k) & 1);
    }
    const int first = b == 0 ? 8 : 0;
    for (int slot = first; slot < 32; slot += 8) {
      int ones = 0;
      for (int k = 0; k < 7; ++k) ones += block[slot + k];
      block[slot + 7] = static_cast<std::uint8_t>(ones % 2);
    }
    if (b == blocks - 1) {
      for (int k = 0; k < 4; ++k) block[32 + k] = static_cast<std::uint8_t>((0xB >> k) & 1);
    }
    formats::LayOutRedundancy(block.data());
    bits.insert(bits.end(), block.begin(), block.end());
  }
  return bits;
}

}  // namespace tonlark::testing
