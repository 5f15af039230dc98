#pragma once

#include <string>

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

}  // namespace tonlark::decoder
