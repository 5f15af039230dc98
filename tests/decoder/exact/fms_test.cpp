#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/fms_telegram.h"
#include "tests/support/decoder_rig.h"
#include "tests/support/fsk_signal.h"
#include "tests/support/tone_signal.h"

namespace tonlark::testing {
namespace {

using formats::FmsStatusFields;

const FmsStatusFields kWorkedExample{6, 9, 0x21, 0x1A2B, 5, 0, 0, 2};

// Receiver noise around a transmission. After the telegram the transmitter's carrier hangs
// on for a few bit periods of 1200 Hz, so the closing bit's last estimate is a clean one.
std::vector<double> Received(std::vector<ToneSegment> segments) {
  for (int k = 0; k < 4; ++k) segments.push_back({1200.0, kFmsBitSeconds});
  std::vector<double> samples = Noise(300, 300.0, 41);
  Append(samples, RenderSegments(segments, 11025, 8000.0));
  Append(samples, Noise(600, 300.0, 43));
  return samples;
}

std::string DecodeFms(const std::vector<double>& samples) {
  DecoderRig rig(true, false);
  return rig.Run(samples);
}

std::string DecodeBits(const std::vector<std::uint8_t>& bits) {
  return DecodeFms(Received(FskSegments(bits)));
}

TEST(FmsDecoder, WorkedExampleRendersItsNineItems) {
  DecoderRig rig(true, false);
  const std::string text = rig.Run(Received(FskSegments(FmsTransmissionBits(kWorkedExample))));
  EXPECT_EQ(text, kRigTimeText + "\tFeuerwehr\tNord-Westf\t21\t1A2B\t5\t0\tF>L\tIII\t\t\r\n");
  EXPECT_EQ(rig.block.DecoderStatus.Get(), "FMS");
}

TEST(FmsDecoder, StatusFieldsMapThroughTheDecoderTables) {
  struct Case {
    FmsStatusFields fields;
    const char* items;
  };
  const Case cases[] = {
      {{0, 0, 0x00, 0x0001, 3, 0, 0, 1}, "Fehler\tSachsen\t00\t0001\t3\t0\tF>L\tII\t\t"},
      {{15, 15, 0xA5, 0xFFFF, 15, 1, 1, 3},
       "Fernwirktel.\tTh/Brandenb.\tA5\tFFFF\tF\t1\tL>F\tIV\t\t"},
      // TKI 0 keeps its leading blank; the state text is Windows-1252.
      {{13, 2, 0x5C, 0xC0DE, 9, 1, 0, 0},
       "Rettungsdienst\tBad-W\xFCrt\t5C\tC0DE\t9\t1\tF>L\t I\t\t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeBits(FmsTransmissionBits(c.fields)), kRigTimeText + "\t" + c.items + "\r\n")
        << c.items;
  }
}

TEST(FmsDecoder, RedundancyIsNeverChecked) {
  std::vector<std::uint8_t> bits = FmsTransmissionBits(kWorkedExample);
  bits[kFmsStatusBlockStart + 41] ^= 1;
  bits[kFmsStatusBlockStart + 45] ^= 1;
  EXPECT_EQ(DecodeBits(bits),
            kRigTimeText + "\tFeuerwehr\tNord-Westf\t21\t1A2B\t5\t0\tF>L\tIII\t\t\r\n");
}

TEST(FmsDecoder, TextBlocksFormASecondLine) {
  struct Case {
    std::string text;
    std::string line;  // after the status line
  };
  const Case cases[] = {
      // 14 characters: four text blocks, 15 character slots, one filler.
      {"Einsatz Nord 7", "14\tEinsatz Nord 7\x04\r\n"},
      // The length number is the even number the six length bits give.
      {"Hallo", "4\tHallo\x04\x04\r\n"},
      {"abc", "2\tabc\r\n"},
      // Control codes reach the text as they are.
      {"A\x1B[2J", "4\tA\x1B[2J\x04\x04\r\n"},
  };
  const std::string statusLine =
      kRigTimeText + "\tFeuerwehr\tNord-Westf\t21\t1A2B\t5\t0\tF>L\tIII\t\t\r\n";
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeBits(FmsTransmissionBits(kWorkedExample, c.text)), statusLine + c.line)
        << c.text;
  }
}

// The bit at `index` of the transmission replaced by a single half cycle that no slot
// decision accepts together with the bit after it: 1200 Hz before a zero bit (too low for a
// zero, and with the following 1800 Hz estimate too high for a one), 2400 Hz before a one bit
// (too high for a one, and the following 1200 Hz estimate is too low for a zero). The slot
// takes that one estimate and the slots after it stay in step.
std::vector<double> WithUndecidableBit(const std::vector<std::uint8_t>& bits, int index) {
  std::vector<ToneSegment> segments = FskSegments(bits);
  const bool zeroFollows = bits.at(index + 1) == 0;
  segments[index] =
      zeroFollows ? ToneSegment{1200.0, 1.0 / 2400.0} : ToneSegment{2400.0, 1.0 / 4800.0};
  return Received(segments);
}

TEST(FmsDecoder, UndecidableSlotsAreReportedByBitNumber) {
  struct Case {
    int blockBit;  // counted from the first bit of the status block
    std::string expected;
  };
  const std::string textLine = "6\tWache 3\r\n";
  const std::string items = "\tFeuerwehr\tNord-Westf\t21\t1A2B\t5\t0\tF>L\tIII\t\t";
  const Case cases[] = {
      {0, kRigTimeText + "\t Fehler im Datenteil im Bit: 1\r\n"},
      {12, kRigTimeText + "\t Fehler im Datenteil im Bit: 13\r\n"},
      {39, kRigTimeText + "\t Fehler im Datenteil im Bit: 40\r\n"},
      // A broken redundancy part does not stop the decoding: the text follows.
      {40, kRigTimeText + items + " Fehler im Redundanzteil im Bit: 41\r\n" + textLine},
      {44, kRigTimeText + items + " Fehler im Redundanzteil im Bit: 45\r\n" + textLine},
      {47, kRigTimeText + items + " Fehler im Redundanzteil im Bit: 48\r\n" + textLine},
      // A first text block broken in its data part never starts the text line.
      {48 + 20, kRigTimeText + items + "\r\n"},
  };
  const std::vector<std::uint8_t> bits = FmsTransmissionBits(kWorkedExample, "Wache 3");
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeFms((WithUndecidableBit(bits, kFmsStatusBlockStart + c.blockBit))), c.expected)
        << c.blockBit;
  }
}

