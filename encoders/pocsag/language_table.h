#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <system_error>

// Language tables of the POCSAG encoder: pagers show national letters in the places of some
// 7-bit codes, so typed Windows-1252 text is translated byte by byte before it is packed into
// alphanumeric codewords. The translations come from an optional text file of named sections
// ("LANGUAGE=name" headers followed by "sent=char" entries).
namespace tonlark::encoders {

inline constexpr char kLanguageFileName[] = "language.df";
inline constexpr char kStandardLanguage[] = "Standard";
inline constexpr int kMaxLanguageNames = 10;
inline constexpr std::size_t kLanguageNameLength = 32;

class LanguageTable {
 public:
  LanguageTable();

  // Entry c is the code sent for the input byte c (its low seven bits go on air).
  std::array<std::uint8_t, 256> CharTable;
  // Section names in file order; LanguageCount of them are valid.
  std::array<std::string, kMaxLanguageNames> LanguageNames;
  int LanguageCount = 0;

  // Collects the section names of the file. A missing or unreadable file leaves the list
  // as it is. False when the file could not be opened or reading it failed part-way (the
  // names read until then are kept); ReadError then says why.
  bool ReadLanguageNames(const std::filesystem::path& path = kLanguageFileName);
  std::error_code ReadError;
  bool ReadLanguageNames(std::istream& file);

  // Rebuilds CharTable: the identity, overlaid with the entries of every section whose header
  // contains `name` (case-sensitive), up to the first later header that does not. A missing
  // file leaves the identity.
  void LoadLanguage(std::string_view name, const std::filesystem::path& path = kLanguageFileName);
  void LoadLanguage(std::string_view name, std::istream& file);

  // True for "Standard" and for every listed section name.
  bool IsKnownLanguage(std::string_view name) const;
};

// The folders the language file is looked up in; an empty one is skipped.
struct LanguageFileFolders {
  std::filesystem::path CurrentDir;
  std::filesystem::path ConfigHome;  // tonlark/language.df below it
  std::filesystem::path ProgramDir;  // ../share/tonlark/language.df beside it
};

// The first regular file among: language.df in the current folder, the user's one in the
// config home, and the example installed with the program. Empty when there is none.
std::filesystem::path FindLanguageFile(const LanguageFileFolders& folders);
// The same for this process: its current folder, $XDG_CONFIG_HOME (or $HOME/.config) and the
// folder of the running program.
std::filesystem::path FindLanguageFile();

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; empty without either.
// Either argument may be null (variable not set).
std::filesystem::path ConfigHomeFrom(const char* xdgConfigHome, const char* home);

}  // namespace tonlark::encoders
