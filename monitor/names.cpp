#include "monitor/names.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <vector>

#include "base/cp1252.h"

namespace tonlark::monitor {
namespace {

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  for (std::string& field : fields) field = Trimmed(field);
  return fields;
}

bool IsDecimal(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool IsHex(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

using Entry = std::pair<std::string, std::string>;  // key, name (Windows-1252)
// Reads one line's fields into an entry, or says why not.
using LineReader = std::string (*)(const std::vector<std::string>&, Entry&);

std::string ReadPocsag(const std::vector<std::string>& f, Entry& entry) {
  if (f.size() != 3) return "needs address,function,name";
  if (!IsDecimal(f[0]) || f[0].size() > 7 || std::stol(f[0]) > 2097151) {
    return "the address must be a number up to 2097151";
  }
  std::string key = fmt::format("{:07d}", std::stol(f[0]));
  if (!f[1].empty()) {
    const std::string function = Upper(f[1]);
    if (function.size() != 1 || !((function[0] >= '0' && function[0] <= '3') ||
                                  (function[0] >= 'A' && function[0] <= 'D'))) {
      return "the function must be 0 to 3, a to d, or empty";
    }
    const int digit = function[0] >= 'A' ? function[0] - 'A' : function[0] - '0';
    key += fmt::format(":{}", digit);
  }
  entry = {key, f[2]};
  return "";
}

std::string ReadFms(const std::vector<std::string>& f, Entry& entry) {
  std::string code;
  if (f.size() == 2) {
    code = Upper(f[0]);
    if (code.size() != 8 || !IsHex(code)) return "the code must be eight hex digits";
  } else if (f.size() == 5) {
    const std::size_t widths[] = {1, 1, 2, 4};
    for (int i = 0; i < 4; ++i) {
      if (!IsHex(f[i]) || f[i].size() > widths[i]) {
        return "service, country, place and vehicle must be 1, 1, 2 and 4 hex digits";
      }
      code += std::string(widths[i] - f[i].size(), '0') + Upper(f[i]);
    }
  } else {
    return "needs code,name or service,country,place,vehicle,name";
  }
  entry = {code, f.back()};
  return "";
}

std::string ReadFiveTone(const std::vector<std::string>& f, Entry& entry) {
  if (f.size() != 2) return "needs symbols,name";
  const std::string symbols = Upper(f[0]);
  if (symbols.size() != 5) return "the code must be five symbols";
  entry = {symbols, f[1]};
  return "";
}

std::string ReadFile(const std::filesystem::path& path, LineReader read,
                     std::map<std::string, std::string>& into) {
  if (path.empty()) return "";
  std::ifstream in(path, std::ios::binary);
  if (!in) return path.string() + ": cannot be read";
  std::map<std::string, std::string> names;
  std::string line;
  int number = 0;
  bool first = true;
  while (std::getline(in, line)) {
    ++number;
    const std::string trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    Entry entry;
    const std::string reason = read(CsvFields(trimmed), entry);
    const bool header = first;
    first = false;
    if (!reason.empty()) {
      if (header) continue;  // a heading line such as "address,function,name"
      return fmt::format("{} line {}: {}", path.string(), number, reason);
    }
    names[entry.first] = Utf8ToCp1252(entry.second);
  }
  into = std::move(names);
  return "";
}

}  // namespace

std::string NameBook::Load(const NamesConfig& files) {
  std::map<std::string, std::string> pocsag, fms, fiveTone;
  for (const std::string& error :
       {ReadFile(files.Pocsag, ReadPocsag, pocsag), ReadFile(files.Fms, ReadFms, fms),
        ReadFile(files.FiveTone, ReadFiveTone, fiveTone)}) {
    if (!error.empty()) return error;
  }
  pocsag_ = std::move(pocsag);
  fms_ = std::move(fms);
  fiveTone_ = std::move(fiveTone);
  return "";
}

std::string NameBook::NameOf(const MonitorCall& call) const {
  auto find = [](const std::map<std::string, std::string>& names, const std::string& key) {
    const auto it = names.find(key);
    return it == names.end() ? std::string() : it->second;
  };
  if (call.Format == "pocsag") {
    if (call.Function) {
      if (std::string name = find(pocsag_, fmt::format("{}:{}", call.Code, *call.Function));
          !name.empty()) {
        return name;
      }
    }
    return find(pocsag_, call.Code);
  }
  if (call.Kind == "fms_status") return find(fms_, call.Code);
  if (call.Kind == "five_tone") return find(fiveTone_, call.Code);
  return "";
}

}  // namespace tonlark::monitor
