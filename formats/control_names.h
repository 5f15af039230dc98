#pragma once

#include <array>

// Names under which the ASCII control codes are shown wherever received text meets a
// reader: "<NUL>" to "<US>" for codes 0 to 31 and "<DEL>" for 127.
namespace tonlark::formats {

inline constexpr std::array<const char*, 32> kControlCodeNames = {
    "<NUL>", "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>",
    "<BS>",  "<HT>",  "<LF>",  "<VT>",  "<FF>",  "<CR>",  "<SO>",  "<SI>",
    "<DLE>", "<DC1>", "<DC2>", "<DC3>", "<DC4>", "<NAK>", "<SYN>", "<ETB>",
    "<CAN>", "<EM>",  "<SUB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",  "<US>"};
inline constexpr const char* kDeleteName = "<DEL>";

// The name of a control code, or nullptr for a code that is not one.
constexpr const char* ControlCodeName(unsigned char code) {
  if (code < kControlCodeNames.size()) return kControlCodeNames[code];
  return code == 127 ? kDeleteName : nullptr;
}

}  // namespace tonlark::formats
