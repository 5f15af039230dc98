#include "decoder/sinks/call_render.h"

#include <cmath>
#include <cstdio>

#include "base/convert.h"
#include "base/numeric.h"
#include "decoder/sinks/event_json.h"
#include "decoder/exact/pocsag.h"
#include "formats/pocsag_codeword.h"

namespace tonlark::decoder {
namespace {

const char* const kDataBrokenText = " Fehler im Datenteil im Bit: ";
const char* const kRedundancyBrokenText = " Fehler im Redundanzteil im Bit: ";

const std::array<const char*, formats::kToneTableCount> kPrefixes = {
    "ZVEI: ", "ZVEI wide: ", "ZVEI narrow: ", "CCIR: "};

constexpr double kMatchTolerance = 0.025;

// Adds the event to the block's event text as one line, when events are on.
void Emit(SignalBlock& block, JsonBuilder& json) {
  json.EndObject();
  block.EventText += json.Text();
  block.EventText += '\n';
}

JsonBuilder StartEvent(const SignalBlock& block, const Clock& clock, std::string_view kind) {
  return BeginEvent(kind, clock.LocalNow(), block.SamplesThrough, block.SampleRate);
}

bool EventsOn(const SignalBlock& block) {
  return block.EventsEnabled.load(std::memory_order_relaxed);
}

std::string HexWord(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(word));
  return text;
}

int SlotValue(const FmsSlotArray& slots, int first, int last) {
  int value = 0;
  for (int k = 0; k <= last - first; ++k) value += slots[first + k] << k;
  return value;
}

int FirstUndecided(const FmsSlotArray& slots) {
  for (int slot = 0; slot < formats::kFmsBlockBits; ++slot) {
    if (slots[slot] == 2) return slot;
  }
  return formats::kFmsBlockBits;
}

std::string Digits(const FmsSlotArray& slots, int first, int count) {
  std::string text;
  for (int d = 0; d < count; ++d) {
    text += formats::kFmsDigits[SlotValue(slots, first + 4 * d, first + 4 * d + 3)];
  }
  return text;
}

void NumberAndText(JsonBuilder& json, std::string_view key, int number, std::string_view text) {
  json.Key(key).BeginObject().Key("number").Integer(number).Key("text").String(text).EndObject();
}

}  // namespace

// ---- POCSAG --------------------------------------------------------------------------------

std::string PocsagNumericDigits(std::span<const std::uint32_t> words) {
  std::string digits;
  digits.reserve(5 * words.size());
  for (const std::uint32_t word : words) {
    for (int k = 0; k < 5; ++k) digits += PocsagDigits[formats::NumericDigit(word, k)];
  }
  return digits;
}

std::string PocsagAlphaText(std::span<const std::uint32_t> words, AlphaReading reading) {
  std::string text;
  int charBits = 0;
  int charBitCount = 0;
  for (std::size_t j = 0; j < words.size(); ++j) {
    for (int bit = 30; bit >= 11; --bit) {
      // Characters are sent least significant bit first.
      charBits |= static_cast<int>((words[j] >> bit) & 1u) << charBitCount;
      charBitCount = (charBitCount + 1) % 7;
      if (charBitCount != 0) continue;
      int c = charBits;
      if (reading == AlphaReading::kSkyper) c = c - 1 < 0 ? 0 : c - 1;
      if (reading == AlphaReading::kSkyper && j == 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned>(c));
        text += hex;
      } else {
        text += PocsagCharNames[c];
      }
      charBits = 0;
    }
  }
  return text;
}

void PocsagRenderer::AddressLine(int address, int function) {
  char text[32];
  std::snprintf(text, sizeof text, "%07d:\t%d\t", address, function);
  block_.OutputText += text;
  auto& log = logs_.MessageLogData;
  log.Address = address;
  log.FunctionBits = function;
  log.TimeBegin = TimeOfDayText(clock_);
}

