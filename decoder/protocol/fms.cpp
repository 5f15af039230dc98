#include "decoder/protocol/fms.h"

#include <bit>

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
    if (blockIndex_ == 2) CloseText(FmsTextEnd::kBrokenBlock);
    Restart();
    return false;
  }
  if (blockIndex_ == 0) {
    Status(slots, undecided);
    blockIndex_ = 1;
    return true;
  }
  TextBlock(slots, undecided);
  std::optional<FmsTextEnd> end;
  // A telegram whose own status is 0xB cannot mark its last block that way.
  if (statusValue_ != formats::kFmsTextEndStatus &&
      formats::ReadLsbFirst(slots.data(), 32, 4) == formats::kFmsTextEndStatus) {
    end = FmsTextEnd::kEndBlock;
  } else if (text_.Blocks >= text_.LengthField) {
    end = FmsTextEnd::kBlockCount;
  } else if (textEnd_ == TextEnd::kAtLength && !parity_ &&
             text_.Blocks >= formats::FmsTextBlockCount(2 * text_.LengthField)) {
    end = FmsTextEnd::kCharacterCount;
  }
  if (!end) return true;
  CloseText(*end);
  Restart();
  return false;
}

void FmsProtocol::EndTransmission() {
  if (blockIndex_ == 2) CloseText(FmsTextEnd::kSignalLost);
  Restart();
}

void FmsProtocol::Status(const FmsSlotArray& slots, int undecided) {
  FmsStatus status;
  status.Slots = slots;
  status.Fields = formats::ReadStatusFields(slots.data());
  statusValue_ = status.Fields.Status;
  status.RedundancyOk = FmsBlockRedundancyMatches(slots);
  status.UndecidedSlot = RedundancyUndecided(undecided);
  events_.Emit(status);
}

void FmsProtocol::TextBlock(const FmsSlotArray& slots, int undecided) {
  const bool first = blockIndex_ == 1;
  if (first) {
    text_ = FmsText{};
    parity_ = false;
    text_.LengthField = formats::ReadLsbFirst(slots.data(), 1, 6);
    blockIndex_ = 2;
  }
  const int firstBit = formats::FmsFirstCharacterBit(first);
  for (int slot = 0; slot < formats::FmsCharacterSlots(first); ++slot) {
    text_.Characters +=
        static_cast<char>(formats::ReadLsbFirst(slots.data(), firstBit + 8 * slot, 7));
  }
  // Undecided slots read as zeros here, as in the characters.
  formats::FmsBlockBitArray bits{};
  for (int k = 0; k < kFmsBlockBits; ++k) bits[k] = slots[k] & 1;
  parity_ = parity_ || formats::FmsParityConsistent(bits, first);
  FmsTextBlockVerdict verdict;
  verdict.RedundancyOk = FmsBlockRedundancyMatches(slots);
  FmsTextBlock block{first, slots, RedundancyUndecided(undecided), std::nullopt};
  if (parity_) {
    const unsigned faults = formats::FmsParityFaults(bits, first);
    verdict.ParityFaults = std::popcount(faults);
    if (faults != 0) block.ParityFaultSlot = firstBit + 8 * std::countr_zero(faults) + 7;
  }
  ++text_.Blocks;
  text_.RedundancyOk = text_.RedundancyOk && verdict.RedundancyOk;
  text_.ParityFaults += verdict.ParityFaults;
  text_.BlockVerdicts.push_back(verdict);
  events_.Emit(block);
}

void FmsProtocol::CloseText(FmsTextEnd end) {
  text_.End = end;
  text_.Convention = parity_ || end == FmsTextEnd::kEndBlock ? FmsTextConvention::kBlockCount
                                                              : FmsTextConvention::kCharacterCount;
  events_.Emit(std::move(text_));
}

void FmsProtocol::Restart() {
  blockIndex_ = 0;
  text_ = FmsText{};
  parity_ = false;
}

}  // namespace tonlark::decoder
