#pragma once

#include "decoder/protocol/events.h"

namespace tonlark::decoder {

// The FMS telegram layer both receive chains share: the decided blocks of a transmission in,
// the status, the text and its blocks out. The first block is the status; a text follows in
// the blocks after it, the first of them carrying the text's length field.
//
// A text ends at its end block (status 0xB), once the length field's number of blocks has
// come, or at a block whose data part is broken, whichever comes first; never because of a
// character count, which real senders do not write.
class FmsProtocol {
 public:
  // A text of an older sender (no parity, no end block) ends at the block that fails; the
  // sensitive chain, whose broken blocks are kept, also ends it after the characters its
  // field counts.
  enum class TextEnd { kAtBrokenBlock, kAtLength };

  FmsProtocol(const EventEmitter& events, TextEnd textEnd) : events_(events), textEnd_(textEnd) {}

  // The next block of the transmission. Returns whether another block may follow: false once a
  // block's data part holds an undecided slot (which ends the transmission and closes an open
  // text) or the text has all its blocks.
  bool Block(const FmsSlotArray& slots);
  // The transmission has ended without a broken block (its signal is gone): an open text is
  // closed.
  void EndTransmission();
  // Whether the text under way carries parity bits (its sender writes them), as a block of
  // it with a parity bit set and every character even has shown.
  bool TextCarriesParity() const { return blockIndex_ == 2 && parity_; }
  // A new transmission begins: whatever the last one left open is dropped unseen.
  void Restart();

  // 0 before the status block, 1 before the first text block, 2 within the text.
  int BlockIndex() const { return blockIndex_; }

 private:
  void Status(const FmsSlotArray& slots, int undecided);
  void TextBlock(const FmsSlotArray& slots, int undecided);
  void CloseText(FmsTextEnd end);

  const EventEmitter& events_;
  TextEnd textEnd_;
  int blockIndex_ = 0;
  FmsText text_;
  bool parity_ = false;
  int statusValue_ = 0;  // of the status block the text follows
};

}  // namespace tonlark::decoder
