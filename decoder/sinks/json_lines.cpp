#include "decoder/sinks/json_lines.h"

#include <cstdio>

#include "decoder/sinks/event_json.h"
#include "decoder/sinks/text_lines.h"
#include "formats/five_tone.h"
#include "formats/pocsag_codeword.h"
#include "formats/pocsag_text.h"

namespace tonlark::decoder {
namespace {

std::string HexWord(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(word));
  return text;
}

void NumberAndText(JsonBuilder& json, std::string_view key, int number, std::string_view text) {
  json.Key(key).BeginObject().Key("number").Integer(number).Key("text").String(text).EndObject();
}

const char* TextEndName(FmsTextEnd end) {
  switch (end) {
    case FmsTextEnd::kEndBlock:
      return "end_block";
    case FmsTextEnd::kBlockCount:
      return "block_count";
    case FmsTextEnd::kCharacterCount:
      return "character_count";
    case FmsTextEnd::kBrokenBlock:
      return "broken_block";
    case FmsTextEnd::kSignalLost:
      return "signal_lost";
  }
  return "";
}

const char* MessageKindName(formats::PocsagMessageKind kind) {
  switch (kind) {
    case formats::PocsagMessageKind::kTone:
      return "tone";
    case formats::PocsagMessageKind::kNumeric:
      return "numeric";
    case formats::PocsagMessageKind::kAlpha:
      return "alpha";
  }
  return "";
}

struct JsonRenderer {
  const EventStamp& stamp;
  const JsonOptions& options;

  JsonBuilder Begin(std::string_view kind) const {
    JsonBuilder json = BeginEvent(kind, stamp.Local, stamp.SamplesThrough, stamp.SampleRate);
    json.Key("utc").String(IsoTime(stamp.At, false)).Key("local").String(IsoTime(stamp.At, true));
    if (!options.Label.empty()) json.Key("label").String(options.Label);
    return json;
  }

  std::string operator()(const PocsagCallBegun&) const { return {}; }
  std::string operator()(const FmsTextBlock&) const { return {}; }
  std::string operator()(const FmsBrokenStatus&) const { return {}; }

  std::string operator()(const PocsagCall& call) const {
    JsonBuilder json = Begin("pocsag_call");
    json.Key("address").Integer(call.Address).Key("function").Integer(call.Function);
    json.Key("bitrate").Number(call.BitRate, 2).Key("complete").Bool(call.Complete);
    if (call.Complete) {
      const bool text = !call.Words.empty();
      const bool skyper = text && formats::IsSkyperAddress(call.Address);
      json.Key("message").String(text ? "text" : "beep");
      json.Key("numeric");
      if (text && call.Words.size() < 5) {
        json.String(formats::PocsagNumericDigits(call.Words));
      } else {
        json.Null();
      }
      const formats::AlphaReading reading =
          skyper ? formats::AlphaReading::kSkyper : formats::AlphaReading::kPlain;
      json.Key("alpha").String(
          text ? formats::PocsagAlphaText(call.Words, reading, options.Charset) : std::string());
      json.Key("skyper").Bool(skyper);
      json.Key("alpha_raw").String(
          text ? formats::PocsagAlphaText(call.Words, reading, formats::PocsagCharset::kAscii)
               : std::string());
      json.Key("type").String(
          MessageKindName(formats::ClassifyPocsagMessage(call.Words, call.Function)));
    }
    json.Key("codewords").BeginArray();
    for (const std::uint32_t word : call.Words) {
      json.BeginObject().Key("hex").String(HexWord(word));
      json.Key("check_error").Bool(formats::BchSyndrome(word) != 0).EndObject();
    }
    json.EndArray().EndObject();
    return json.Text();
  }

