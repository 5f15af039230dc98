// FMS texts as real equipment sends them (the length field counts the text blocks, every
// character carries even parity, the last block carries the status 0xB) come out whole from
// both receive chains, at 11025 and 44100 Hz with a little noise; a flipped character bit
// is repaired by the sensitive chain and marked by the exact one; texts of older senders
// still decode whole; and our encoder writes texts that way.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sstream>
#include <string>
#include <vector>

#include "formats/fms_telegram.h"
#include "tests/support/audio_test_files.h"
#include "tests/support/cli_runner.h"
#include "tests/support/fsk_signal.h"
#include "tests/support/sensitive_rig.h"
#include "tests/support/tone_signal.h"

namespace tonlark::testing {
namespace {

const formats::FmsStatusFields kFields{6, 9, 0x21, 0x1A2B, 10, 0, 0, 2};

// 12 and 21 text blocks (3 + 4 k characters fill k + 1 blocks), lines broken by CR.
const std::string kTwelveBlocks = "13:57\r4711-2027\rHauptstr. 12\rEmmendingen\r\rFeuer";
const std::string kTwentyOneBlocks =
    "13:57\r2027-004711\rHauptstrasse 12\rEmmendingen\r\rBrand Wohnhaus, Personen in "
    "Gefahr";

std::vector<QJsonObject> FmsTexts(const std::string& out) {
  std::vector<QJsonObject> texts;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (event.value("kind").toString() == "fms_text") texts.push_back(event);
  }
  return texts;
}

std::string WriteRecording(const TempDir& dir, const std::vector<std::uint8_t>& bits, int rate,
                           unsigned seed) {
  std::vector<double> samples = Silence(300, rate);
  Append(samples, FskSignal(bits, rate, 8000.0));
  Append(samples, Silence(300, rate));
  // A little receiver noise: 25 dB below the telegram.
  AddNoise(samples, 8000.0 * 8000.0 / 2 / 316.0, seed);
  const std::string path = dir.File("fms_" + std::to_string(rate) + ".wav");
  const bool ok = WriteAudioFile(path, rate, 1, static_cast<long>(samples.size()),
                                 [&](int, long n) { return samples[n]; });
  return ok ? path : std::string();
}

CliRun Decode(const std::string& path, const char* receiver, bool json) {
  return RunCli("decode '" + path + "' --fms --clock file --seed 3 --receiver " + receiver +
                    (json ? " --json" : ""),
                {.env = "LC_ALL=C.UTF-8"});
}

TEST(FmsTexts, RealEquipmentTextsComeOutWholeFromBothChains) {
  for (const std::string* text : {&kTwelveBlocks, &kTwentyOneBlocks}) {
    const int blocks = formats::FmsTextBlockCount(static_cast<int>(text->size()));
    ASSERT_EQ(blocks, text == &kTwelveBlocks ? 12 : 21);
    for (const int rate : {11025, 44100}) {
      TempDir dir;
      const std::string path = WriteRecording(dir, FmsFieldTextBits(kFields, *text), rate, 7);
      ASSERT_FALSE(path.empty());
      for (const char* receiver : {"exact", "sensitive"}) {
        const std::string where = std::to_string(blocks) + " blocks, " + std::to_string(rate) +
                                  " Hz, " + receiver;
        const CliRun json = Decode(path, receiver, true);
        ASSERT_EQ(json.exitCode, 0) << json.err;
        const auto texts = FmsTexts(json.out);
        ASSERT_EQ(texts.size(), 1u) << where << "\n" << json.out;
        EXPECT_EQ(texts[0].value("text").toString().toStdString(), *text) << where;
        EXPECT_EQ(texts[0].value("length_field").toInt(), blocks) << where;
        EXPECT_EQ(texts[0].value("blocks").toInt(), blocks) << where;
        EXPECT_EQ(texts[0].value("convention").toString(), "block_count") << where;
        EXPECT_EQ(texts[0].value("end").toString(), "end_block") << where;
        EXPECT_EQ(texts[0].value("parity_faults").toInt(), 0) << where;
        if (std::string(receiver) == "sensitive") {
          EXPECT_TRUE(texts[0].value("redundancy_ok").toBool()) << where;
        }
        // The text line: twice the block count, then every character to the last.
        const CliRun line = Decode(path, receiver, false);
        EXPECT_NE(line.out.find(std::to_string(2 * blocks) + "\t13:57<CR>"), std::string::npos)
            << where << "\n" << line.out;
        EXPECT_NE(line.out.find("Emmendingen<CR><CR>"), std::string::npos) << where;
        EXPECT_NE(line.out.find(text->substr(text->size() - 5)), std::string::npos) << where;
      }
    }
  }
}

TEST(FmsTexts, AFlippedCharacterBitIsRepairedBySensitiveAndMarkedByExact) {
  std::vector<std::uint8_t> bits = FmsFieldTextBits(kFields, kTwelveBlocks);
  // Text block 5 (the status block is block 0): bit 2 of its second character.
  const int flipped = kFmsStatusBlockStart + 5 * formats::kFmsBlockBits + 8 + 2;
  bits[flipped] ^= 1;
  TempDir dir;
  const std::string path = WriteRecording(dir, bits, 11025, 9);
  ASSERT_FALSE(path.empty());

  const auto sensitive = FmsTexts(Decode(path, "sensitive", true).out);
  ASSERT_EQ(sensitive.size(), 1u);
  EXPECT_EQ(sensitive[0].value("text").toString().toStdString(), kTwelveBlocks);
  EXPECT_EQ(sensitive[0].value("parity_faults").toInt(), 0);
  EXPECT_TRUE(sensitive[0].value("redundancy_ok").toBool());

  const auto exact = FmsTexts(Decode(path, "exact", true).out);
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0].value("parity_faults").toInt(), 1);
  EXPECT_FALSE(exact[0].value("redundancy_ok").toBool());
  const QJsonArray verdicts = exact[0].value("block_verdicts").toArray();
  ASSERT_EQ(verdicts.size(), 12);
  EXPECT_EQ(verdicts[4].toObject().value("parity_faults").toInt(), 1);
  EXPECT_EQ(verdicts[3].toObject().value("parity_faults").toInt(), 0);
  // The parity bit of that character is bit 16 of its block.
  EXPECT_NE(Decode(path, "exact", false).out.find(" Fehler in der Parität im Bit: 16"),
            std::string::npos);
}

