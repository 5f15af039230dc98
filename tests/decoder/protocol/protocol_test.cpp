// The call layers both receive chains share: what codewords, blocks and tones become.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/locale.h"
#include "decoder/protocol/five_tone.h"
#include "decoder/protocol/fms.h"
#include "decoder/protocol/pocsag.h"
#include "decoder/sinks/text_lines.h"
#include "formats/fms_telegram.h"
#include "formats/pocsag_codeword.h"
#include "tests/support/pocsag_signal.h"

namespace tonlark::decoder {
namespace {

namespace sig = tonlark::pocsag_signal;
using formats::kPocsagIdle;
using formats::kPocsagSync;

// A layer's emitter with a collector and the text lines behind it.
struct Capture {
  Capture() {
    SetUserLocale(LocaleFacts::Neutral());
    events.Attach(collected);
    events.Attach(lines);
  }
  template <typename T>
  std::vector<T> All() const {
    std::vector<T> found;
    for (const StampedEvent& e : collected.events) {
      if (const auto* value = std::get_if<T>(&e.Event)) found.push_back(*value);
    }
    return found;
  }

  FixedClock clock{CivilTime{2026, 12, 15, 9, 30, 0}};
  std::int64_t position = 0;
  int rate = 11025;
  EventEmitter events{clock, position, rate};
  EventCollector collected;
  std::string text;
  TextLineSink lines{text};
};

TEST(PocsagProtocol, AddressesIdlesAndSyncsShapeTheCalls) {
  Capture capture;
  PocsagProtocol protocol(capture.events, false);
  protocol.BeginTransmission();
  protocol.SetBitRate(1200.0);
  const auto numeric = sig::NumericWords("123");
  // Position 3 is frame 1: the lowest three address bits.
  protocol.Codeword(sig::AddressWord(12345, 1), 3);
  protocol.Codeword(numeric[0], 4);
  protocol.Codeword(kPocsagSync, 16);  // a message goes on past a sync word
  protocol.Codeword(sig::AddressWord(800, 2), 0);  // ends the first call, opens the next
  protocol.Codeword(kPocsagIdle, 1);
  protocol.Codeword(numeric[0], 2);  // outside a call: skipped
  protocol.EndTransmission(900, 1199.5, 3);

  const auto calls = capture.All<PocsagCall>();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Address, 12345);
  EXPECT_EQ(calls[0].Function, 1);
  EXPECT_EQ(calls[0].Words, numeric);
  EXPECT_TRUE(calls[0].Complete);
  EXPECT_EQ(calls[0].BitRate, 1200.0);
  EXPECT_EQ(calls[1].Address, 800);
  EXPECT_TRUE(calls[1].Words.empty());
  const auto summaries = capture.All<PocsagSummary>();
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Idles, 1);
  EXPECT_EQ(summaries[0].Syncs, 1);
  EXPECT_EQ(summaries[0].Counts, 900);
  EXPECT_FALSE(summaries[0].Corrected.has_value());
  EXPECT_EQ(capture.text,
            "0012345:\t1\tNumerisch:\t123  \r\n\t\tAlphaNum:\t!<ACK>\r\n"
            "0000800:\t2\tBeep \r\n"
            "09:30:00 - 09:30:00\tidles: 1  syncs: 1  counts: 900  speed: 1199.50  fails: 3  "
            "crcerrors: 0\r\n\r\n");
}

TEST(PocsagProtocol, CheckFailuresGoWithTheNextFinishedCallAndStartAfreshPerTransmission) {
  Capture capture;
  PocsagProtocol protocol(capture.events, true);
  protocol.CountSync();
  protocol.CountCheckFailure();
  protocol.Codeword(sig::AddressWord(1000, 0), 0);
  protocol.CountCheckFailure();
  protocol.UnreadableCodeword(sig::MessageWord(0x12345));  // kept within the call
  protocol.Codeword(sig::AddressWord(2000, 0), 0);           // ends the call
  protocol.CountRepaired(2);
  protocol.UnreadableCodeword(sig::AddressWord(3000, 0));  // not a message word: ends it
  protocol.CountCheckFailure();
  protocol.EndTransmission(0, 0.0, 0);
  // A new transmission's first call knows nothing of the last one's failures.
  protocol.CountSync();
  protocol.Codeword(sig::AddressWord(4000, 0), 0);
  protocol.Codeword(kPocsagIdle, 1);
  protocol.EndTransmission(0, 0.0, 0);

  const auto calls = capture.All<PocsagCall>();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].CheckFailures, 2);
  EXPECT_EQ(calls[0].UnreadableWords, 1);
  EXPECT_EQ(calls[0].Words.size(), 1u);
  EXPECT_EQ(calls[1].Address, 2000);
  EXPECT_EQ(calls[1].CheckFailures, 0);
  EXPECT_EQ(calls[1].BitsRepaired, 2);
  EXPECT_EQ(calls[2].CheckFailures, 0);
  const auto summaries = capture.All<PocsagSummary>();
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].CrcErrors, 3);
  EXPECT_EQ(summaries[0].Corrected, 1);
  EXPECT_EQ(summaries[1].CrcErrors, 0);
  EXPECT_EQ(summaries[1].Corrected, 0);
}

TEST(PocsagProtocol, TheEndOfATransmissionCutsAnOpenCallOff) {
  Capture capture;
  PocsagProtocol protocol(capture.events, false);
  protocol.Codeword(kPocsagSync, -1);
  protocol.Codeword(sig::AddressWord(72, 3), 0);
  protocol.Codeword(sig::MessageWord(1), 1);
  protocol.EndTransmission(10, 512.0, 0);
  const auto calls = capture.All<PocsagCall>();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].Complete);
  EXPECT_EQ(calls[0].Words.size(), 1u);
  EXPECT_TRUE(capture.text.starts_with("0000072:\t3\t\r\n")) << capture.text;
  // Without idles or syncs there is no transmission to sum up, and nothing is shown.
  Capture quiet;
  PocsagProtocol silent(quiet.events, false);
  silent.EndTransmission(10, 512.0, 0);
  EXPECT_TRUE(quiet.collected.events.empty());
}

