#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/clock.h"
#include "decoder/block/signal_block.h"
#include "decoder/sinks/pocsag_logs.h"
#include "formats/five_tone.h"
#include "formats/fms_telegram.h"

namespace tonlark::decoder {

// How the decoders show what they received: the text lines, the log records and the
// structured events (SignalBlock::EventsEnabled). Every receive chain renders through these,
// so a call looks the same whichever chain read it.

enum class AlphaReading { kPlain, kSkyper };

// ---- POCSAG --------------------------------------------------------------------------------

// The numeric reading of message codewords: five digits per codeword.
std::string PocsagNumericDigits(std::span<const std::uint32_t> words);
// The alphanumeric reading: 7-bit characters sent least significant bit first, control
// characters by name; the bits of an unfinished last character are dropped. The Skyper
// reading lowers every character by one and shows those of the first codeword in hex.
std::string PocsagAlphaText(std::span<const std::uint32_t> words, AlphaReading reading);

// A call as its address and message codewords were received (or corrected).
struct PocsagCallRecord {
  int Address = 0;
  int Function = 0;
  double BitRate = 0.0;
  std::span<const std::uint32_t> Words;  // the message codewords in order
};

// The counters of one transmission, shown when it ends.
struct PocsagSummaryRecord {
  std::string TimeBegin;  // time of day of the lock, as text
  int Idles = 0;
  int Syncs = 0;
  int Counts = 0;
  double Speed = 0.0;
  int Fails = 0;
  int CrcErrors = 0;
  // Codewords repaired by error correction; shown only by chains that correct.
  std::optional<int> Corrected;
};

class PocsagRenderer {
 public:
  PocsagRenderer(SignalBlock& block, PocsagLogs& logs, const Clock& clock)
      : block_(block), logs_(logs), clock_(clock) {}

  // The start of a call line ("0012345:\t0\t"); the call's time begins here.
  void AddressLine(int address, int function);
  // The rest of the call line: "Beep", or the readings; the log record and the event.
  void CallEnd(const PocsagCallRecord& call);
  // A call cut off by the end of the transmission keeps only its address line.
  void CallCutOff(const PocsagCallRecord& call);
  // The summary line of a transmission, its stream log record and event.
  void Summary(const PocsagSummaryRecord& summary);

 private:
  void CallEvent(const PocsagCallRecord& call, bool complete, const std::string& numeric,
                 const std::string& alpha);

  SignalBlock& block_;
  PocsagLogs& logs_;
  const Clock& clock_;
};

// ---- FMS -----------------------------------------------------------------------------------

// Slot decisions of one block: 0, 1, or 2 for undecided.
using FmsSlotArray = std::array<std::uint8_t, formats::kFmsBlockBits>;

// Renders the blocks of FMS transmissions. Block 0 of a transmission is the status, block 1
// the first text block (with the text's length), any later block further text.
class FmsRenderer {
 public:
  FmsRenderer(SignalBlock& block, const Clock& clock) : block_(block), clock_(clock) {}

  // Renders block `blockIndex` (0, 1, or 2 for any later one). Returns false when its data
  // part holds an undecided slot: that ends the transmission (and closes an open text).
  bool RenderBlock(int blockIndex, const FmsSlotArray& slots);

 private:
  void StatusEvent(const FmsSlotArray& slots, int firstUndecided);
  void TextEvent();

  SignalBlock& block_;
  const Clock& clock_;
  // The text of the transmission so far, for its event.
  std::string text_;
  int textLength_ = 0;
  int textBlocks_ = 0;
  bool textRedundancyOk_ = true;
};

// Whether a block's redundancy part matches its data part (no undecided slot, the CRC over
// bits 0..39 in bits 40..46 and the closing bit 0).
bool FmsBlockRedundancyMatches(const FmsSlotArray& slots);

// ---- Five-tone -----------------------------------------------------------------------------

inline constexpr int kTonesPerSequence = 5;

// The decoder name of the first symbol of `table` within 2.5 % of `hertz` (already rounded
// to whole hertz), or nullptr.
const char* MatchToneSymbol(const formats::ToneTable& table, double hertz);

// The symbols of five collected frequencies in a tone set: each frequency is rounded to
// whole hertz and matched against the set's symbols in table order within 2.5 %, the first
// match winning; a frequency that matches none shows as " fail: ", its value and a blank.
std::string FiveToneSymbols(const formats::ToneTable& table,
                            const std::array<double, kTonesPerSequence>& tones);

// The line of a received sequence in tone set `tableIndex` (0..3) and its event.
void RenderFiveToneSequence(SignalBlock& block, const Clock& clock, int tableIndex,
                            const std::array<double, kTonesPerSequence>& tones);

}  // namespace tonlark::decoder
