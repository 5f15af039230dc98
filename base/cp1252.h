#pragma once

#include <string>
#include <string_view>

namespace tonlark {

// The system's texts are Windows-1252 inside; screens, terminals and files get UTF-8.

// Every byte has a code point: the five bytes the code page leaves undefined
// (0x81 0x8D 0x8F 0x90 0x9D) map to the C1 controls of the same number, so any byte
// string survives the round trip.
std::string Cp1252ToUtf8(std::string_view text);

// Characters the code page cannot hold, and malformed UTF-8, become '?'.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace tonlark
