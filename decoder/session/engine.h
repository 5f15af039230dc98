#pragma once

#include <cstdint>
#include <optional>

#include "base/clock.h"
#include "decoder/block/handoff.h"
#include "decoder/block/signal_block.h"
#include "decoder/protocol/events.h"
#include "decoder/exact/fms.h"
#include "decoder/sinks/pocsag_logs.h"
#include "decoder/sinks/text_lines.h"
#include "decoder/exact/pocsag.h"
#include "decoder/sensitive/five_tone.h"
#include "decoder/sensitive/fms.h"
#include "decoder/sensitive/pocsag.h"
#include "decoder/exact/five_tone.h"

namespace tonlark::decoder {

// Five-tone table picked for the five-tone decoder (index into the shared tone tables).
enum class ToneTableChoice { kZveiNormal = 0, kZveiWide = 1, kZveiNarrow = 2, kCcir = 3 };

// What the receiver feeds the POCSAG decoder: the discriminator output or the line output,
// or (the sensitive chain only; the exact one takes the discriminator then) whatever each
// transmission's preamble shows.
enum class InputCharacteristic { kDiscriminator, kLine, kAuto };

// Which receive chain decodes: the exact decoders (the window's) or the ones made for noisy
// input. Both render their calls the same way.
enum class Receiver { kExact, kSensitive };

// The decoder program's signal path in one object: the shared block, the dispatcher, the
// decoders hanging off it and the sinks their events go to. The window program and the
// command line each make one; the live capture path and the file path both call ProcessBlock
// once per filled block.
//
// Outputs, each handed from the decoding thread to the reader as a whole per block: the text
// lines (on unless switched off) and the events as values (off unless switched on), which
// front ends turn into JSON, multimon lines or alarms. The POCSAG logs are written on the
// decoding thread while they are open.
class DecoderEngine {
 public:
  // `clock` gives the decoders their time of day; it must outlive the engine. Without a seed
  // the dither differs from run to run.
  explicit DecoderEngine(const Clock& clock, std::optional<std::uint64_t> ditherSeed = {});
  DecoderEngine(const DecoderEngine&) = delete;
  DecoderEngine& operator=(const DecoderEngine&) = delete;

  // The per-block sequence for the block already in Block().BlockSamples, and the hand-off
  // of what it decoded.
  void ProcessBlock();
  // The hand-off step of ProcessBlock on its own: what the sinks have gathered goes to the
  // reader.
  void PublishOutputs();
  // Where the decoders' events enter; front ends may emit their own (on the decoding thread).
  const EventEmitter& Events() const { return events_; }

  SignalBlock& Block() { return block_; }
  PocsagDecoder& Pocsag() { return pocsag_; }
  // The POCSAG logs; their file names and start lines follow the system clock.
  PocsagLogs& Logs() { return pocsagLogs_; }
  const PocsagLogs& Logs() const { return pocsagLogs_; }
  // Its tone set is chosen with SelectToneTable.
  FiveToneDecoder& FiveTone() { return fiveTone_; }
  SensitivePocsagDecoder& SensitivePocsag() { return sensitivePocsag_; }

  // ---- Outputs; switched between blocks (before capture starts, or from the feeding thread)
  // The text lines read pager texts in `charset`.
  void SetTextLines(bool on, formats::PocsagCharset charset = formats::PocsagCharset::kGerman);
  void SetEventValues(bool on);
  // A sink of the front end's own, called on the decoding thread; it must outlive the engine
  // or be detached.
  void AttachSink(EventSink& sink) { events_.Attach(sink); }
  void DetachSink(EventSink& sink) { events_.Detach(sink); }

  // Reader side. The Remainder forms take what is left once decoding has stopped for good.
  std::string TakeText() { return textHandoff_.Take(); }
  std::string TakeTextRemainder() { return textHandoff_.TakeRemainder(text_); }
  std::vector<StampedEvent> TakeEvents() { return valueHandoff_.Take(); }
  // Whether the reader has taken the text published last (for tests that wait on it).
  bool TextTaken() const { return textHandoff_.OutputTaken.load() == 1; }

  // Attaches the chosen chain's decoders to the dispatcher; call between blocks (before
  // capture starts, or from the thread that feeds the blocks). The engine starts exact.
  void SelectReceiver(Receiver receiver);
  Receiver CurrentReceiver() const { return receiver_; }

  // Decoder settings, written by the front end before or between blocks.
  InputCharacteristic Characteristic = InputCharacteristic::kDiscriminator;
  // The five-tone set (0 ZVEI normal, 1 ZVEI wide, 2 ZVEI narrow, 3 CCIR) of both chains.
  void SelectToneTable(int index);
  // Several sets at once (ToneSetBit of each) for the sensitive chain; the exact chain, which
  // decodes one set, takes the first of them.
  void SelectToneSets(unsigned mask);
  // Hands Characteristic to both POCSAG decoders, which take it from their next block.
  void ApplyCharacteristic();

 private:
  void Switch(EventSink& sink, bool& attached, bool on);

  const Clock& clock_;
  SignalBlock block_;
  EventEmitter events_;
  Dispatcher dispatcher_;
  SystemClock wallClock_;
  PocsagLogs pocsagLogs_;
  PocsagLogSink logSink_{pocsagLogs_};

  std::string text_;
  TextLineSink textSink_{text_};
  OutputHandoff textHandoff_;
  bool textOn_ = false;
  EventCollector collector_;
  ValueHandoff<StampedEvent> valueHandoff_;
  bool valuesOn_ = false;

  FmsDecoder fms_;
  FiveToneDecoder fiveTone_;
  PocsagDecoder pocsag_;
  SensitivePocsagDecoder sensitivePocsag_;
  SensitiveFmsDecoder sensitiveFms_;
  SensitiveFiveToneDecoder sensitiveFiveTone_;
  Receiver receiver_ = Receiver::kExact;
};

}  // namespace tonlark::decoder