  std::string operator()(const PocsagSummary& s) const {
    JsonBuilder json = Begin("pocsag_summary");
    json.Key("begin").String(FormatLongTime(s.Begin)).Key("end").String(FormatLongTime(stamp.Local));
    json.Key("idles").Integer(s.Idles).Key("syncs").Integer(s.Syncs);
    json.Key("counts").Integer(s.Counts).Key("speed").Number(s.Speed, 2);
    json.Key("fails").Integer(s.Fails).Key("crcerrors").Integer(s.CrcErrors);
    if (s.Corrected) json.Key("corrected").Integer(*s.Corrected);
    json.EndObject();
    return json.Text();
  }

  std::string operator()(const FmsStatus& status) const {
    const formats::FmsStatusFields& f = status.Fields;
    JsonBuilder json = Begin("fms_status");
    NumberAndText(json, "organisation", f.Boskennung, formats::kFmsOrganisations[f.Boskennung]);
    NumberAndText(json, "state", f.Land, formats::kFmsStates[f.Land]);
    NumberAndText(json, "place", f.Ort, formats::ReadFmsDigits(status.Slots.data(), 8, 2));
    NumberAndText(json, "vehicle", f.KFZ, formats::ReadFmsDigits(status.Slots.data(), 16, 4));
    NumberAndText(json, "status", f.Status, formats::kFmsDigits[f.Status]);
    NumberAndText(json, "stage", f.Baustufenkennung, formats::kFmsDigits[f.Baustufenkennung]);
    NumberAndText(json, "direction", f.Richtung, formats::kFmsDirections[f.Richtung]);
    NumberAndText(json, "tki", f.TKI, formats::kFmsEncoderTki[f.TKI]);
    json.Key("redundancy_ok").Bool(status.RedundancyOk);
    if (status.UndecidedSlot) json.Key("redundancy_error_bit").Integer(*status.UndecidedSlot + 1);
    json.EndObject();
    return json.Text();
  }

  std::string operator()(const FmsText& text) const {
    JsonBuilder json = Begin("fms_text");
    // Blocks carry four characters each (three the first); fillers complete the last one.
    std::string characters = text.Characters;
    while (!characters.empty() && characters.back() == formats::kFmsFillerCode) {
      characters.pop_back();
    }
    json.Key("length").Integer(2 * text.LengthField).Key("text").String(characters);
    json.Key("blocks").Integer(text.Blocks).Key("redundancy_ok").Bool(text.RedundancyOk);
    json.Key("length_field").Integer(text.LengthField);
    json.Key("convention")
        .String(text.Convention == FmsTextConvention::kBlockCount ? "block_count"
                                                                   : "character_count");
    json.Key("end").String(TextEndName(text.End));
    json.Key("parity_faults").Integer(text.ParityFaults);
    json.Key("block_verdicts").BeginArray();
    for (const FmsTextBlockVerdict& verdict : text.BlockVerdicts) {
      json.BeginObject().Key("redundancy_ok").Bool(verdict.RedundancyOk);
      json.Key("parity_faults").Integer(verdict.ParityFaults).EndObject();
    }
    json.EndArray().EndObject();
    return json.Text();
  }

  std::string operator()(const FiveToneSequence& sequence) const {
    const formats::ToneTable& table = formats::kToneTables[sequence.TableIndex];
    JsonBuilder json = Begin("five_tone");
    json.Key("table").String(table.ComboText).Key("symbols").String(FiveToneSymbolText(sequence));
    bool complete = true;
    json.Key("tones").BeginArray();
    for (const FiveTone& tone : sequence.Tones) {
      const bool matched = tone.Symbol >= 0;
      complete = complete && matched;
      json.BeginObject().Key("frequency").Integer(tone.Frequency).Key("symbol");
      if (matched) {
        json.String(table.Entries[tone.Symbol].DecoderName);
      } else {
        json.Null();
      }
      json.Key("failed").Bool(!matched).EndObject();
    }
    json.EndArray().Key("complete").Bool(complete).EndObject();
    return json.Text();
  }
};

}  // namespace

std::string EventJson(const StampedEvent& event, const JsonOptions& options) {
  return std::visit(JsonRenderer{event.Stamp, options}, event.Event);
}

}  // namespace tonlark::decoder
