#include "formats/shown_text.h"

#include "formats/control_names.h"

namespace tonlark::formats {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `text` and its code point;
// 0 when the first byte does not begin one.
std::size_t Utf8Sequence(std::string_view text, unsigned& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned low = 0x80;   // the range of the second byte, which excludes overlong forms,
  unsigned high = 0xBF;  // surrogates and code points above U+10FFFF
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  return length;
}

}  // namespace

std::string NameControlCodes(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(utf8.size());
  while (!utf8.empty()) {
    unsigned codePoint = 0;
    const std::size_t length = Utf8Sequence(utf8, codePoint);
    const char* name = nullptr;
    if (length == 1 && codePoint != '\t') name = ControlCodeName(codePoint);
    if (length == 2) name = C1ControlName(codePoint);
    if (length == 0) {
      const auto byte = static_cast<unsigned char>(utf8[0]);
      shown += "<0x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
      shown += '>';
      utf8.remove_prefix(1);
      continue;
    }
    if (name != nullptr) {
      shown += name;
    } else {
      shown.append(utf8.substr(0, length));
    }
    utf8.remove_prefix(length);
  }
  return shown;
}

}  // namespace tonlark::formats
