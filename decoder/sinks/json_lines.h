#pragma once

#include <string>
#include <utility>

#include "decoder/protocol/events.h"
#include "formats/pocsag_text.h"

namespace tonlark::decoder {

struct JsonOptions {
  // Added to every event as "label" when not empty: the receiver that heard it.
  std::string Label;
  // How the "alpha" reading of a pager call shows [ \ ] { | } ~; "alpha_raw" always has
  // the 7-bit characters as they are.
  formats::PocsagCharset Charset = formats::PocsagCharset::kGerman;
};

// The JSON object of an event (one line of `decode --json`, without the line end), or ""
// for the events that only mark progress (a call begun, a text block).
std::string EventJson(const StampedEvent& event, const JsonOptions& options = {});

// One JSON object per line, appended to `out` (UTF-8).
class JsonLineSink final : public EventSink {
 public:
  explicit JsonLineSink(std::string& out, JsonOptions options = {})
      : out_(out), options_(std::move(options)) {}
  void Take(const StampedEvent& event) override;

 private:
  std::string& out_;
  JsonOptions options_;
};

}  // namespace tonlark::decoder
