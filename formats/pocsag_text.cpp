#include "formats/pocsag_text.h"

#include <cstdio>
#include <vector>

#include "formats/pocsag_codeword.h"

namespace tonlark::formats {

const std::array<const char*, 128> kPocsagCharNames = {
    "<NUL>", "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>", "<BS>",  "<HT>",
    "<LF>",  "<VT>",  "<FF>",  "<CR>",  "<SO>",  "<SI>",  "<DLE>", "<DC1>", "<DC2>", "<DC3>",
    "<DC4>", "<NAK>", "<SYN>", "<ETB>", "<CAN>", "<EM>",  "<SUB>", "<ESC>", "<FS>",  "<GS>",
    "<RS>",  "<US>",  " ",     "!",     "\"",    "#",     "$",     "%",     "&",     "'",
    "(",     ")",     "*",     "+",     ",",     "-",     ".",     "/",     "0",     "1",
    "2",     "3",     "4",     "5",     "6",     "7",     "8",     "9",     ":",     ";",
    "<",     "=",     ">",     "?",     "@",     "A",     "B",     "C",     "D",     "E",
    "F",     "G",     "H",     "I",     "J",     "K",     "L",     "M",     "N",     "O",
    "P",     "Q",     "R",     "S",     "T",     "U",     "V",     "W",     "X",     "Y",
    "Z",     "\xC4",  "\xD6",  "\xDC",  "^",     "_",     "`",     "a",     "b",     "c",
    "d",     "e",     "f",     "g",     "h",     "i",     "j",     "k",     "l",     "m",
    "n",     "o",     "p",     "q",     "r",     "s",     "t",     "u",     "v",     "w",
    "x",     "y",     "z",     "\xE4",  "\xF6",  "\xFC",  "\xDF",  "<DEL>"};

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
