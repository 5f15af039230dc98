#include "decoder/sinks/view_text.h"

#include "base/cp1252.h"
#include "formats/shown_text.h"

namespace tonlark::decoder {

std::string ViewText(std::string_view cp1252) {
  std::string shown;
  shown.reserve(cp1252.size());
  for (std::size_t start = 0; start < cp1252.size();) {
    const std::size_t end = cp1252.find("\r\n", start);
    const std::size_t lineEnd = end == std::string_view::npos ? cp1252.size() : end;
    shown += formats::NameControlCodes(Cp1252ToUtf8(cp1252.substr(start, lineEnd - start)));
    if (end == std::string_view::npos) break;
    shown += '\n';
    start = end + 2;
  }
  return shown;
}

}  // namespace tonlark::decoder
