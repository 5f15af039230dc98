#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "formats/fms_telegram.h"

// What the decoders hear, as values: the protocol layers of the three formats turn what a
// receive chain's front end delivers (codewords, blocks, symbols) into these events, and
// sinks turn the events into text lines, JSON, log lines or alarms. Texts are Windows-1252.
namespace tonlark::decoder {

// When an event was completed: the decoder clock's time of day and moment, and the input
// position.
struct EventStamp {
  CivilTime Local;
  Instant At;
  // Input samples processed up to the end of the block that completed the event.
  std::int64_t SamplesThrough = 0;
  int SampleRate = 11025;

  double Seconds() const { return static_cast<double>(SamplesThrough) / SampleRate; }
};

// ---- POCSAG --------------------------------------------------------------------------------

// An address codeword opened a call; its message follows (the text line starts here).
struct PocsagCallBegun {
  int Address = 0;
  int Function = 0;
};

// A call whose message has ended, or that the end of the transmission cut off.
struct PocsagCall {
  int Address = 0;
  int Function = 0;
  // The rate the bit clock locked on; the measured speed comes with the summary.
  double BitRate = 0.0;
  // False for a call cut off by the end of the transmission: only its address is known.
  bool Complete = true;
  // The message codewords in order, as received or repaired.
  std::vector<std::uint32_t> Words;
  // Bits repaired by error correction, and message codewords kept although unreadable.
  int BitsRepaired = 0;
  int UnreadableWords = 0;
  // Codewords that failed their check since the previous call ended (or the transmission
  // began): the messages log shows them with the call.
  int CheckFailures = 0;
  // Time of day of the address codeword.
  CivilTime Begin;
  // Input positions of the address codeword and of the end of the call, in samples.
  std::int64_t StartSample = 0;
  std::int64_t EndSample = 0;
};

// The counters of one transmission, when it ends.
struct PocsagSummary {
  CivilTime Begin;  // time of day of the lock
  int Idles = 0;
  int Syncs = 0;
  int Counts = 0;
  double Speed = 0.0;
  int Fails = 0;
  int CrcErrors = 0;
  // Codewords repaired by error correction, from chains that correct.
  std::optional<int> Corrected;
};

// ---- FMS -----------------------------------------------------------------------------------

// Slot decisions of one block: 0, 1, or 2 for undecided.
using FmsSlotArray = std::array<std::uint8_t, formats::kFmsBlockBits>;

// The index of the first undecided slot of a block, kFmsBlockBits when there is none.
int FirstUndecidedSlot(const FmsSlotArray& slots);
// Whether a block's redundancy part matches its data part (no undecided slot, the CRC over
// bits 0..39 in bits 40..46 and the closing bit 0).
bool FmsBlockRedundancyMatches(const FmsSlotArray& slots);

// A status block with a whole data part.
struct FmsStatus {
  FmsSlotArray Slots{};
  formats::FmsStatusFields Fields;
  bool RedundancyOk = false;
  // The first undecided slot of the redundancy part (0-based), if any.
  std::optional<int> UndecidedSlot;
};

// A status block whose data part holds an undecided slot: the transmission ends there.
struct FmsBrokenStatus {
  int UndecidedSlot = 0;  // 0-based
};

// One block of a text as it arrives (first = the block with the length field).
struct FmsTextBlock {
  bool First = false;
  FmsSlotArray Slots{};
  std::optional<int> UndecidedSlot;  // in the redundancy part
  // The parity bit (0-based slot) of the first character with odd parity, for texts whose
  // sender writes parity.
  std::optional<int> ParityFaultSlot;
};

// How a sender wrote its text: the length field counts the text blocks and every character
// carries even parity (as real equipment sends it), or the field holds half the character
// count and the parity bits stay 0 (older senders, this program's own older files).
enum class FmsTextConvention { kBlockCount, kCharacterCount };

// Why a text ended.
enum class FmsTextEnd { kEndBlock, kBlockCount, kCharacterCount, kBrokenBlock, kSignalLost };

struct FmsTextBlockVerdict {
  bool RedundancyOk = true;
  int ParityFaults = 0;  // characters with odd parity
};

// A text telegram once it has ended.
struct FmsText {
  // Every character of its blocks, fillers included.
  std::string Characters;
  int LengthField = 0;  // the raw six-bit field of the first text block
  int Blocks = 0;
  bool RedundancyOk = true;  // all of its blocks
  FmsTextConvention Convention = FmsTextConvention::kCharacterCount;
  FmsTextEnd End = FmsTextEnd::kBrokenBlock;
  int ParityFaults = 0;  // all of its blocks
  std::vector<FmsTextBlockVerdict> BlockVerdicts;
};

// ---- Five-tone -----------------------------------------------------------------------------

inline constexpr int kTonesPerSequence = 5;

struct FiveTone {
  int Frequency = 0;  // Hz, rounded
  int Symbol = -1;    // index into the set, -1 when no symbol of the set matches
};

struct FiveToneSequence {
  int TableIndex = 0;  // the tone set it was heard in (formats::kToneTables)
  std::array<FiveTone, kTonesPerSequence> Tones{};
};

// ---- Any event -----------------------------------------------------------------------------

using DecodedEvent = std::variant<PocsagCallBegun, PocsagCall, PocsagSummary, FmsStatus,
                                  FmsBrokenStatus, FmsTextBlock, FmsText, FiveToneSequence>;

struct StampedEvent {
  EventStamp Stamp;
  DecodedEvent Event;
};

// Receives every event in the order decoded, on the thread that decodes.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Take(const StampedEvent& event) = 0;
};

// Keeps every event it receives, in order.
class EventCollector final : public EventSink {
 public:
  void Take(const StampedEvent& event) override { events.push_back(event); }
  std::vector<StampedEvent> events;
};

// Stamps the protocol layers' events with the clock and the input position and hands them
// to the attached sinks in the order attached.
class EventEmitter {
 public:
  EventEmitter(const Clock& clock, const std::int64_t& samplesThrough, const int& sampleRate)
      : clock_(clock), samplesThrough_(samplesThrough), sampleRate_(sampleRate) {}

  void Attach(EventSink& sink) { sinks_.push_back(&sink); }
  void Detach(EventSink& sink);

  void Emit(DecodedEvent event) const;
  const Clock& TimeSource() const { return clock_; }
  std::int64_t SamplesThrough() const { return samplesThrough_; }

 private:
  const Clock& clock_;
  const std::int64_t& samplesThrough_;
  const int& sampleRate_;
  std::vector<EventSink*> sinks_;
};

}  // namespace tonlark::decoder
