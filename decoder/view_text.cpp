#include "decoder/view_text.h"

#include "base/cp1252.h"
#include "formats/control_names.h"

namespace tonlark::decoder {

std::string ViewText(std::string_view cp1252) {
  std::string shown;
  shown.reserve(cp1252.size());
  for (std::size_t i = 0; i < cp1252.size(); ++i) {
    const char c = cp1252[i];
    if (c == '\r' && i + 1 < cp1252.size() && cp1252[i + 1] == '\n') {
      shown += '\n';
      ++i;
      continue;
    }
    const char* name =
        c == '\t' ? nullptr : formats::ControlCodeName(static_cast<unsigned char>(c));
    if (name != nullptr) {
      shown += name;
    } else {
      shown += c;
    }
  }
  return Cp1252ToUtf8(shown);
}

}  // namespace tonlark::decoder
