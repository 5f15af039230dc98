#pragma once

#include <cstdint>
#include <optional>

// POCSAG on-air format shared by the decoder and the POCSAG encoder: batches of a sync
// codeword and 16 codewords (8 frames of two), codewords of 32 bits sent MSB first, each a
// BCH(31,21) word with an even parity bit.
namespace tonlark::formats {

inline constexpr std::uint32_t kPocsagSync = 0x7CD215D8u;
inline constexpr std::uint32_t kPocsagSyncInverted = 0x832DEA27u;  // ~kPocsagSync
inline constexpr std::uint32_t kPocsagIdle = 0x7A89C197u;
inline constexpr std::uint32_t kBchGenerator = 0x769u;  // x^10+x^9+x^8+x^6+x^5+x^3+1

inline constexpr int kPocsagCodewordBits = 32;
inline constexpr int kPocsagCodewordsPerBatch = 16;
inline constexpr int kPocsagBatchBits = 32 * (1 + kPocsagCodewordsPerBatch);  // 544
inline constexpr std::uint32_t kPocsagMaxAddress = 2097151;                   // 21 bits
inline constexpr int kPocsagMessageBitsPerCodeword = 20;

// Display character of each numeric digit value 0..15.
inline constexpr char kPocsagDigits[17] = "0123456789 U -][";

// The 32-bit codeword (check bits and even parity) for a 21-bit information word:
// flag + 18 address bits + 2 function bits, or flag + 20 message bits.
std::uint32_t BchEncode(std::uint32_t information);

// The 10-bit remainder of a received codeword (parity bit ignored); 0 = consistent.
std::uint32_t BchSyndrome(std::uint32_t codeword);

// A codeword repaired by BchCorrect and how many of its 32 bits were flipped back.
struct BchCorrection {
  std::uint32_t Word = 0;
  int BitsFixed = 0;
};

// Repairs up to two bit errors anywhere in a received codeword, the parity bit included.
// The BCH part alone corrects two errors; the even parity then tells a double error from a
// triple one, so three flipped bits are refused (nullopt) instead of being "repaired" into a
// different codeword.
std::optional<BchCorrection> BchCorrect(std::uint32_t codeword);

// Field layout.
constexpr bool IsMessageCodeword(std::uint32_t codeword) { return (codeword >> 31) != 0; }
// Address bits 20..3 as carried in bits 30..13.
constexpr std::uint32_t AddressHighBits(std::uint32_t codeword) {
  return (codeword >> 13) & 0x3FFFFu;
}
constexpr int FunctionBits(std::uint32_t codeword) {
  return static_cast<int>((codeword >> 11) & 3u);
}
// The 20 message bits, bit 30 of the codeword as bit 19 (sent first).
constexpr std::uint32_t MessageBits(std::uint32_t codeword) { return (codeword >> 11) & 0xFFFFFu; }
// Information word of an address codeword: flag 0, address bits 20..3, function.
constexpr std::uint32_t AddressInformation(std::uint32_t address, int function) {
  return ((address >> 3) & 0x3FFFFu) << 2 | (static_cast<std::uint32_t>(function) & 3u);
}
// The frame an address is sent in: its three low bits.
constexpr int AddressFrame(std::uint32_t address) { return static_cast<int>(address & 7u); }

// Numeric digit k (0..4) of a message codeword, each sent LSB first:
// b(30-4k) + 2 b(29-4k) + 4 b(28-4k) + 8 b(27-4k).
constexpr int NumericDigit(std::uint32_t codeword, int k) {
  int value = 0;
  for (int bit = 0; bit < 4; ++bit) {
    value |= static_cast<int>((codeword >> (30 - 4 * k - bit)) & 1u) << bit;
  }
  return value;
}

}  // namespace tonlark::formats
