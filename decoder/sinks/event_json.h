#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace tonlark::decoder {

// Builds one JSON value (usually an object that becomes one line of the event stream).
// Strings come in as the decoder's Windows-1252 text and leave as UTF-8 with every control
// character escaped, so a received text can never break the line or reach a terminal raw.
// Numbers are written without the user's locale.
class JsonBuilder {
 public:
  JsonBuilder& BeginObject();
  JsonBuilder& EndObject();
  JsonBuilder& BeginArray();
  JsonBuilder& EndArray();
  // The name of the next member of the open object.
  JsonBuilder& Key(std::string_view name);

  JsonBuilder& String(std::string_view cp1252);
  JsonBuilder& Integer(std::int64_t value);
  // Fixed-point with the given number of decimals.
  JsonBuilder& Number(double value, int decimals);
  JsonBuilder& Bool(bool value);
  JsonBuilder& Null();

  const std::string& Text() const { return text_; }

 private:
  void BeforeValue();

  std::string text_;
  // One entry per open object or array: whether a value has been written into it yet.
  std::vector<bool> hasValue_;
  bool afterKey_ = false;
};

// Appends `cp1252` to `out` as the contents of a JSON string (without the quotes).
void AppendJsonEscaped(std::string& out, std::string_view cp1252);

// Starts the object every event shares: its kind, the time of day (HH:MM:SS, 24 hours) and
// the position in the input in seconds (the end of the block that completed the event).
JsonBuilder BeginEvent(std::string_view kind, const CivilTime& timeOfDay,
                       std::int64_t samplesThrough, int sampleRate);

}  // namespace tonlark::decoder
