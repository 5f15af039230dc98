#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "encoders/pocsag/language_table.h"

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
  const auto path = std::filesystem::path(source) / "encoders/pocsag/language.df";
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

namespace fs = std::filesystem;

// A working folder, a config home and an installed program (prefix/bin beside
// prefix/share/tonlark), all in a fresh temporary folder that goes with the fixture.
class LanguageFileLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tonlark_lookup_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folders_ = {root_ / "work", root_ / "config", root_ / "prefix" / "bin"};
    for (const fs::path& folder : {folders_.CurrentDir, folders_.ConfigHome / "tonlark",
                                   folders_.ProgramDir, Installed().parent_path()}) {
      fs::create_directories(folder);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path InWorkingFolder() const { return folders_.CurrentDir / "language.df"; }
  fs::path InConfigHome() const { return folders_.ConfigHome / "tonlark" / "language.df"; }
  fs::path Installed() const { return root_ / "prefix" / "share" / "tonlark" / "language.df"; }

  static void Write(const fs::path& path) { std::ofstream(path) << "LANGUAGE=Test\n"; }

  fs::path root_;
  LanguageFileFolders folders_;
};

TEST_F(LanguageFileLookup, WorkingFolderThenConfigHomeThenTheInstalledExample) {
  // Every combination of the three files; bit 0 working folder, 1 config home, 2 installed.
  for (int present = 0; present < 8; ++present) {
    SCOPED_TRACE(present);
    const fs::path files[] = {InWorkingFolder(), InConfigHome(), Installed()};
    fs::path expected;
    for (int i = 2; i >= 0; --i) {
      std::error_code ignored;
      fs::remove(files[i], ignored);
      if ((present >> i) & 1) {
        Write(files[i]);
        expected = files[i];
      }
    }
    const fs::path found = FindLanguageFile(folders_);
    if (expected.empty()) {
      EXPECT_TRUE(found.empty()) << found;
    } else {
      EXPECT_TRUE(fs::equivalent(found, expected)) << found;
    }
  }
}

TEST_F(LanguageFileLookup, OnlyRegularFilesInKnownFoldersCount) {
  Write(Installed());
  // A folder of that name is no language file.
  fs::create_directory(InWorkingFolder());
  fs::create_directory(InConfigHome());
  EXPECT_TRUE(fs::equivalent(FindLanguageFile(folders_), Installed()));
  // A folder that is not known is not looked in.
  EXPECT_TRUE(FindLanguageFile({folders_.CurrentDir, folders_.ConfigHome, {}}).empty());
  // Nor is one that does not exist.
  EXPECT_TRUE(FindLanguageFile({root_ / "gone", root_ / "gone", root_ / "gone" / "bin"}).empty());
}

TEST_F(LanguageFileLookup, FoundFileIsTheOneLoaded) {
  std::ofstream(InConfigHome()) << "LANGUAGE=Eigen\n91=196\n";
  LanguageTable table;
  table.ReadLanguageNames(FindLanguageFile(folders_));
  ASSERT_EQ(table.LanguageCount, 1);
  EXPECT_EQ(table.LanguageNames[0], "Eigen");
}

TEST(ConfigHome, XdgConfigHomeWhenAbsoluteElseDotConfigInHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/etc/xdg-user", "/home/anna", "/etc/xdg-user"},
      {nullptr, "/home/anna", "/home/anna/.config"},
      {"", "/home/anna", "/home/anna/.config"},
      {"relative/config", "/home/anna", "/home/anna/.config"},
      {"/etc/xdg-user", nullptr, "/etc/xdg-user"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConfigHomeFrom(c.xdg, c.home), fs::path(c.expected))
        << (c.xdg ? c.xdg : "(unset)") << ", " << (c.home ? c.home : "(unset)");
  }
}

}  // namespace
}  // namespace tonlark::encoders
