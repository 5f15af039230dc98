/*
 * Checks the POCSAG codeword layer against fixed words, both building a codeword from its 21
 * information bits and reading address, function and digits back out, so that a mistake shared by
 * both directions still shows.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "formats/pocsag_codeword.h"

namespace tonlark::formats {
namespace {

TEST(PocsagCodeword, EncodesTheKnownCodewordsFromTheirInformationWords) {
  const std::uint32_t known[] = {0x00C0E796, 0x00C0FA33,  0x000026EC,  0x7FFFF896, 0xC2619CE1,
                                 0xC261572C, 0x99999F47,  0xC3464622,  0x95A79814, 0xCB902333,
                                 0x90204208, kPocsagSync, kPocsagIdle, 0x00000000};
  for (std::uint32_t codeword : known) {
    EXPECT_EQ(BchEncode(codeword >> 11), codeword) << std::hex << codeword;
    EXPECT_EQ(BchSyndrome(codeword), 0u) << std::hex << codeword;
    EXPECT_EQ(std::popcount(codeword) % 2, 0) << std::hex << codeword;
  }
}

TEST(PocsagCodeword, AddressCodewordsFromAddressAndFunction) {
  struct Case {
    std::uint32_t address;
    int function;
    std::uint32_t codeword;
  };
  // For 12345 the part sent is 12345 / 8 = 1543 and the frame is 12345 & 7 = 1. The frame is not
  // in the codeword, so address 7 with function 0 gives all zeros.
  for (const Case c : {Case{12345, 0, 0x00C0E796},
                       {12345, 3, 0x00C0FA33},
                       {8, 0, 0x000026EC},
                       {2097151, 3, 0x7FFFF896},
                       {7, 0, 0x00000000}}) {
    const std::uint32_t codeword = BchEncode(AddressInformation(c.address, c.function));
    EXPECT_EQ(codeword, c.codeword) << c.address;
    EXPECT_FALSE(IsMessageCodeword(codeword));
    EXPECT_EQ(AddressHighBits(codeword) * 8 + (c.address & 7), c.address);
    EXPECT_EQ(FunctionBits(codeword), c.function);
  }
  EXPECT_EQ(AddressFrame(12345), 1);
}

TEST(PocsagCodeword, EverySingleBitErrorGivesANonZeroSyndrome) {
  for (std::uint32_t codeword : {kPocsagSync, kPocsagIdle, 0xC2619CE1u}) {
    // Bit 0 is left out because it is the even parity bit, which the BCH check bits do not cover.
    for (int bit = 1; bit < 32; ++bit) {
      EXPECT_NE(BchSyndrome(codeword ^ (1u << bit)), 0u) << bit;
    }
  }
  EXPECT_EQ(kPocsagSyncInverted, ~kPocsagSync);
}

TEST(PocsagCodeword, NumericDigitsAreSentLsbFirst) {
  // "123" and two fill digits 0xC.
  const int expected[] = {1, 2, 3, 0xC, 0xC};
  // The low 20 bits of 0x184C33 are the nibbles 8, 4, C, 3, 3; with the bits of each reversed they
  // read 1, 2, 3, C, C.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(NumericDigit(0xC2619CE1, k), expected[k]);
  EXPECT_EQ(MessageBits(0xC2619CE1), 0x184C33u & 0xFFFFFu);
  EXPECT_STREQ(kPocsagDigits, "0123456789 U -][");
}

}  // namespace
}  // namespace tonlark::formats
