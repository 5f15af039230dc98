#include <gtest/gtest.h>

#include <string>

#include "formats/fms_telegram.h"

namespace tonlark::formats {
namespace {

std::string BitsText(const std::uint8_t* bits, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && i % 4 == 0) text += ' ';
    text += static_cast<char>('0' + bits[i]);
  }
  return text;
}

TEST(FmsTelegram, CatalogueCheckValueOverAsciiDigits) {
  // The catalogued check value needs 72 input bits; the same register run over any length
  // gives it, and the 40-bit entry point must agree with that register.
  const std::string text = "123456789";
  int r = 0;
  for (char c : text) {
    for (int b = 7; b >= 0; --b) {
      const int feedback = ((r >> 6) & 1) ^ ((c >> b) & 1);
      r = (r << 1) & 0x7F;
      if (feedback) r ^= 0x45;
    }
  }
  EXPECT_EQ(r, 0x61);
  // The 40-bit entry point agrees with the reference on the first five characters.
  std::uint8_t bits[40];
  int reference = 0;
  for (int i = 0; i < 40; ++i) {
    bits[i] = static_cast<std::uint8_t>((text[i / 8] >> (7 - i % 8)) & 1);
    const int feedback = ((reference >> 6) & 1) ^ bits[i];
    reference = (reference << 1) & 0x7F;
    if (feedback) reference ^= 0x45;
  }
  EXPECT_EQ(FmsRedundancy(bits), reference);
}

TEST(FmsTelegram, WorkedExampleBlock) {
  FmsStatusFields fields{6, 9, 0x21, 0x1A2B, 5, 0, 0, 2};
  FmsBlockBitArray bits{};
  LayOutStatusData(fields, bits.data());
  EXPECT_EQ(FmsRedundancy(bits.data()), 0x66);
  LayOutRedundancy(bits.data());
  EXPECT_EQ(BitsText(bits.data(), 48),
            "0110 1001 0100 1000 1000 0101 0100 1101 1010 0001 1100 1100");
  EXPECT_EQ(RedundancyByteOf(0x66), 0xCC);
}

TEST(FmsTelegram, OtherRedundancyExamples) {
  FmsBlockBitArray zero{};
  EXPECT_EQ(FmsRedundancy(zero.data()), 0);

  FmsStatusFields fields{0, 0, 0x00, 0x0001, 3, 0, 0, 1};
  FmsBlockBitArray bits{};
  LayOutStatusData(fields, bits.data());
  EXPECT_EQ(FmsRedundancy(bits.data()), 0x1D);
  LayOutRedundancy(bits.data());
  EXPECT_EQ(BitsText(bits.data() + 40, 8), "0011 1010");

  FmsStatusFields place{0, 0, 0xA5, 0, 0, 0, 0, 0};
  LayOutStatusData(place, bits.data());
  EXPECT_EQ(BitsText(bits.data() + 8, 8), "0101 1010");
}

TEST(FmsTelegram, TablesAsStored) {
  EXPECT_STREQ(kFmsOrganisations[6], "Feuerwehr");
  EXPECT_STREQ(kFmsStates[9], "Nord-Westf");
  EXPECT_STREQ(kFmsStates[2], "Bad-W\xFCrt");
  EXPECT_STREQ(kFmsDecoderTki[0], " I");
  EXPECT_STREQ(kFmsEncoderTki[0], "I");
  EXPECT_STREQ(kFmsDigits[15], "F");
  EXPECT_STREQ(kFmsStatusTexts[1][6], "Sprechauforderung");
  EXPECT_STREQ(kFmsStatusTexts[3][6], "Sprechaufforderung");
  EXPECT_STREQ(kFmsStatusTexts[1][12], "dig. Alarmierungssytem");
  EXPECT_STREQ(kFmsStatusTexts[3][13], "dig. Alarmierungssytem");
  EXPECT_STREQ(kFmsStatusTexts[0][3],
               "Einsatzauftrag \xFC"
               "bernommen");
  EXPECT_STREQ(kFmsStatusTexts[3][15], "autom.selektive Quittung");
}

}  // namespace
}  // namespace tonlark::formats
