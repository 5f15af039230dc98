#include "decoder/protocol/pocsag.h"

#include "formats/pocsag_codeword.h"

namespace tonlark::decoder {

void PocsagProtocol::BeginTransmission() { begin_ = events_.TimeSource().LocalNow(); }

void PocsagProtocol::Codeword(std::uint32_t word, int position) {
  if (formats::IsMessageCodeword(word)) {
    // Outside a call (reception began mid-message) it is skipped.
    if (inCall_) AddMessageWord(word);
    return;
  }
  if (word == formats::kPocsagSync) {
    ++syncs_;  // a message goes on past it
    return;
  }
  if (inCall_) EndCall(true);
  if (word == formats::kPocsagIdle) {
    ++idles_;
  } else {
    OpenCall(word, position);
  }
}

void PocsagProtocol::UnreadableCodeword(std::uint32_t received) {
  if (!inCall_) return;
  if (formats::IsMessageCodeword(received)) {
    AddMessageWord(received);
    ++call_.UnreadableWords;
  } else {
    EndCall(true);
  }
}

void PocsagProtocol::CountRepaired(int bits) {
  ++corrected_;
  if (inCall_) call_.BitsRepaired += bits;
}

void PocsagProtocol::OpenCall(std::uint32_t word, int position) {
  call_ = PocsagCall{};
  // Two positions make a frame; the frame is the address's lowest three bits.
  call_.Address = static_cast<int>(formats::AddressHighBits(word)) * 8 + position / 2;
  call_.Function = formats::FunctionBits(word);
  call_.Begin = events_.TimeSource().LocalNow();
  call_.StartSample = events_.SamplesThrough();
  inCall_ = true;
  events_.Emit(PocsagCallBegun{call_.Address, call_.Function});
}

void PocsagProtocol::AddMessageWord(std::uint32_t word) {
  if (call_.Words.size() < kPocsagMaxMessageWords) call_.Words.push_back(word);
}

void PocsagProtocol::EndCall(bool complete) {
  inCall_ = false;
  call_.Complete = complete;
  call_.BitRate = bitRate_;
  call_.CheckFailures = failuresSinceCall_;
  call_.EndSample = events_.SamplesThrough();
  if (complete) failuresSinceCall_ = 0;
  events_.Emit(std::move(call_));
  call_ = PocsagCall{};
}

void PocsagProtocol::EndTransmission(int counts, double speed, int fails) {
  if (idles_ > 0 || syncs_ > 0) {
    if (inCall_) EndCall(false);
    PocsagSummary summary{begin_, idles_, syncs_, counts, speed, fails, crcErrors_, std::nullopt};
    if (reportsCorrections_) summary.Corrected = corrected_;
    events_.Emit(summary);
  }
  inCall_ = false;
  call_ = PocsagCall{};
  idles_ = 0;
  syncs_ = 0;
  crcErrors_ = 0;
  corrected_ = 0;
  failuresSinceCall_ = 0;
}

}  // namespace tonlark::decoder
