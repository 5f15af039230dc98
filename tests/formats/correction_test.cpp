#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <random>

#include "formats/fms_telegram.h"
#include "formats/pocsag_codeword.h"

namespace tonlark::formats {
namespace {

// Codewords of every kind: sync, idle, addresses, messages, all zero.
constexpr std::uint32_t kWords[] = {kPocsagSync, kPocsagIdle, 0x00C0E796, 0x7FFFF896,
                                    0xC2619CE1,  0x95A79814,  0x00000000, 0xCB902333};

TEST(BchCorrect, LeavesAConsistentCodewordAlone) {
  for (const std::uint32_t word : kWords) {
    const std::optional<BchCorrection> fixed = BchCorrect(word);
    ASSERT_TRUE(fixed.has_value()) << std::hex << word;
    EXPECT_EQ(fixed->Word, word);
    EXPECT_EQ(fixed->BitsFixed, 0);
  }
}

TEST(BchCorrect, RepairsEverySingleAndDoubleBitError) {
  for (const std::uint32_t word : kWords) {
    for (int a = 0; a < 32; ++a) {
      for (int b = a; b < 32; ++b) {
        const std::uint32_t errors = (1u << a) | (1u << b);
        const std::optional<BchCorrection> fixed = BchCorrect(word ^ errors);
        ASSERT_TRUE(fixed.has_value()) << std::hex << word << " bits " << a << "," << b;
        EXPECT_EQ(fixed->Word, word) << std::hex << word << " bits " << a << "," << b;
        EXPECT_EQ(fixed->BitsFixed, a == b ? 1 : 2);
      }
    }
  }
}

TEST(BchCorrect, RefusesEveryTripleBitErrorOfAnAddressCodeword) {
  // Three flips must never come out as some other valid codeword: that would be a call to
  // the wrong pager.
  const std::uint32_t address = BchEncode(AddressInformation(1234567, 2));
  int refused = 0;
  for (int a = 0; a < 32; ++a) {
    for (int b = a + 1; b < 32; ++b) {
      for (int c = b + 1; c < 32; ++c) {
        const std::uint32_t received = address ^ (1u << a) ^ (1u << b) ^ (1u << c);
        EXPECT_FALSE(BchCorrect(received).has_value()) << a << "," << b << "," << c;
        ++refused;
      }
    }
  }
  EXPECT_EQ(refused, 4960);
}

TEST(BchCorrect, NeverReturnsAnInconsistentWord) {
  std::mt19937 random(7);
  for (int n = 0; n < 20000; ++n) {
    const std::uint32_t received = random();
    if (const std::optional<BchCorrection> fixed = BchCorrect(received)) {
      EXPECT_EQ(BchSyndrome(fixed->Word), 0u);
      EXPECT_EQ(std::popcount(fixed->Word) % 2, 0);
      EXPECT_EQ(std::popcount(fixed->Word ^ received), fixed->BitsFixed);
      EXPECT_LE(fixed->BitsFixed, 2);
    }
  }
}

FmsBlockBitArray StatusBlock() {
  FmsStatusFields fields;
  fields.Boskennung = 6;
  fields.Land = 9;
  fields.Ort = 0x4C;
  fields.KFZ = 0x1234;
  fields.Status = 3;
  fields.Richtung = 1;
  fields.TKI = 2;
  FmsBlockBitArray bits{};
  LayOutStatusData(fields, bits.data());
  LayOutRedundancy(bits.data());
  return bits;
}

TEST(FmsCorrectSingleBit, ConsistentBlockNeedsNothing) {
  FmsBlockBitArray bits = StatusBlock();
  EXPECT_EQ(FmsCorrectSingleBit(bits), 0);
  EXPECT_EQ(bits, StatusBlock());
}

TEST(FmsCorrectSingleBit, RepairsAFlipInAnyOfTheFortyEightBits) {
  for (int position = 0; position < kFmsBlockBits; ++position) {
    FmsBlockBitArray bits = StatusBlock();
    bits[position] ^= 1;
    EXPECT_EQ(FmsCorrectSingleBit(bits), 1) << position;
    EXPECT_EQ(bits, StatusBlock()) << position;
  }
}

TEST(FmsCorrectSingleBit, RefusesTwoFlipsAndLeavesTheBlockAsReceived) {
  for (int a = 0; a < kFmsBlockBits; ++a) {
    for (int b = a + 1; b < kFmsBlockBits; ++b) {
      FmsBlockBitArray bits = StatusBlock();
      bits[a] ^= 1;
      bits[b] ^= 1;
      const FmsBlockBitArray received = bits;
      EXPECT_EQ(FmsCorrectSingleBit(bits), -1) << a << "," << b;
      EXPECT_EQ(bits, received);
    }
  }
}

}  // namespace
}  // namespace tonlark::formats
