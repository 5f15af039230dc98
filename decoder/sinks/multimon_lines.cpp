#include "decoder/sinks/multimon_lines.h"

#include <cmath>
#include <cstdio>

#include "formats/five_tone.h"
#include "formats/fms_telegram.h"

namespace tonlark::decoder {
namespace {

// The nominal rate (512, 1200 or 2400) nearest to a measured bit rate.
int NominalPocsagRate(double bitRate) {
  int nearest = 512;
  for (const int rate : {1200, 2400}) {
    if (std::fabs(bitRate - rate) < std::fabs(bitRate - nearest)) nearest = rate;
  }
  return nearest;
}

constexpr char kHex[] = "0123456789abcdef";

// Readers count characters: a field text at a fixed column stays ASCII, German letters
// spelled out, anything else as '?'.
std::string Ascii(std::string_view cp1252) {
  std::string out;
  for (const char c : cp1252) {
    switch (static_cast<unsigned char>(c)) {
      case 0xC4: out += "Ae"; break;
      case 0xD6: out += "Oe"; break;
      case 0xDC: out += "Ue"; break;
      case 0xE4: out += "ae"; break;
      case 0xF6: out += "oe"; break;
      case 0xFC: out += "ue"; break;
      case 0xDF: out += "ss"; break;
      default:
        out += static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127 ? c : '?';
    }
  }
  return out;
}

// "number=text", cut or padded to `width`, then the TAB that puts the next field at its
// column.
std::string Field(const std::string& number, std::string_view text, std::size_t width) {
  std::string field = number + "=" + Ascii(text);
  field.resize(width, ' ');
  return field + '\t';
}

std::string HexDigits(int value, int digits) {
  std::string out;
  for (int d = digits - 1; d >= 0; --d) out += kHex[(value >> (4 * d)) & 0xF];
  return out;
}

std::string PocsagLine(const PocsagCall& call, formats::PocsagCharset charset) {
  char head[64];
  std::snprintf(head, sizeof head, "POCSAG%d: Address: %7d  Function: %d",
                NominalPocsagRate(call.BitRate), call.Address, call.Function);
  std::string line = head;
  switch (formats::ClassifyPocsagMessage(call.Words, call.Function)) {
    case formats::PocsagMessageKind::kTone:
      return line + " ";
    case formats::PocsagMessageKind::kNumeric:
      return line + "  Numeric: " + formats::PocsagNumericDigits(call.Words);
    case formats::PocsagMessageKind::kAlpha:
      break;
  }
  return line + "  Alpha:   " +
         formats::PocsagAlphaText(call.Words, formats::AlphaReadingFor(call.Address), charset);
}

std::string FmsLine(const FmsStatus& status) {
  const formats::FmsStatusFields& f = status.Fields;
  std::string line = "FMS: ";
  for (int nibble = 0; nibble < 12; ++nibble) {
    line += kHex[formats::ReadLsbFirst(status.Slots.data(), 4 * nibble, 4)];
  }
  line += " (";
  line += Field(HexDigits(f.Boskennung, 1), formats::kFmsOrganisations[f.Boskennung], 16);
  line += Field(HexDigits(f.Land, 1), formats::kFmsStates[f.Land], 24);
  line += Field(HexDigits(f.Ort, 2), "Ort", 10);
  line += Field(HexDigits(f.KFZ, 4), "FZG", 11);
  line += Field(HexDigits(f.Status, 1), "Status " + HexDigits(f.Status, 1), 16);
  line += Field(HexDigits(f.Richtung, 1), formats::kFmsDirections[f.Richtung], 10);
  std::string tki = HexDigits(f.TKI, 1) + "=" + formats::kFmsEncoderTki[f.TKI];
  tki.resize(5, ' ');
  line += tki;
  line += status.RedundancyOk ? ") CRC correct" : ") CRC incorrect";
  return line;
}

std::string FiveToneLine(const FiveToneSequence& sequence) {
  static constexpr std::array<const char*, formats::kToneTableCount> kPrefixes = {
      "ZVEI1: ", "ZVEI2: ", "ZVEI3: ", "CCIR: "};
  const formats::ToneTable& table = formats::kToneTables[sequence.TableIndex];
  std::string line = kPrefixes[sequence.TableIndex];
  for (const FiveTone& tone : sequence.Tones) {
    if (tone.Symbol < 0) return {};
    line += tone.Symbol == formats::RepeatToneIndex ? "E" : table.Entries[tone.Symbol].DecoderName;
  }
  return line;
}

}  // namespace

std::string MultimonLine(const StampedEvent& event, formats::PocsagCharset charset) {
  if (const auto* call = std::get_if<PocsagCall>(&event.Event)) {
    // A call the end of the transmission cut off has nothing a reader could use.
    return call->Complete ? PocsagLine(*call, charset) : std::string();
  }
  if (const auto* status = std::get_if<FmsStatus>(&event.Event)) return FmsLine(*status);
  if (const auto* text = std::get_if<FmsText>(&event.Event)) {
    std::string characters = text->Characters;
    while (!characters.empty() && characters.back() == formats::kFmsFillerCode) {
      characters.pop_back();
    }
    return "FMSTXT: " + characters;
  }
  if (const auto* sequence = std::get_if<FiveToneSequence>(&event.Event)) {
    return FiveToneLine(*sequence);
  }
  return {};
}

}  // namespace tonlark::decoder