TEST(FmsDecoder, UndecidableSlotInALaterTextBlockEndsTheTextLine) {
  // Text "Einsatz Nord 7": the second text block carries characters 4 to 7 ("satz").
  const std::vector<std::uint8_t> bits = FmsTransmissionBits(kWorkedExample, "Einsatz Nord 7");
  const std::string statusLine =
      kRigTimeText + "\tFeuerwehr\tNord-Westf\t21\t1A2B\t5\t0\tF>L\tIII\t\t\r\n";
  EXPECT_EQ(DecodeFms((WithUndecidableBit(bits, kFmsStatusBlockStart + 96 + 10))),
            statusLine + "14\tEin\r\n");
  // Slot 46 precedes the closing zero bit, so the slots after it stay in step.
  EXPECT_EQ(DecodeFms((WithUndecidableBit(bits, kFmsStatusBlockStart + 96 + 46))),
            statusLine + "14\tEinsatz Fehler im Redundanzteil im Bit: 47 Nord 7\x04\r\n");
}

TEST(FmsDecoder, DistortedSyncPrintsNothingAndTheNextTelegramDecodes) {
  const FmsStatusFields second{1, 4, 0x07, 0x0815, 2, 0, 1, 1};
  const std::string secondLine =
      kRigTimeText + "\tPolizei\tBerlin\t07\t0815\t2\t0\tL>F\tII\t\t\r\n";
  struct Case {
    const char* name;
    std::vector<ToneSegment> sync;
  };
  const Case cases[] = {
      {"all zeros", FskSegments({0, 0, 0, 0, 0, 0, 0, 0})},
      {"between the tones", {{1500.0, 8 * kFmsBitSeconds}}},
  };
  for (const Case& c : cases) {
    std::vector<ToneSegment> segments = FskSegments(FmsTransmissionBits(kWorkedExample));
    segments.erase(segments.begin() + formats::kFmsPreambleBits,
                   segments.begin() + kFmsStatusBlockStart);
    segments.insert(segments.begin() + formats::kFmsPreambleBits, c.sync.begin(), c.sync.end());
    std::vector<double> samples = Received(segments);
    Append(samples, Received(FskSegments(FmsTransmissionBits(second))));
    EXPECT_EQ(DecodeFms(samples), secondLine) << c.name;
  }
}

TEST(FmsDecoder, NoiseAloneProducesNothing) {
  DecoderRig rig(true, false);
  std::vector<double> samples = Noise(3000, 3000.0, 99);
  Append(samples, Silence(1000));
  EXPECT_EQ(rig.Run(samples), "");
}

TEST(FmsDecoder, WorksAtAnyBlockAlignmentAndAcrossTelegrams) {
  // Three telegrams, each shifted against the block grid by a different amount.
  const std::string line =
      kRigTimeText + "\tFeuerwehr\tNord-Westf\t21\t1A2B\t5\t0\tF>L\tIII\t\t\r\n";
  std::vector<double> samples;
  for (int shift : {0, 333, 777}) {
    Append(samples, Noise(shift / 11.025, 300.0, shift));
    Append(samples, Received(FskSegments(FmsTransmissionBits(kWorkedExample))));
  }
  EXPECT_EQ(DecodeFms(samples), line + line + line);
}

}  // namespace
}  // namespace tonlark::testing
