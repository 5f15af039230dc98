#include "decoder/sinks/event_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/cp1252.h"

namespace tonlark::decoder {

void AppendJsonEscaped(std::string& out, std::string_view cp1252) {
  const std::string utf8 = Cp1252ToUtf8(cp1252);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // C1 controls arrive as the two-byte sequences C2 80 .. C2 9F.
    const bool c1 = byte == 0xC2 && i + 1 < utf8.size() &&
                    static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7F || c1) {
      const unsigned code = c1 ? static_cast<unsigned char>(utf8[++i]) : byte;
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", code);
      out += escaped;
    } else {
      out += static_cast<char>(byte);
    }
  }
}

void JsonBuilder::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasValue_.empty()) {
    if (hasValue_.back()) text_ += ',';
    hasValue_.back() = true;
  }
}

JsonBuilder& JsonBuilder::BeginObject() {
  BeforeValue();
  text_ += '{';
  hasValue_.push_back(false);
  return *this;
}

JsonBuilder& JsonBuilder::EndObject() {
  text_ += '}';
  hasValue_.pop_back();
  return *this;
}

JsonBuilder& JsonBuilder::BeginArray() {
  BeforeValue();
  text_ += '[';
  hasValue_.push_back(false);
  return *this;
}

JsonBuilder& JsonBuilder::EndArray() {
  text_ += ']';
  hasValue_.pop_back();
  return *this;
}

JsonBuilder& JsonBuilder::Key(std::string_view name) {
  BeforeValue();
  text_ += '"';
  AppendJsonEscaped(text_, name);
  text_ += "\":";
  afterKey_ = true;
  return *this;
}

JsonBuilder& JsonBuilder::String(std::string_view cp1252) {
  BeforeValue();
  text_ += '"';
  AppendJsonEscaped(text_, cp1252);
  text_ += '"';
  return *this;
}

JsonBuilder& JsonBuilder::Integer(std::int64_t value) {
  BeforeValue();
  text_ += std::to_string(value);
  return *this;
}

JsonBuilder& JsonBuilder::Number(double value, int decimals) {
  BeforeValue();
  if (!std::isfinite(value)) {
    text_ += "null";  // JSON has no infinities
    return *this;
  }
  char digits[64];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  text_.append(digits, result.ptr);
  return *this;
}

JsonBuilder& JsonBuilder::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
  return *this;
}

JsonBuilder& JsonBuilder::Null() {
  BeforeValue();
  text_ += "null";
  return *this;
}

JsonBuilder BeginEvent(std::string_view kind, const CivilTime& timeOfDay,
                       std::int64_t samplesThrough, int sampleRate) {
  JsonBuilder json;
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", timeOfDay.Hour, timeOfDay.Minute,
                timeOfDay.Second);
  json.BeginObject().Key("kind").String(kind).Key("time").String(time);
  json.Key("position").Number(static_cast<double>(samplesThrough) / sampleRate, 3);
  return json;
}

}  // namespace tonlark::decoder
