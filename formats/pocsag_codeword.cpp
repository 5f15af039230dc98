#include "formats/pocsag_codeword.h"

#include <array>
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

// Syndrome of the BCH part (bits 31..1 of a codeword) of a codeword whose only nonzero
// bits are `errors`.
constexpr std::uint32_t ErrorSyndrome(std::uint32_t errors) {
  std::uint32_t word = errors >> 1;
  for (int bit = 30; bit >= 10; --bit) {
    if (word & (1u << bit)) word ^= kBchGenerator << (bit - 10);
  }
  return word & 0x3FFu;
}

// For every 10-bit syndrome, the error pattern of at most two bits within bits 31..1 that
// produces it (0 where none does). The code's distance of five keeps these patterns apart.
constexpr std::array<std::uint32_t, 1024> MakeErrorPatterns() {
  std::array<std::uint32_t, 1024> patterns{};
  for (int first = 1; first < 32; ++first) {
    const std::uint32_t single = 1u << first;
    patterns[ErrorSyndrome(single)] = single;
    for (int second = first + 1; second < 32; ++second) {
      const std::uint32_t pair = single | (1u << second);
      patterns[ErrorSyndrome(pair)] = pair;
    }
  }
  return patterns;
}

constexpr std::array<std::uint32_t, 1024> kErrorPatterns = MakeErrorPatterns();

}  // namespace

std::uint32_t BchEncode(std::uint32_t information) {
  const std::uint32_t shifted = (information & 0x1FFFFFu) << 10;
  const std::uint32_t c = shifted | Remainder31(shifted);
  const std::uint32_t parity = std::popcount(c) & 1u;
  return (c << 1) | parity;
}

std::uint32_t BchSyndrome(std::uint32_t codeword) { return Remainder31(codeword >> 1); }

std::optional<BchCorrection> BchCorrect(std::uint32_t codeword) {
  const std::uint32_t syndrome = BchSyndrome(codeword);
  const std::uint32_t pattern = kErrorPatterns[syndrome];
  if (syndrome != 0 && pattern == 0) return std::nullopt;
  std::uint32_t word = codeword ^ pattern;
  int fixed = std::popcount(pattern);
  if ((std::popcount(word) & 1) != 0) {
    // The parity bit is wrong as well: one more error, which only fits the budget of two
    // when the BCH part needed at most one.
    if (fixed == 2) return std::nullopt;
    word ^= 1u;
    ++fixed;
  }
  return BchCorrection{word, fixed};
}

}  // namespace tonlark::formats