// The slots of a block carrying the given fields, with its redundancy.
FmsSlotArray StatusSlots(const formats::FmsStatusFields& fields) {
  formats::FmsBlockBitArray bits{};
  formats::LayOutStatusData(fields, bits.data());
  formats::LayOutRedundancy(bits.data());
  FmsSlotArray slots{};
  std::copy(bits.begin(), bits.end(), slots.begin());
  return slots;
}

// A text block: the length field (first block only) and up to four characters.
FmsSlotArray TextSlots(bool first, int lengthField, const std::string& chars) {
  formats::FmsBlockBitArray bits{};
  int slot = 0;
  if (first) {
    for (int k = 0; k < 6; ++k) bits[1 + k] = (lengthField >> k) & 1;
    slot = 8;
  }
  for (const char c : chars) {
    for (int k = 0; k < 7; ++k) bits[slot + k] = (static_cast<unsigned char>(c) >> k) & 1;
    slot += 8;
  }
  formats::LayOutRedundancy(bits.data());
  FmsSlotArray slots{};
  std::copy(bits.begin(), bits.end(), slots.begin());
  return slots;
}

TEST(FmsProtocol, StatusFieldsReadBackAsTheyWereLaidOut) {
  Capture capture;
  FmsProtocol protocol(capture.events, FmsProtocol::TextEnd::kAtBrokenBlock);
  const formats::FmsStatusFields fields{6, 9, 0x21, 0x1A2B, 5, 1, 1, 2};
  EXPECT_TRUE(protocol.Block(StatusSlots(fields)));
  const auto statuses = capture.All<FmsStatus>();
  ASSERT_EQ(statuses.size(), 1u);
  const formats::FmsStatusFields& read = statuses[0].Fields;
  EXPECT_EQ(read.Boskennung, 6);
  EXPECT_EQ(read.Land, 9);
  EXPECT_EQ(read.Ort, 0x21);
  EXPECT_EQ(read.KFZ, 0x1A2B);
  EXPECT_EQ(read.Status, 5);
  EXPECT_EQ(read.Baustufenkennung, 1);
  EXPECT_EQ(read.Richtung, 1);
  EXPECT_EQ(read.TKI, 2);
  EXPECT_TRUE(statuses[0].RedundancyOk);
}

TEST(FmsProtocol, TextEndsAtABrokenBlockOrAtItsLength) {
  const formats::FmsStatusFields fields{6, 9, 0x21, 0x1A2B, 5, 0, 0, 0};
  FmsSlotArray broken{};
  broken.fill(2);
  for (const auto end : {FmsProtocol::TextEnd::kAtBrokenBlock, FmsProtocol::TextEnd::kAtLength}) {
    Capture capture;
    FmsProtocol protocol(capture.events, end);
    protocol.Block(StatusSlots(fields));
    // Five characters: the length field says 5 / 2, rounded down; two blocks hold them.
    EXPECT_TRUE(protocol.Block(TextSlots(true, 3, "Hal")));
    const bool more = protocol.Block(TextSlots(false, 0, "lo  "));
    if (end == FmsProtocol::TextEnd::kAtBrokenBlock) {
      EXPECT_TRUE(more);
      EXPECT_FALSE(protocol.Block(broken));
    } else {
      EXPECT_FALSE(more);
    }
    const auto texts = capture.All<FmsText>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Characters, "Hallo  ");
    EXPECT_EQ(texts[0].LengthField, 3);
    EXPECT_EQ(texts[0].Blocks, 2);
    EXPECT_TRUE(capture.text.ends_with("6\tHallo  \r\n")) << capture.text;
    EXPECT_EQ(protocol.BlockIndex(), 0);
  }
}

TEST(FmsProtocol, ABrokenStatusEndsTheTransmissionAndRestartDropsAnOpenText) {
  Capture capture;
  FmsProtocol protocol(capture.events, FmsProtocol::TextEnd::kAtBrokenBlock);
  FmsSlotArray slots = StatusSlots({});
  slots[12] = 2;
  EXPECT_FALSE(protocol.Block(slots));
  ASSERT_EQ(capture.All<FmsBrokenStatus>().size(), 1u);
  EXPECT_EQ(capture.All<FmsBrokenStatus>()[0].UndecidedSlot, 12);
  EXPECT_EQ(capture.text, "09:30:00\t Fehler im Datenteil im Bit: 13\r\n");

  protocol.Block(StatusSlots({}));
  protocol.Block(TextSlots(true, 2, "abc"));
  protocol.Restart();
  EXPECT_TRUE(capture.All<FmsText>().empty());
  EXPECT_EQ(protocol.BlockIndex(), 0);
}

TEST(FiveToneProtocol, OnlyTheListedSetsEmit) {
  Capture capture;
  FiveToneProtocol protocol(capture.events);
  const std::array<FiveTone, kTonesPerSequence> tones{
      {{1060, 0}, {1160, 1}, {1270, 2}, {1400, 3}, {1500, -1}}};
  protocol.Sequence(4, tones);
  protocol.Sequence(-1, tones);
  EXPECT_TRUE(capture.collected.events.empty());
  protocol.Sequence(0, tones);
  EXPECT_EQ(capture.text, "09:30:00\tZVEI: 1234 fail: 1500 \r\n");
}

}  // namespace
}  // namespace tonlark::decoder
