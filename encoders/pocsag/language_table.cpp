#include "encoders/pocsag/language_table.h"

#include "base/program_folder.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

namespace tonlark::encoders {
namespace {

// One line without its line end; files written on either platform end lines in LF or CR LF.
bool ReadLine(std::istream& file, std::string& line) {
  if (!std::getline(file, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool IsHeaderLine(std::string_view line) {
  return line.find('=') != std::string_view::npos &&
         line.find("LANGUAGE") != std::string_view::npos;
}

// A whole decimal number: leading blanks and a sign allowed, nothing after the digits.
std::optional<long long> ParseWholeNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > 0x7FFFFFFFLL + 1) return std::nullopt;
  }
  value = negative ? -value : value;
  if (value < -0x80000000LL || value > 0x7FFFFFFFLL) return std::nullopt;
  return value;
}

// "sent=char": code 127 and above cannot be sent, byte 255 cannot be remapped. A negative
// code keeps its low eight bits.
void ApplyEntry(std::string_view line, std::array<std::uint8_t, 256>& table) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  const auto sent = ParseWholeNumber(line.substr(0, equals));
  const auto typed = ParseWholeNumber(line.substr(equals + 1));
  if (!sent || !typed) return;
  if (*sent >= 127 || *typed < 0 || *typed > 254) return;
  table[static_cast<std::size_t>(*typed)] = static_cast<std::uint8_t>(*sent & 0xFF);
}

}  // namespace

LanguageTable::LanguageTable() {
  for (int c = 0; c < 256; ++c) CharTable[c] = static_cast<std::uint8_t>(c);
}

bool LanguageTable::ReadLanguageNames(const std::filesystem::path& path) {
  ReadError.clear();
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (file && ReadLanguageNames(file)) return true;
  // The stream keeps no reason; the system's last one is it.
  ReadError = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  return false;
}

bool LanguageTable::ReadLanguageNames(std::istream& file) {
  LanguageCount = 0;
  std::string line;
  while (ReadLine(file, line)) {
    if (!IsHeaderLine(line)) continue;
    if (LanguageCount == kMaxLanguageNames) continue;
    LanguageNames[LanguageCount++] = line.substr(line.find('=') + 1, kLanguageNameLength);
  }
  // The end of the file sets eof and fail; a failed read sets bad.
  return !file.bad();
}

void LanguageTable::LoadLanguage(std::string_view name, const std::filesystem::path& path) {
  for (int c = 0; c < 256; ++c) CharTable[c] = static_cast<std::uint8_t>(c);
  std::ifstream file(path, std::ios::binary);
  if (!file) return;
  LoadLanguage(name, file);
}

void LanguageTable::LoadLanguage(std::string_view name, std::istream& file) {
  for (int c = 0; c < 256; ++c) CharTable[c] = static_cast<std::uint8_t>(c);
  enum class Section { kBefore, kInside, kAfter };
  Section section = Section::kBefore;
  std::string line;
  while (ReadLine(file, line)) {
    if (IsHeaderLine(line)) {
      const bool names = line.find(name) != std::string::npos;
      // A later header that also holds the name keeps the selection open, so a name that is
      // part of the next section's name applies both sections.
      if (names && section == Section::kBefore) section = Section::kInside;
      if (!names && section == Section::kInside) section = Section::kAfter;
    }
    if (section == Section::kInside && line.find('=') != std::string::npos) {
      ApplyEntry(line, CharTable);
    }
  }
}

bool LanguageTable::IsKnownLanguage(std::string_view name) const {
  if (name == kStandardLanguage) return true;
  for (int i = 0; i < LanguageCount; ++i) {
    if (LanguageNames[i] == name) return true;
  }
  return false;
}

std::filesystem::path FindLanguageFile(const LanguageFileFolders& folders) {
  namespace fs = std::filesystem;
  // The file at `relative` below `folder`; nothing when the folder is not known.
  auto below = [](const fs::path& folder, const fs::path& relative) {
    return folder.empty() ? fs::path() : folder / relative;
  };
  const fs::path candidates[] = {
      below(folders.CurrentDir, kLanguageFileName),
      below(folders.ConfigHome, fs::path("tonlark") / kLanguageFileName),
      below(folders.ProgramDir, fs::path("..") / "share" / "tonlark" / kLanguageFileName),
  };
  for (const fs::path& candidate : candidates) {
    std::error_code failure;
    if (!candidate.empty() && fs::is_regular_file(candidate, failure)) return candidate;
  }
  return {};
}

std::filesystem::path ConfigHomeFrom(const char* xdgConfigHome, const char* home) {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as if it were not set.
  if (xdgConfigHome != nullptr && std::filesystem::path(xdgConfigHome).is_absolute()) {
    return xdgConfigHome;
  }
  if (home != nullptr && *home != 0) return std::filesystem::path(home) / ".config";
  return {};
}

std::filesystem::path FindLanguageFile() {
  LanguageFileFolders folders;
  std::error_code failure;
  folders.CurrentDir = std::filesystem::current_path(failure);
  if (failure) folders.CurrentDir.clear();
  folders.ConfigHome = ConfigHomeFrom(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  folders.ProgramDir = ProgramFolder();
  return FindLanguageFile(folders);
}

}  // namespace tonlark::encoders
