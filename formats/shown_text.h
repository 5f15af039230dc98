#pragma once

#include <string>
#include <string_view>

namespace tonlark::formats {

// Text on its way to a reader, made harmless: valid UTF-8 passes, every control code but the
// tab is shown by name ("<ESC>", "<LF>", "<DEL>", "<CSI>"), and a byte that is not part of
// valid UTF-8 is shown as "<0xNN>". Received texts carry arbitrary codes; the terminal and
// the decoder's view both show them through this.
std::string NameControlCodes(std::string_view utf8);

}  // namespace tonlark::formats