TEST(FmsTexts, OlderSendersTextsStillDecodeWhole) {
  // The field holds half the character count and the parity bits stay 0.
  const std::string text = "Lage unklar, Nachforderung folgt";
  TempDir dir;
  const std::string path = WriteRecording(dir, FmsTransmissionBits(kFields, text), 11025, 5);
  ASSERT_FALSE(path.empty());
  for (const char* receiver : {"exact", "sensitive"}) {
    const auto texts = FmsTexts(Decode(path, receiver, true).out);
    ASSERT_EQ(texts.size(), 1u) << receiver;
    EXPECT_EQ(texts[0].value("text").toString().toStdString(), text) << receiver;
    EXPECT_EQ(texts[0].value("convention").toString(), "character_count") << receiver;
    EXPECT_EQ(texts[0].value("parity_faults").toInt(), 0) << receiver;
  }
}

TEST(FmsTexts, OurEncoderWritesTextsAsRealEquipmentDoesAndBothChainsReadThem) {
  TempDir dir;
  const std::string text = "Einsatz: Verkehrsunfall B27, 2 PKW, eine Person eingeklemmt";
  const CliRun encoded = RunCli("encode fms --org 6 --state 9 --place 21 --vehicle 1A2B "
                                "--status 3 --text '" + text + "' --seed 1 -o " +
                                dir.File("text.wav"));
  ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
  for (const char* receiver : {"exact", "sensitive"}) {
    const auto texts = FmsTexts(Decode(dir.File("text.wav"), receiver, true).out);
    ASSERT_EQ(texts.size(), 1u) << receiver;
    EXPECT_EQ(texts[0].value("text").toString().toStdString(), text) << receiver;
    EXPECT_EQ(texts[0].value("length_field").toInt(),
              formats::FmsTextBlockCount(static_cast<int>(text.size())))
        << receiver;
    EXPECT_EQ(texts[0].value("convention").toString(), "block_count") << receiver;
    EXPECT_EQ(texts[0].value("end").toString(), "end_block") << receiver;
    EXPECT_EQ(texts[0].value("parity_faults").toInt(), 0) << receiver;
  }
}

}  // namespace
}  // namespace tonlark::testing