void PocsagRenderer::CallEnd(const PocsagCallRecord& call) {
  auto& out = block_.OutputText;
  auto& log = logs_.MessageLogData;
  std::string numeric;
  std::string alpha;
  if (call.Words.empty()) {
    out += "Beep \r\n";
    log.MessageType = "Beep";
  } else {
    // Numeric or alphanumeric is never decided: short calls are shown both ways.
    if (call.Words.size() < 5) {
      numeric = PocsagNumericDigits(call.Words);
      // The two tabs indent the alphanumeric reading on the next line.
      out += "Numerisch:\t" + numeric + "\r\n\t\t";
    }
    out += "AlphaNum:\t";
    if (call.Address >= 4000 && call.Address <= 4999) {
      out += "Skyper: ";
      alpha = PocsagAlphaText(call.Words, AlphaReading::kSkyper);
    } else {
      alpha = PocsagAlphaText(call.Words, AlphaReading::kPlain);
    }
    out += alpha;
    out += "\r\n";
    log.MessageType = call.Words.size() > 4 ? "AlphaNum" : "Num?|Alpha?";
  }
  // The log pads the numeric reading to line up with the alphanumeric one.
  log.NumericText = numeric.empty() ? std::string() : numeric + "      ";
  log.AlphaText = alpha;
  log.TimeEnd = TimeOfDayText(clock_);
  if (log.IsOpen.load() == 1) logs_.PocsagMessagesLog(PocsagLogs::kWrite);
  if (EventsOn(block_)) CallEvent(call, true, numeric, alpha);
}

void PocsagRenderer::CallCutOff(const PocsagCallRecord& call) {
  block_.OutputText += "\r\n";
  if (EventsOn(block_)) CallEvent(call, false, {}, {});
}

void PocsagRenderer::CallEvent(const PocsagCallRecord& call, bool complete,
                               const std::string& numeric, const std::string& alpha) {
  JsonBuilder json = StartEvent(block_, clock_, "pocsag_call");
  json.Key("address").Integer(call.Address).Key("function").Integer(call.Function);
  json.Key("bitrate").Number(call.BitRate, 2).Key("complete").Bool(complete);
  if (complete) {
    json.Key("message").String(call.Words.empty() ? "beep" : "text");
    json.Key("numeric");
    if (numeric.empty()) {
      json.Null();
    } else {
      json.String(numeric);
    }
    json.Key("alpha").String(alpha);
    json.Key("skyper").Bool(!call.Words.empty() && call.Address >= 4000 && call.Address <= 4999);
  }
  json.Key("codewords").BeginArray();
  for (const std::uint32_t word : call.Words) {
    json.BeginObject().Key("hex").String(HexWord(word));
    json.Key("check_error").Bool(formats::BchSyndrome(word) != 0).EndObject();
  }
  json.EndArray();
  Emit(block_, json);
}

void PocsagRenderer::Summary(const PocsagSummaryRecord& s) {
  const std::string now = TimeOfDayText(clock_);
  std::string line = s.TimeBegin + " - " + now + "\tidles: " + std::to_string(s.Idles) +
                     "  syncs: " + std::to_string(s.Syncs) +
                     "  counts: " + std::to_string(s.Counts) +
                     "  speed: " + FormatFixed(s.Speed, 2) + "  fails: " + std::to_string(s.Fails) +
                     "  crcerrors: " + std::to_string(s.CrcErrors);
  if (s.Corrected) line += "  corrected: " + std::to_string(*s.Corrected);
  block_.OutputText += line + "\r\n\r\n";

  auto& stream = logs_.StreamLogData;
  stream.TimeBegin = s.TimeBegin;
  stream.TimeEnd = now;
  stream.Idles = s.Idles;
  stream.Syncs = s.Syncs;
  stream.Counts = s.Counts;
  stream.Speed = s.Speed;
  stream.Fails = s.Fails;
  stream.CrcErrors = s.CrcErrors;
  if (stream.IsOpen.load() == 1) logs_.PocsagStreamLog(PocsagLogs::kWrite);
  logs_.MessageLogData.CrcErrors = 0;

  if (!EventsOn(block_)) return;
  JsonBuilder json = StartEvent(block_, clock_, "pocsag_summary");
  json.Key("begin").String(s.TimeBegin).Key("end").String(now);
  json.Key("idles").Integer(s.Idles).Key("syncs").Integer(s.Syncs);
  json.Key("counts").Integer(s.Counts).Key("speed").Number(s.Speed, 2);
  json.Key("fails").Integer(s.Fails).Key("crcerrors").Integer(s.CrcErrors);
  if (s.Corrected) json.Key("corrected").Integer(*s.Corrected);
  Emit(block_, json);
}

