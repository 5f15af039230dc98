// The readings of POCSAG message codewords: numeric digits and 7-bit characters, with the
// German letters and control codes by name.

#include "formats/pocsag_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/pocsag_signal.h"

namespace tonlark::formats {
namespace {

namespace sig = tonlark::pocsag_signal;

struct AlphaCase {
  std::vector<std::uint32_t> words;
  AlphaReading reading;
  std::string expected;
};

// A codeword carries 20 bits, so 7-bit characters run across codeword borders. "Test" needs 28
// bits and takes two codewords, whose 40 bits hold five whole characters, the fifth being EOT as
// fill. "ab" leaves 6 bits over, which are dropped. The kSkyper reading lowers each character by
// one, stopping at 0, and shows the first two as hexadecimal: c (0x63) becomes 62.
TEST(PocsagText, AlphaReadings) {
  const AlphaCase cases[] = {
      {sig::AlphaWords("Test"), AlphaReading::kPlain, "Test<EOT>"},
      {sig::AlphaWords("ab"), AlphaReading::kPlain, "ab"},
      {sig::AlphaWords(""), AlphaReading::kPlain, "<EOT><EOT>"},
      {sig::AlphaWords("[\\]{|}~"), AlphaReading::kPlain, "\xC4\xD6\xDC\xE4\xF6\xFC\xDF<EOT>"},
      {sig::AlphaWords(std::string("\x7F\x01\x1F", 3)), AlphaReading::kPlain,
       "<DEL><SOH><US><EOT><EOT>"},
      {sig::AlphaWords("cdXY"), AlphaReading::kSkyper, "62 63 WX<ETX>"},
      {sig::AlphaWords(std::string("\x00\x01", 2)), AlphaReading::kSkyper, "00 00 "},
  };
  for (const AlphaCase& c : cases) {
    EXPECT_EQ(PocsagAlphaText(c.words, c.reading), c.expected);
    // No character bits carry over from one reading to the next.
    EXPECT_EQ(PocsagAlphaText(c.words, c.reading), c.expected);
  }
}

TEST(PocsagText, NumericReading) {
  struct Case {
    std::string digits;
    std::string shown;
  };
  // Five digits fill one codeword. "12345" still yields five more blanks, from a second codeword
  // of fill digits; x reads as a blank and ( as [.
  const Case cases[] = {
      {"123", "123  "},
      {"12345", "12345     "},
      {"", "     "},
      {"U-[]x(", "U-[] [    "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PocsagNumericDigits(sig::NumericWords(c.digits)), c.shown) << c.digits;
  }
}

TEST(PocsagText, CharNamesTable) {
  EXPECT_STREQ(kPocsagCharNames[0], "<NUL>");
  EXPECT_STREQ(kPocsagCharNames[4], "<EOT>");
  EXPECT_STREQ(kPocsagCharNames[31], "<US>");
  EXPECT_STREQ(kPocsagCharNames[127], "<DEL>");
  for (int c = 32; c < 127; ++c) {
    const std::string german = "\xC4\xD6\xDC\xE4\xF6\xFC\xDF";
    const std::string plain = "[\\]{|}~";
    // A character's place in one string is the place of its German letter in the other: [ is first
    // in both and becomes 0xC4, A umlaut in Windows-1252.
    const auto at = plain.find(static_cast<char>(c));
    const std::string expected =
        at == std::string::npos ? std::string(1, static_cast<char>(c)) : german.substr(at, 1);
    EXPECT_EQ(kPocsagCharNames[c], expected) << c;
  }
}

}  // namespace
}  // namespace tonlark::formats
