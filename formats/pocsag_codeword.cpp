#include "formats/pocsag_codeword.h"

#include <bit>

namespace tonlark::formats {
namespace {

// Remainder of a 31-bit word (bits 30..0) modulo the generator, by long division.
std::uint32_t Remainder31(std::uint32_t word) {
  for (int bit = 30; bit >= 10; --bit) {
    if (word & (1u << bit)) word ^= kBchGenerator << (bit - 10);
  }
  return word & 0x3FFu;
}

}  // namespace

std::uint32_t BchEncode(std::uint32_t information) {
  const std::uint32_t shifted = (information & 0x1FFFFFu) << 10;
  const std::uint32_t c = shifted | Remainder31(shifted);
  const std::uint32_t parity = std::popcount(c) & 1u;
  return (c << 1) | parity;
}

std::uint32_t BchSyndrome(std::uint32_t codeword) { return Remainder31(codeword >> 1); }

}  // namespace tonlark::formats
