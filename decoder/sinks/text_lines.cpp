#include "decoder/sinks/text_lines.h"

#include <cstdio>

#include "base/clock.h"
#include "base/convert.h"
#include "formats/five_tone.h"
#include "formats/pocsag_text.h"

namespace tonlark::decoder {
namespace {

using formats::kFmsBlockBits;

const std::array<const char*, formats::kToneTableCount> kFiveTonePrefixes = {
    "ZVEI: ", "ZVEI wide: ", "ZVEI narrow: ", "CCIR: "};

std::string TimeText(const EventStamp& stamp) { return FormatLongTime(stamp.Local); }

const char* Digit(const FmsSlotArray& slots, int first, int count) {
  return formats::kFmsDigits[formats::ReadLsbFirst(slots.data(), first, count)];
}

void RedundancyMark(std::string& out, const std::optional<int>& undecided) {
  if (!undecided) return;
  out += " Fehler im Redundanzteil im Bit: ";
  out += std::to_string(*undecided + 1);
}

struct Renderer {
  std::string& out;
  const EventStamp& stamp;
  formats::PocsagCharset charset;

  void operator()(const PocsagCallBegun& call) const {
    char text[32];
    std::snprintf(text, sizeof text, "%07d:\t%d\t", call.Address, call.Function);
    out += text;
  }

  void operator()(const PocsagCall& call) const {
    if (!call.Complete) {
      out += "\r\n";
      return;
    }
    if (call.Words.empty()) {
      out += "Beep \r\n";
      return;
    }
    // Numeric or alphanumeric is never decided: short calls are shown both ways, the two
    // tabs indenting the alphanumeric reading on the next line.
    if (call.Words.size() < 5) {
      out += "Numerisch:\t" + formats::PocsagNumericDigits(call.Words) + "\r\n\t\t";
    }
    out += "AlphaNum:\t";
    if (formats::IsSkyperAddress(call.Address)) {
      out += "Skyper: ";
      out += formats::PocsagAlphaText(call.Words, formats::AlphaReading::kSkyper, charset);
    } else {
      out += formats::PocsagAlphaText(call.Words, formats::AlphaReading::kPlain, charset);
    }
    out += "\r\n";
  }

  void operator()(const PocsagSummary& s) const {
    std::string line = FormatLongTime(s.Begin) + " - " + TimeText(stamp) +
                       "\tidles: " + std::to_string(s.Idles) +
                       "  syncs: " + std::to_string(s.Syncs) +
                       "  counts: " + std::to_string(s.Counts) +
                       "  speed: " + FormatFixed(s.Speed, 2) +
                       "  fails: " + std::to_string(s.Fails) +
                       "  crcerrors: " + std::to_string(s.CrcErrors);
    if (s.Corrected) line += "  corrected: " + std::to_string(*s.Corrected);
    out += line + "\r\n\r\n";
  }

  void operator()(const FmsStatus& status) const {
    const FmsSlotArray& slots = status.Slots;
    const formats::FmsStatusFields& f = status.Fields;
    out += TimeText(stamp);
    out += '\t';
    out += formats::kFmsOrganisations[f.Boskennung];
    out += '\t';
    out += formats::kFmsStates[f.Land];
    out += '\t';
    out += Digit(slots, 8, 4);
    out += Digit(slots, 12, 4);
    out += '\t';
    for (int nibble = 0; nibble < 4; ++nibble) out += Digit(slots, 16 + 4 * nibble, 4);
    out += '\t';
    out += formats::kFmsDigits[f.Status];
    out += '\t';
    out += formats::kFmsDigits[f.Baustufenkennung];
    out += '\t';
    out += formats::kFmsDirections[f.Richtung];
    out += '\t';
    out += formats::kFmsDecoderTki[f.TKI];
    out += "\t\t";
    RedundancyMark(out, status.UndecidedSlot);
    out += "\r\n";
  }

  void operator()(const FmsBrokenStatus& broken) const {
    out += TimeText(stamp);
    out += "\t Fehler im Datenteil im Bit: ";
    out += std::to_string(broken.UndecidedSlot + 1);
    out += "\r\n";
  }

  void operator()(const FmsTextBlock& block) const {
    if (block.First) {
      // The length as the window has always shown it: the field's value times two.
      out += std::to_string(2 * formats::ReadLsbFirst(block.Slots.data(), 1, 6));
      out += '\t';
    }
    for (int slot = block.First ? 8 : 0; slot < 32; slot += 8) {
      out += static_cast<char>(formats::ReadLsbFirst(block.Slots.data(), slot, 7));
    }
    RedundancyMark(out, block.UndecidedSlot);
    if (block.ParityFaultSlot) {
      out += " Fehler in der Parit\xE4t im Bit: ";
      out += std::to_string(*block.ParityFaultSlot + 1);
    }
  }

  void operator()(const FmsText&) const { out += "\r\n"; }

  void operator()(const FiveToneSequence& sequence) const {
    out += TimeText(stamp);
    out += '\t';
    out += kFiveTonePrefixes[sequence.TableIndex];
    out += FiveToneSymbolText(sequence);
    out += "\r\n";
  }
};

}  // namespace

std::string FiveToneSymbolText(const FiveToneSequence& sequence) {
  const formats::ToneTable& table = formats::kToneTables[sequence.TableIndex];
  std::string symbols;
  for (const FiveTone& tone : sequence.Tones) {
    if (tone.Symbol >= 0) {
      symbols += table.Entries[tone.Symbol].DecoderName;
    } else {
      char text[48];
      std::snprintf(text, sizeof text, " fail: %d ", tone.Frequency);
      symbols += text;
    }
  }
  return symbols;
}

void TextLineSink::Take(const StampedEvent& event) {
  std::visit(Renderer{out_, event.Stamp, charset_}, event.Event);
}

}  // namespace tonlark::decoder
