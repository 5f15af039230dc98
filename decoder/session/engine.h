#pragma once

#include <cstdint>
#include <optional>

#include "base/clock.h"
#include "decoder/block/signal_block.h"
#include "decoder/exact/fms.h"
#include "decoder/sinks/pocsag_logs.h"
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

// The decoder program's signal path in one object: the shared block, the dispatcher and the
// decoders hanging off it. The window program and the command line each make one; the live
// capture path and the file path both call ProcessBlock once per filled block.
class DecoderEngine {
 public:
  // `clock` gives the decoders their time of day; it must outlive the engine. Without a seed
  // the dither differs from run to run.
  explicit DecoderEngine(const Clock& clock, std::optional<std::uint64_t> ditherSeed = {});
  DecoderEngine(const DecoderEngine&) = delete;
  DecoderEngine& operator=(const DecoderEngine&) = delete;

  // The per-block sequence for the block already in Block().BlockSamples.
  void ProcessBlock() { dispatcher_.ProcessBlock(); }

  SignalBlock& Block() { return block_; }
  Dispatcher& Dispatch() { return dispatcher_; }
  PocsagDecoder& Pocsag() { return pocsag_; }
  // The POCSAG logs; their file names and start lines follow the system clock.
  PocsagLogs& Logs() { return pocsagLogs_; }
  const PocsagLogs& Logs() const { return pocsagLogs_; }
  FmsDecoder& Fms() { return fms_; }
  // Its tone set is chosen with SelectToneTable.
  FiveToneDecoder& FiveTone() { return fiveTone_; }
  const Clock& TimeSource() const { return clock_; }
  SensitivePocsagDecoder& SensitivePocsag() { return sensitivePocsag_; }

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
  const Clock& clock_;
  SignalBlock block_;
  Dispatcher dispatcher_;
  FmsDecoder fms_;
  FiveToneDecoder fiveTone_;
  SystemClock wallClock_;
  PocsagLogs pocsagLogs_;
  PocsagDecoder pocsag_;
  SensitivePocsagDecoder sensitivePocsag_;
  SensitiveFmsDecoder sensitiveFms_;
  SensitiveFiveToneDecoder sensitiveFiveTone_;
  Receiver receiver_ = Receiver::kExact;
};

}  // namespace tonlark::decoder
