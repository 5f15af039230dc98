#pragma once

#include <string>

#include "decoder/protocol/events.h"
#include "formats/pocsag_text.h"

namespace tonlark::decoder {

// The decoders' text lines, as the window's view and the command line show them: appended to
// `out` in Windows-1252 with CR LF line ends. A call line starts when its address is heard
// and ends with its message; a text telegram grows block by block.
class TextLineSink final : public EventSink {
 public:
  explicit TextLineSink(std::string& out,
                        formats::PocsagCharset charset = formats::PocsagCharset::kGerman)
      : out_(out), charset_(charset) {}
  void Take(const StampedEvent& event) override;
  void SetCharset(formats::PocsagCharset charset) { charset_ = charset; }

 private:
  std::string& out_;
  formats::PocsagCharset charset_;
};

// The symbols of a five-tone sequence as its line shows them: a tone that matches no symbol
// of the set shows as " fail: ", its frequency and a blank.
std::string FiveToneSymbolText(const FiveToneSequence& sequence);

}  // namespace tonlark::decoder
