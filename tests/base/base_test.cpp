#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "base/clock.h"
#include "base/convert.h"
#include "base/cp1252.h"
#include "base/locale.h"
#include "base/numeric.h"
#include "base/random.h"

namespace tonlark {
namespace {

TEST(Numeric, RoundTiesToEven) {
  struct Case {
    double x;
    std::int64_t expected;
  };
  for (const Case c : {Case{0.5, 0},
                       {1.5, 2},
                       {2.5, 2},
                       {-2.5, -2},
                       {-0.5, 0},
                       {-1.5, -2},
                       {0.49999, 0},
                       {2.51, 3},
                       {-2.51, -3},
                       {1e12 + 0.5, 1000000000000}}) {
    EXPECT_EQ(Round(c.x), c.expected) << c.x;
  }
}

TEST(Numeric, TruncAndFracGoTowardsZero) {
  EXPECT_EQ(Trunc(2.75), 2.0);
  EXPECT_EQ(Trunc(-2.75), -2.0);
  EXPECT_DOUBLE_EQ(Frac(2.75), 0.75);
  EXPECT_DOUBLE_EQ(Frac(-2.75), -0.75);
}

TEST(Random, SameSeedSameSequenceInUnitInterval) {
  UniformSource a(42), b(42), c(43);
  bool differs = false;
  double sum = 0;
  for (int i = 0; i < 100000; ++i) {
    const double x = a.Next();
    ASSERT_GE(x, 0.0);
    ASSERT_LT(x, 1.0);
    ASSERT_EQ(x, b.Next());
    differs |= x != c.Next();
    sum += x;
  }
  EXPECT_TRUE(differs);
  EXPECT_NEAR(sum / 100000, 0.5, 0.01);
}

TEST(Convert, IntegerConversion) {
  EXPECT_EQ(StrToInt("$1A"), 26);
  EXPECT_EQ(StrToInt(" -12"), -12);
  EXPECT_EQ(StrToInt("+7"), 7);
  EXPECT_EQ(StrToInt("$ff"), 255);
  EXPECT_EQ(StrToInt("-$10"), -16);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
  EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
  for (const char* bad : {"12a", "", " ", "$", "-", "2147483648", "12 ", "0x1A", "1.5", "$1G"}) {
    EXPECT_FALSE(StrToInt(bad).has_value()) << '"' << bad << '"';
  }
}

TEST(Convert, RealConversionFollowsTheDecimalSeparator) {
  const LocaleFacts german = LocaleFacts::German();
  EXPECT_EQ(StrToFloat("1200,5", german), 1200.5);
  EXPECT_EQ(StrToFloat(" -4000 ", german), -4000.0);
  EXPECT_FALSE(StrToFloat("1200.5", german).has_value());
  EXPECT_EQ(StrToFloat("1200.5", LocaleFacts::Neutral()), 1200.5);
  EXPECT_EQ(StrToFloat("1e3", LocaleFacts::Neutral()), 1000.0);
  for (const char* bad : {"", "abc", "12x", "inf", "nan", "1,2,3"}) {
    EXPECT_FALSE(StrToFloat(bad, german).has_value()) << bad;
  }
}

TEST(Convert, FixedFormatting) {
  EXPECT_EQ(FormatFixed(1200, 2, 10, LocaleFacts::Neutral()), "   1200.00");
  EXPECT_EQ(FormatFixed(1200, 2, 10, LocaleFacts::German()), "   1200,00");
  EXPECT_EQ(FormatFixed(1199.996, 2, 0, LocaleFacts::Neutral()), "1200.00");
  EXPECT_EQ(FormatFixed(-3.5, 1, 0, LocaleFacts::German()), "-3,5");
  EXPECT_EQ(IntToHex(0x1A2B, 4), "1A2B");
  EXPECT_EQ(IntToHex(0xC, 2), "0C");
}

TEST(Convert, FixedFormattingIgnoresTheGlobalCLocale) {
  // Qt sets the C locale from the environment; our output must not follow it.
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = before ? before : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
  EXPECT_EQ(FormatFixed(1.25, 2, 0, LocaleFacts::Neutral()), "1.25");
  EXPECT_EQ(StrToFloat("1.25", LocaleFacts::Neutral()), 1.25);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Locale, GermanEnvironmentGivesDecimalCommaAndTwentyFourHours) {
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  const LocaleFacts facts = LocaleFacts::FromEnvironment();
  ::unsetenv("LC_ALL");
  if (facts.DecimalSeparator == '.') GTEST_SKIP() << "de_DE.UTF-8 is not generated here";
  EXPECT_EQ(facts.DecimalSeparator, ',');
  EXPECT_EQ(FormatLongTime({2026, 12, 15, 12, 0, 1}, facts), "12:00:01");
  EXPECT_EQ(FormatLongTime({2026, 12, 15, 7, 5, 9}, facts), "07:05:09");
}

TEST(Clock, LongTimeFormats) {
  LocaleFacts us{'.', "%r", "AM", "PM"};
  EXPECT_EQ(FormatLongTime({2026, 1, 1, 0, 0, 1}, us), "12:00:01 AM");
  EXPECT_EQ(FormatLongTime({2026, 1, 1, 13, 4, 5}, us), "01:04:05 PM");
  EXPECT_EQ(FormatLongTime({2026, 1, 1, 13, 4, 5}, LocaleFacts::Neutral()), "13:04:05");
  FixedClock clock({2026, 12, 15, 12, 0, 1});
  SetUserLocale(LocaleFacts::German());
  EXPECT_EQ(TimeOfDayText(clock), "12:00:01");
}

TEST(Cp1252, GermanLettersRoundTrip) {
  const std::string cp = "\xC4\xD6\xDC\xE4\xF6\xFC\xDF";
  const std::string utf8 = Cp1252ToUtf8(cp);
  EXPECT_EQ(utf8, "ÄÖÜäöüß");
  EXPECT_EQ(Utf8ToCp1252(utf8), cp);
}

TEST(Cp1252, EveryByteRoundTripsIncludingTheC1Range) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "€");
  EXPECT_EQ(Cp1252ToUtf8("\x9F"), "Ÿ");
}

TEST(Cp1252, UnrepresentableAndMalformedBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1252("a\xE2\x82"), "a??");
  EXPECT_EQ(Utf8ToCp1252("日本"), "??");
  EXPECT_EQ(Utf8ToCp1252("\xFF"), "?");
}

}  // namespace
}  // namespace tonlark