// ---- FMS -----------------------------------------------------------------------------------

bool FmsBlockRedundancyMatches(const FmsSlotArray& slots) {
  return FirstUndecided(slots) == formats::kFmsBlockBits &&
         formats::FmsRedundancyMismatch(slots) == 0 && slots[formats::kFmsBlockBits - 1] == 0;
}

bool FmsRenderer::RenderBlock(int blockIndex, const FmsSlotArray& slots) {
  std::string& out = block_.OutputText;
  if (blockIndex == 0) {
    out += TimeOfDayText(clock_);
    out += '\t';
  }
  const int e = FirstUndecided(slots);
  if (e < formats::kFmsDataBits) {
    // A broken data part ends the transmission; after a text it closes the text line.
    if (blockIndex == 0) {
      out += kDataBrokenText;
      out += std::to_string(e + 1);
      out += "\r\n";
    } else if (blockIndex == 2) {
      out += "\r\n";
      if (EventsOn(block_)) TextEvent();
    }
    return false;
  }

  std::string text;
  const auto digit = [&](int first, int last) {
    out += formats::kFmsDigits[SlotValue(slots, first, last)];
  };
  const auto character = [&](int first) {
    const char c = static_cast<char>(SlotValue(slots, first, first + 6));
    out += c;
    text += c;
  };
  switch (blockIndex) {
    case 0:
      out += formats::kFmsOrganisations[SlotValue(slots, 0, 3)];
      out += '\t';
      out += formats::kFmsStates[SlotValue(slots, 4, 7)];
      out += '\t';
      digit(8, 11);
      digit(12, 15);
      out += '\t';
      digit(16, 19);
      digit(20, 23);
      digit(24, 27);
      digit(28, 31);
      out += '\t';
      digit(32, 35);
      out += '\t';
      digit(36, 36);
      out += '\t';
      out += formats::kFmsDirections[SlotValue(slots, 37, 37)];
      out += '\t';
      out += formats::kFmsDecoderTki[SlotValue(slots, 38, 39)];
      out += "\t\t";
      break;
    case 1:
      textLength_ = 2 * SlotValue(slots, 1, 6);
      text_.clear();
      textBlocks_ = 0;
      textRedundancyOk_ = true;
      out += std::to_string(textLength_);
      out += '\t';
      character(8);
      character(16);
      character(24);
      break;
    default:
      character(0);
      character(8);
      character(16);
      character(24);
      break;
  }
  if (e < formats::kFmsBlockBits) {
    out += kRedundancyBrokenText;
    out += std::to_string(e + 1);
  }
  if (blockIndex == 0) {
    out += "\r\n";
    if (EventsOn(block_)) StatusEvent(slots, e);
  } else {
    text_ += text;
    ++textBlocks_;
    textRedundancyOk_ = textRedundancyOk_ && FmsBlockRedundancyMatches(slots);
  }
  return true;
}

