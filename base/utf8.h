#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tonlark {

// The first `characters` characters of UTF-8 text, never cutting one in two.
inline std::string Utf8Prefix(std::string_view text, std::size_t characters) {
  std::size_t end = 0;
  for (std::size_t count = 0; end < text.size(); ++end) {
    const bool starts = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    if (starts && count++ == characters) break;
  }
  return std::string(text.substr(0, end));
}

}  // namespace tonlark
