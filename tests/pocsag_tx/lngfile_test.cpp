#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "encoders/pocsag_tx/lngfile.h"

namespace tonlark::encoders {
namespace {

void ExpectIdentityExcept(const LanguageTable& table,
                          std::initializer_list<std::pair<int, int>> changed) {
  for (int c = 0; c < 256; ++c) {
    int expected = c;
    for (auto [typed, sent] : changed) {
      if (typed == c) expected = sent;
    }
    EXPECT_EQ(table.CharTable[c], expected) << "byte " << c;
  }
}

TEST(LanguageTable, MissingFileGivesNoNamesAndTheIdentity) {
  LanguageTable table;
  table.CharTable[65] = 1;
  const std::filesystem::path missing = "/nonexistent/dir/language.df";
  table.ReadLanguageNames(missing);
  table.LoadLanguage("Deutsch", missing);
  EXPECT_EQ(table.LanguageCount, 0);
  ExpectIdentityExcept(table, {});
  EXPECT_TRUE(table.IsKnownLanguage("Standard"));
  EXPECT_FALSE(table.IsKnownLanguage("Deutsch"));
}

TEST(LanguageTable, HeaderNamesInFileOrderCutAndLimited) {
  std::string file = "x=LANGUAGE\r\nLANGUAGE=Eins\r\nlanguage=klein\r\nLANGUAGE Zwei\r\n";
  file += "LANGUAGE=" + std::string(40, 'n') + "\r\n";
  for (int i = 3; i <= 12; ++i) file += "LANGUAGE=L" + std::to_string(i) + "\n";
  std::istringstream in(file);
  LanguageTable table;
  table.ReadLanguageNames(in);
  ASSERT_EQ(table.LanguageCount, 10);
  EXPECT_EQ(table.LanguageNames[0], "LANGUAGE");  // everything after the first "="
  EXPECT_EQ(table.LanguageNames[1], "Eins");
  EXPECT_EQ(table.LanguageNames[2], std::string(32, 'n'));
  EXPECT_EQ(table.LanguageNames[3], "L3");
  EXPECT_EQ(table.LanguageNames[9], "L9");
  EXPECT_TRUE(table.IsKnownLanguage("Eins"));
  EXPECT_FALSE(table.IsKnownLanguage("L10"));
  EXPECT_FALSE(table.IsKnownLanguage("Ein"));
}

TEST(LanguageTable, EntryRules) {
  std::istringstream in(
      "LANGUAGE=Test\n"
      "91=196\n"      // taken
      "  92=  214\n"  // leading blanks allowed
      "127=65\n"      // 127 cannot be sent
      "65=255\n"      // byte 255 cannot be remapped
      "93=220 \n"     // a trailing blank spoils the entry
      "94 =221\n"     // as does a blank after the first number
      "-1=66\n"       // a negative code keeps its low eight bits
      "x=67\n"
      "95=\n"
      "1=2=3\n"
      "10=250\r\n"
      "11=250\n");  // later entries win
  LanguageTable table;
  table.LoadLanguage("Test", in);
  ExpectIdentityExcept(table, {{196, 91}, {214, 92}, {66, 255}, {250, 11}});
}

TEST(LanguageTable, SectionSelection) {
  const std::string file =
      "0=1\n"
      "LANGUAGE=Deutsch\n"
      "91=196\n"
      "LANGUAGE=Deutsch Schweiz\n"  // contains the name: stays selected
      "92=214\n"
      "LANGUAGE=Dansk\n"  // ends the selection for good
      "93=220\n"
      "LANGUAGE=Deutsch alt\n"
      "94=228\n";
  struct Case {
    std::string name;
    std::initializer_list<std::pair<int, int>> changed;
  };
  const Case cases[] = {
      {"Deutsch", {{196, 91}, {214, 92}}},
      {"Schweiz", {{214, 92}}},
      {"Dansk", {{220, 93}}},
      {"deutsch", {}},   // case-sensitive
      {"Standard", {}},  // no header holds it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(file);
    LanguageTable table;
    table.LoadLanguage(c.name, in);
    ExpectIdentityExcept(table, c.changed);
  }
}

TEST(LanguageTable, ShippedFileMapsTheGermanLetters) {
  const char* source = std::getenv("TONLARK_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const auto path = std::filesystem::path(source) / "encoders/pocsag_tx/language.df";
  LanguageTable table;
  table.ReadLanguageNames(path);
  ASSERT_EQ(table.LanguageCount, 1);
  EXPECT_EQ(table.LanguageNames[0], "Deutsch");
  table.LoadLanguage("Deutsch", path);
  ExpectIdentityExcept(
      table, {{196, 91}, {214, 92}, {220, 93}, {228, 123}, {246, 124}, {252, 125}, {223, 126}});
  table.LoadLanguage("Standard", path);
  ExpectIdentityExcept(table, {});
}

}  // namespace
}  // namespace tonlark::encoders