void FmsRenderer::StatusEvent(const FmsSlotArray& slots, int firstUndecided) {
  JsonBuilder json = StartEvent(block_, clock_, "fms_status");
  const int organisation = SlotValue(slots, 0, 3);
  const int state = SlotValue(slots, 4, 7);
  const int status = SlotValue(slots, 32, 35);
  const int direction = SlotValue(slots, 37, 37);
  const int tki = SlotValue(slots, 38, 39);
  NumberAndText(json, "organisation", organisation, formats::kFmsOrganisations[organisation]);
  NumberAndText(json, "state", state, formats::kFmsStates[state]);
  const std::string place = Digits(slots, 8, 2);
  const std::string vehicle = Digits(slots, 16, 4);
  NumberAndText(json, "place", SlotValue(slots, 8, 11) * 16 + SlotValue(slots, 12, 15), place);
  int vehicleNumber = 0;
  for (int d = 0; d < 4; ++d)
    vehicleNumber = vehicleNumber * 16 + SlotValue(slots, 16 + 4 * d, 19 + 4 * d);
  NumberAndText(json, "vehicle", vehicleNumber, vehicle);
  NumberAndText(json, "status", status, formats::kFmsDigits[status]);
  NumberAndText(json, "stage", SlotValue(slots, 36, 36),
                formats::kFmsDigits[SlotValue(slots, 36, 36)]);
  NumberAndText(json, "direction", direction, formats::kFmsDirections[direction]);
  NumberAndText(json, "tki", tki, formats::kFmsEncoderTki[tki]);
  json.Key("redundancy_ok").Bool(FmsBlockRedundancyMatches(slots));
  if (firstUndecided < formats::kFmsBlockBits) {
    json.Key("redundancy_error_bit").Integer(firstUndecided + 1);
  }
  Emit(block_, json);
}

void FmsRenderer::TextEvent() {
  JsonBuilder json = StartEvent(block_, clock_, "fms_text");
  // Blocks carry four characters each; fillers complete the last one.
  if (static_cast<int>(text_.size()) > textLength_) text_.resize(textLength_);
  json.Key("length").Integer(textLength_).Key("text").String(text_);
  json.Key("blocks").Integer(textBlocks_).Key("redundancy_ok").Bool(textRedundancyOk_);
  Emit(block_, json);
  text_.clear();
  textBlocks_ = 0;
}

// ---- Five-tone -----------------------------------------------------------------------------

const char* MatchToneSymbol(const formats::ToneTable& table, double hertz) {
  for (int k = 0; k < table.SymbolCount; ++k) {
    const double expected = table.Entries[k].Frequency;
    if (std::fabs(hertz - expected) / expected < kMatchTolerance) {
      return table.Entries[k].DecoderName;
    }
  }
  return nullptr;
}

std::string FiveToneSymbols(const formats::ToneTable& table,
                            const std::array<double, kTonesPerSequence>& tones) {
  std::string symbols;
  for (const double tone : tones) {
    const double hertz = RoundEven(tone);
    if (const char* match = MatchToneSymbol(table, hertz)) {
      symbols += match;
    } else {
      char text[48];
      std::snprintf(text, sizeof text, " fail: %.0f ", hertz);
      symbols += text;
    }
  }
  return symbols;
}

void RenderFiveToneSequence(SignalBlock& block, const Clock& clock, int tableIndex,
                            const std::array<double, kTonesPerSequence>& tones) {
  // Only the four listed sets render; a sequence under any other index is dropped.
  if (tableIndex < 0 || tableIndex >= formats::kToneTableCount) return;
  const formats::ToneTable& table = formats::kToneTables[tableIndex];
  const std::string symbols = FiveToneSymbols(table, tones);
  std::string& out = block.OutputText;
  out += TimeOfDayText(clock);
  out += '\t';
  out += kPrefixes[tableIndex];
  out += symbols;
  out += "\r\n";

  if (!EventsOn(block)) return;
  JsonBuilder json = StartEvent(block, clock, "five_tone");
  json.Key("table").String(table.ComboText).Key("symbols").String(symbols);
  bool complete = true;
  json.Key("tones").BeginArray();
  for (const double tone : tones) {
    const double hertz = RoundEven(tone);
    const char* match = MatchToneSymbol(table, hertz);
    complete = complete && match != nullptr;
    json.BeginObject().Key("frequency").Number(hertz, 0).Key("symbol");
    if (match != nullptr) {
      json.String(match);
    } else {
      json.Null();
    }
    json.Key("failed").Bool(match == nullptr).EndObject();
  }
  json.EndArray().Key("complete").Bool(complete);
  Emit(block, json);
}

}  // namespace tonlark::decoder
