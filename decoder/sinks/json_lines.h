#pragma once

#include <string>

#include "decoder/protocol/events.h"

namespace tonlark::decoder {

// The JSON object of an event (one line of `decode --json`, without the line end), or ""
// for the events that only mark progress (a call begun, a text block).
std::string EventJson(const StampedEvent& event);

// One JSON object per line, appended to `out` (UTF-8).
class JsonLineSink final : public EventSink {
 public:
  explicit JsonLineSink(std::string& out) : out_(out) {}
  void Take(const StampedEvent& event) override;

 private:
  std::string& out_;
};

}  // namespace tonlark::decoder
