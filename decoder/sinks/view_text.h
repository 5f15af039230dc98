#pragma once

#include <string>
#include <string_view>

namespace tonlark::decoder {

// The decoders' text (Windows-1252, lines ended by CR LF) as a text view shows it: UTF-8,
// every CR LF a line break, tabs kept for the view's tab stops, and every other control
// code shown by name ("<ESC>", "<CR>", "<DEL>"), since received texts carry arbitrary codes.
std::string ViewText(std::string_view cp1252);

}  // namespace tonlark::decoder
