#pragma once

#include "decoder/protocol/events.h"

namespace tonlark::decoder {

// The FMS telegram layer both receive chains share: the decided blocks of a transmission in,
// the status, the text and its blocks out. The first block is the status; a text follows in
// the blocks after it, the first of them carrying the text's length.
class FmsProtocol {
 public:
  // Where a text ends besides a broken block: the exact chain reads text blocks until one
  // fails, the sensitive chain stops after the blocks its length field implies.
  enum class TextEnd { kAtBrokenBlock, kAtLength };

  FmsProtocol(const EventEmitter& events, TextEnd textEnd) : events_(events), textEnd_(textEnd) {}

  // The next block of the transmission. Returns whether another block may follow: false once a
  // block's data part holds an undecided slot (which ends the transmission and closes an open
  // text) or the text has all its blocks.
  bool Block(const FmsSlotArray& slots);
  // The transmission has ended without a broken block: an open text is closed.
  void EndTransmission();
  // A new transmission begins: whatever the last one left open is dropped unseen.
  void Restart();

  // 0 before the status block, 1 before the first text block, 2 within the text.
  int BlockIndex() const { return blockIndex_; }

 private:
  void Status(const FmsSlotArray& slots, int undecided);
  void TextBlock(const FmsSlotArray& slots, int undecided);
  void CloseText();

  const EventEmitter& events_;
  TextEnd textEnd_;
  int blockIndex_ = 0;
  FmsText text_;
  int textBlocksLeft_ = 0;
};

}  // namespace tonlark::decoder
