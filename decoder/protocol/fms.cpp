#include "decoder/protocol/fms.h"

namespace tonlark::decoder {
namespace {

using formats::kFmsBlockBits;
using formats::kFmsDataBits;

std::optional<int> RedundancyUndecided(int undecided) {
  return undecided < kFmsBlockBits ? std::optional<int>(undecided) : std::nullopt;
}

}  // namespace

bool FmsProtocol::Block(const FmsSlotArray& slots) {
  const int undecided = FirstUndecidedSlot(slots);
  if (undecided < kFmsDataBits) {
    // A broken data part ends the transmission; after a text it closes the text.
    if (blockIndex_ == 0) events_.Emit(FmsBrokenStatus{undecided});
    if (blockIndex_ == 2) CloseText();
    Restart();
    return false;
  }
  if (blockIndex_ == 0) {
    Status(slots, undecided);
    blockIndex_ = 1;
    return true;
  }
  TextBlock(slots, undecided);
  if (textEnd_ == TextEnd::kAtLength && --textBlocksLeft_ <= 0) {
    CloseText();
    Restart();
    return false;
  }
  return true;
}

void FmsProtocol::EndTransmission() {
  if (blockIndex_ == 2) CloseText();
  Restart();
}

void FmsProtocol::Status(const FmsSlotArray& slots, int undecided) {
  FmsStatus status;
  status.Slots = slots;
  status.Fields = formats::ReadStatusFields(slots.data());
  status.RedundancyOk = FmsBlockRedundancyMatches(slots);
  status.UndecidedSlot = RedundancyUndecided(undecided);
  events_.Emit(status);
}

void FmsProtocol::TextBlock(const FmsSlotArray& slots, int undecided) {
  const bool first = blockIndex_ == 1;
  if (first) {
    text_ = FmsText{};
    text_.LengthField = formats::ReadLsbFirst(slots.data(), 1, 6);
    // Three characters in the first block, four in every further one.
    const int length = 2 * text_.LengthField;
    textBlocksLeft_ = length <= 3 ? 1 : 1 + (length - 3 + 3) / 4;
    blockIndex_ = 2;
  }
  for (int slot = first ? 8 : 0; slot < 32; slot += 8) {
    text_.Characters += static_cast<char>(formats::ReadLsbFirst(slots.data(), slot, 7));
  }
  ++text_.Blocks;
  text_.RedundancyOk = text_.RedundancyOk && FmsBlockRedundancyMatches(slots);
  events_.Emit(FmsTextBlock{first, slots, RedundancyUndecided(undecided)});
}

void FmsProtocol::CloseText() { events_.Emit(std::move(text_)); }

void FmsProtocol::Restart() {
  blockIndex_ = 0;
  text_ = FmsText{};
  textBlocksLeft_ = 0;
}

}  // namespace tonlark::decoder
