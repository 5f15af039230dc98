#include <gtest/gtest.h>

#include "decoder/sinks/text_lines.h"

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/locale.h"
#include "decoder/block/signal_block.h"
#include "decoder/exact/fms.h"
#include "decoder/exact/five_tone.h"
#include "encoders/fms/fms_sender.h"
#include "encoders/zvei/zvei_sender.h"
#include "platform/audio_file.h"
#include "platform/wave_output_memory.h"

// Signals from the encoders, brought to the decoder's 11025 Hz by the same resampler that
// reads audio files, and decoded block by block as the decoder program does.
namespace tonlark::encoders {
namespace {

constexpr CivilTime kTime{2026, 12, 15, 8, 15, 0};
const std::string kTimeText = "08:15:00";

// Decodes `samples` recorded at `rate`, followed by a second of silence.
std::string Decode(const std::vector<std::int16_t>& samples, int rate, int toneTable = 0) {
  SetUserLocale(LocaleFacts::Neutral());
  decoder::SignalBlock block;
  FixedClock clock{kTime};
  std::string text;
  decoder::TextLineSink textSink{text};
  decoder::EventEmitter events{clock, block.SamplesThrough, block.SampleRate};
  events.Attach(textSink);
  decoder::Dispatcher dispatcher{block, 5};
  decoder::FmsDecoder fms{block, events, 6};
  decoder::FiveToneDecoder fiveTone{block, events, 7};
  decoder::SelectToneTable(fiveTone, toneTable);
  dispatcher.Attach(nullptr, &fms, &fiveTone);
  block.FmsEnabled = true;
  block.ZveiEnabled = true;

  std::string error;
  auto resampler = platform::BlockResampler::Create(
      rate,
      [&](const platform::DecoderBlock& samplesIn) {
        for (int i = 0; i < decoder::kBlockLength; ++i) block.BlockSamples[i] = samplesIn[i];
        dispatcher.ProcessBlock();
      },
      error);
  EXPECT_NE(resampler, nullptr) << error;
  if (resampler == nullptr) return {};
  std::vector<double> signal(samples.begin(), samples.end());
  signal.resize(signal.size() + static_cast<std::size_t>(rate), 0.0);
  resampler->Push(signal.data(), signal.size());
  resampler->Finish();
  return text;
}

struct Encoders {
  platform::MemoryWaveOutput service;
  WaveOutput output{service};
  UniformSource random{2026};
};

TEST(RoundTrip, FmsStatusAndTextComeBackAsSent) {
  struct Case {
    const char* text;
    const char* line;  // the text line the decoder prints, empty without text
  };
  // The text line leads with the length field times two: twice the four text blocks.
  const Case cases[] = {{"", ""}, {"Einsatz Nord 7", "8\tEinsatz Nord 7\x04\r\n"}};
  const std::string statusLine =
      kTimeText + "\tFeuerwehr\tNord-Westf\t21\t1A2B\t5\t0\tF>L\tIII\t\t";
  for (int rate : {11025, 22050, 44100, 48000}) {
    for (bool filtered : {false, true}) {
      for (const Case& c : cases) {
        Encoders e;
        e.output.SampleRate = rate;
        FmsTx tx(e.output, e.random);
        tx.Fields.Boskennung = 6;
        tx.Fields.Land = 9;
        tx.Fields.Ort = 0x21;
        tx.Fields.KFZ = 0x1A2B;
        tx.Fields.Status = 5;
        tx.Fields.TKI = 2;
        tx.TelegramText = c.text;
        tx.FilterEnabled = filtered;
        tx.AssembleFmsTransmission();
        tx.SynthesizeFms();
        std::string decoded = Decode(e.output.SampleBuffer, rate);
        // The signal stops right after the last closing bit, so the decoder may find that
        // bit's slot undecided; that note is the only difference allowed.
        const std::string endNote = " Fehler im Redundanzteil im Bit: 48\r\n";
        if (decoded.size() > endNote.size() &&
            decoded.compare(decoded.size() - endNote.size(), endNote.size(), endNote) == 0) {
          decoded.replace(decoded.size() - endNote.size(), endNote.size(), "\r\n");
        }
        EXPECT_EQ(decoded, statusLine + "\r\n" + c.line)
            << rate << " Hz, " << (filtered ? "filtered" : "plain") << ", text \"" << c.text
            << "\"";
      }
    }
  }
}

TEST(RoundTrip, FiveToneSequencesComeBackAsSent) {
  struct Case {
    int table;
    std::array<int, 5> picks;
    const char* line;
  };
  const Case cases[] = {
      {formats::kZveiNormal, {0, 1, 2, 3, 4}, "ZVEI: 12345"},
      // Repeated symbols alternate with the repeat tone, which the decoder shows as R.
      {formats::kZveiNormal, {0, 0, 0, 0, 0}, "ZVEI: 1R1R1"},
      {formats::kZveiNormal, {9, 8, 7, 6, 5}, "ZVEI: 09876"},
      {formats::kCcir, {0, 1, 2, 3, 4}, "CCIR: 12345"},
      {formats::kCcir, {4, 4, 8, 8, 9}, "CCIR: 5R9R0"},
      {formats::kZveiWide, {12, 13, 14, 15, 16}, "ZVEI wide: ABCDE"},
  };
  for (int rate : {11025, 22050, 44100, 48000}) {
    for (bool ramped : {false, true}) {
      for (const Case& c : cases) {
        Encoders e;
        e.output.SampleRate = rate;
        ZveiTx tx(e.output, e.random);
        tx.SelectedTable = c.table;
        tx.SequenceDigits = c.picks;
        if (ramped) {
          tx.SynthesizeSequenceRamped();
        } else {
          tx.SynthesizeSequence();
        }
        EXPECT_EQ(Decode(e.output.SampleBuffer, rate, c.table), kTimeText + "\t" + c.line + "\r\n")
            << rate << " Hz, " << (ramped ? "ramped" : "plain") << ", " << c.line;
      }
    }
  }
}

}  // namespace
}  // namespace tonlark::encoders
