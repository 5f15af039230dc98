#include "formats/pocsag_text.h"

#include <cstdio>
#include <vector>

#include "formats/control_names.h"
#include "formats/pocsag_codeword.h"

namespace tonlark::formats {

namespace {

// The printable characters 32..126, each with its terminating zero, the German letters in
// the places of [ \ ] { | } ~.
constexpr std::array<std::array<char, 2>, 95> kPrintable = [] {
  std::array<std::array<char, 2>, 95> table{};
  for (int c = 32; c < 127; ++c) table[c - 32] = {static_cast<char>(c), 0};
  const char plain[] = "[\\]{|}~";
  const char german[] = "\xC4\xD6\xDC\xE4\xF6\xFC\xDF";
  for (int k = 0; k < 7; ++k) table[plain[k] - 32][0] = german[k];
  return table;
}();

}  // namespace

// Control codes by the names every reader of received text uses.
const std::array<const char*, 128> kPocsagCharNames = [] {
  std::array<const char*, 128> names{};
  for (int c = 0; c < 128; ++c) {
    const char* control = ControlCodeName(static_cast<unsigned char>(c));
    names[c] = control != nullptr ? control : kPrintable[c - 32].data();
  }
  return names;
}();

std::string PocsagNumericDigits(std::span<const std::uint32_t> words) {
  std::string digits;
  digits.reserve(5 * words.size());
  for (const std::uint32_t word : words) {
    for (int k = 0; k < 5; ++k) digits += kPocsagDigits[NumericDigit(word, k)];
  }
  return digits;
}

std::string PocsagAlphaText(std::span<const std::uint32_t> words, AlphaReading reading,
                            PocsagCharset charset) {
  std::string text;
  int charBits = 0;
  int charBitCount = 0;
  for (std::size_t j = 0; j < words.size(); ++j) {
    for (int bit = 30; bit >= 11; --bit) {
      // Characters are sent least significant bit first.
      charBits |= static_cast<int>((words[j] >> bit) & 1u) << charBitCount;
      charBitCount = (charBitCount + 1) % 7;
      if (charBitCount != 0) continue;
      int c = charBits;
      if (reading == AlphaReading::kSkyper) c = c - 1 < 0 ? 0 : c - 1;
      if (reading == AlphaReading::kSkyper && j == 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned>(c));
        text += hex;
      } else if (charset == PocsagCharset::kAscii && c >= 32 && c < 127) {
        text += static_cast<char>(c);
      } else {
        text += kPocsagCharNames[c];
      }
      charBits = 0;
    }
  }
  return text;
}

namespace {

// The 7-bit characters of a message, the bits of an unfinished last one dropped.
std::vector<int> SevenBitCodes(std::span<const std::uint32_t> words) {
  std::vector<int> codes;
  int bits = 0;
  int count = 0;
  for (const std::uint32_t word : words) {
    for (int bit = 30; bit >= 11; --bit) {
      bits |= static_cast<int>((word >> bit) & 1u) << count;
      if (++count < 7) continue;
      codes.push_back(bits);
      bits = 0;
      count = 0;
    }
  }
  return codes;
}

}  // namespace

PocsagMessageKind ClassifyPocsagMessage(std::span<const std::uint32_t> words, int function) {
  if (words.empty()) return PocsagMessageKind::kTone;
  // Numeric pages hold digits, blanks (12) and dashes (13); the other digit values are rare.
  bool digits = words.size() <= 4;
  for (const std::uint32_t word : words) {
    for (int k = 0; k < 5; ++k) {
      const int value = NumericDigit(word, k);
      digits = digits && (value <= 9 || value == 12 || value == 13);
    }
  }
  // Text pages hold printable characters and line breaks; the end marks (NUL, ETX, EOT)
  // that fill the last codeword do not count.
  std::vector<int> codes = SevenBitCodes(words);
  while (!codes.empty() && (codes.back() == 0 || codes.back() == 3 || codes.back() == 4)) {
    codes.pop_back();
  }
  bool printable = !codes.empty();
  for (const int c : codes) printable = printable && ((c >= 32 && c < 127) || c == 10 || c == 13);
  if (digits != printable) return digits ? PocsagMessageKind::kNumeric : PocsagMessageKind::kAlpha;
  if (!digits) return words.size() >= 3 ? PocsagMessageKind::kAlpha : PocsagMessageKind::kNumeric;
  // Both readings look plausible: function 0 is where numeric pagers are called.
  return function == 0 ? PocsagMessageKind::kNumeric : PocsagMessageKind::kAlpha;
}

}  // namespace tonlark::formats
