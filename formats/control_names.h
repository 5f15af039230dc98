#pragma once

#include <array>

// Names under which control codes are shown wherever received or typed text meets a reader:
// "<NUL>" to "<US>" for codes 0 to 31, "<DEL>" for 127, and "<PAD>" to "<APC>" for the C1
// codes 128 to 159 (which a terminal may obey just as it obeys ESC).
namespace tonlark::formats {

inline constexpr std::array<const char*, 32> kControlCodeNames = {
    "<NUL>", "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>",
    "<BS>",  "<HT>",  "<LF>",  "<VT>",  "<FF>",  "<CR>",  "<SO>",  "<SI>",
    "<DLE>", "<DC1>", "<DC2>", "<DC3>", "<DC4>", "<NAK>", "<SYN>", "<ETB>",
    "<CAN>", "<EM>",  "<SUB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",  "<US>"};
inline constexpr const char* kDeleteName = "<DEL>";

inline constexpr std::array<const char*, 32> kC1ControlNames = {
    "<PAD>", "<HOP>",  "<BPH>", "<NBH>", "<IND>", "<NEL>", "<SSA>", "<ESA>",
    "<HTS>", "<HTJ>",  "<VTS>", "<PLD>", "<PLU>", "<RI>",  "<SS2>", "<SS3>",
    "<DCS>", "<PU1>",  "<PU2>", "<STS>", "<CCH>", "<MW>",  "<SPA>", "<EPA>",
    "<SOS>", "<SGCI>", "<SCI>", "<CSI>", "<ST>",  "<OSC>", "<PM>",  "<APC>"};

// The name of a control code, or nullptr for a code that is not one.
constexpr const char* ControlCodeName(unsigned char code) {
  if (code < kControlCodeNames.size()) return kControlCodeNames[code];
  return code == 127 ? kDeleteName : nullptr;
}

// The name of a C1 control code point (U+0080 to U+009F), or nullptr for any other.
constexpr const char* C1ControlName(unsigned codePoint) {
  if (codePoint >= 0x80 && codePoint < 0x80 + kC1ControlNames.size()) {
    return kC1ControlNames[codePoint - 0x80];
  }
  return nullptr;
}

}  // namespace tonlark::formats
