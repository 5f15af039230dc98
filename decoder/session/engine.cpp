/*
 * Runs each signal block through the attached decoder chain and passes the results to the reader.
 * Events from the decoders reach the sinks attached to the emitter, which gather them in buffers
 * that are published once the dispatcher returns. Tone and characteristic settings go to both
 * chains, attached or not, so changing the chain needs no second round of them.
 */
#include "decoder/session/engine.h"

#include "base/random.h"

namespace tonlark::decoder {
namespace {

// Every unit that dithers draws from its own source; a fixed seed fixes them all.
std::uint64_t SeedFor(std::optional<std::uint64_t> seed, std::uint64_t unit) {
  // With seed 100 the dispatcher gets 100, pocsag_ 101, fms_ 102 and fiveTone_ 103; a new unit
  // needs an offset not yet taken.
  return seed ? *seed + unit : FreshSeed();
}

}  // namespace

DecoderEngine::DecoderEngine(const Clock& clock, std::optional<std::uint64_t> ditherSeed)
    : clock_(clock),
      events_(clock, block_.SamplesThrough, block_.SampleRate),
      dispatcher_(block_, ditherSeed ? *ditherSeed : FreshSeed()),
      pocsagLogs_(wallClock_),
      fms_(block_, events_, SeedFor(ditherSeed, 2)),
      fiveTone_(block_, events_, SeedFor(ditherSeed, 3)),
      pocsag_(block_, events_, SeedFor(ditherSeed, 1)),
      sensitivePocsag_(block_, events_),
      sensitiveFms_(block_, events_),
      sensitiveFiveTone_(block_, events_) {
  events_.Attach(logSink_);
  SetTextLines(true);
  dispatcher_.Attach(&pocsag_, &fms_, &fiveTone_);
  // The program starts with the discriminator filter.
  ApplyCharacteristic();
}

void DecoderEngine::ProcessBlock() {
  dispatcher_.ProcessBlock();
  PublishOutputs();
}

void DecoderEngine::PublishOutputs() {
  if (textOn_) textHandoff_.Publish(text_);
  if (valuesOn_) valueHandoff_.Publish(collector_.events);
}

void DecoderEngine::Switch(EventSink& sink, bool& attached, bool on) {
  // A repeated call must not attach the sink twice. The same flag tells PublishOutputs whether to
  // hand over the buffer.
  if (on == attached) return;
  attached = on;
  if (on) {
    events_.Attach(sink);
  } else {
    events_.Detach(sink);
  }
}

void DecoderEngine::SetTextLines(bool on, formats::PocsagCharset charset) {
  // Comes before Switch, which returns early when nothing changes, so the charset can change while
  // text stays on.
  textSink_.SetCharset(charset);
  Switch(textSink_, textOn_, on);
}
void DecoderEngine::SetEventValues(bool on) { Switch(collector_, valuesOn_, on); }

void DecoderEngine::ApplyCharacteristic() {
  const bool line = Characteristic == InputCharacteristic::kLine;
  pocsag_.PocsagInputMode = line ? 1 : 0;
  pocsag_.PocsagApplyInputMode();
  sensitivePocsag_.CharacteristicSetting.store(Characteristic == InputCharacteristic::kAuto
                                                   ? kPocsagAutomaticSetting
                                               : line ? kPocsagLineSetting
                                                      : kPocsagDiscriminatorSetting,
                                               std::memory_order_relaxed);
}

void DecoderEngine::SelectToneTable(int index) {
  decoder::SelectToneTable(fiveTone_, index);
  sensitiveFiveTone_.ToneTableIndex.store(index, std::memory_order_relaxed);
  sensitiveFiveTone_.SelectToneSets(0);
}

void DecoderEngine::SelectToneSets(unsigned mask) {
  // The lowest set in the mask wins: with sets 1 and 3 the exact decoder takes 1. Mask 0 leaves
  // its table as it was.
  for (int set = 0; set < formats::kToneTableCount; ++set) {
    if ((mask & ToneSetBit(set)) == 0) continue;
    decoder::SelectToneTable(fiveTone_, set);
    sensitiveFiveTone_.ToneTableIndex.store(set, std::memory_order_relaxed);
    break;
  }
  sensitiveFiveTone_.SelectToneSets(mask);
}

void DecoderEngine::SelectReceiver(Receiver receiver) {
  receiver_ = receiver;
  if (receiver == Receiver::kSensitive) {
    dispatcher_.Attach(&sensitivePocsag_, &sensitiveFms_, &sensitiveFiveTone_);
  } else {
    dispatcher_.Attach(&pocsag_, &fms_, &fiveTone_);
  }
}

}  // namespace tonlark::decoder
