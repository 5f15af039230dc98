// POCSAG transmissions from our encoder, played into the in-memory device exactly as a sound
// card would get them, and decoded back by our own decoder at 11025 Hz.

#include <gtest/gtest.h>

#include "decoder/sinks/text_lines.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/locale.h"
#include "decoder/block/signal_block.h"
#include "decoder/exact/pocsag.h"
#include "decoder/sinks/pocsag_logs.h"
#include "encoders/playback/waveoutput.h"
#include "encoders/pocsag/pocsag_sender.h"
#include "platform/audio_file.h"
#include "platform/wave_output_memory.h"

namespace tonlark::encoders {
namespace {

struct Playback {
  int sampleRate = 11025;
  int polarity = 1;
  double bitRate = 1200.0;
  bool filtered = false;
};

std::vector<std::int16_t> Encode(const Playback& p, const std::vector<PocsagCall>& calls,
                                 const LanguageTable& language) {
  PocsagSender sender(language, 99);
  platform::MemoryWaveOutput device;
  WaveOutput output(device);
  output.Polarity = p.polarity;
  PocsagSendSettings settings;
  settings.SampleRate = p.sampleRate;
  settings.BitRate = p.bitRate;
  settings.Calls = calls;
  settings.AliasingFilter = p.filtered;
  const SendOutcome outcome = SendTransmission(sender, output, settings);
  EXPECT_EQ(outcome.Status, SendStatus::kStarted) << outcome.Message;
  device.FinishAll();
  EXPECT_EQ(output.CurrentState(), WaveOutput::State::kPlayed);
  output.StopPlayback();
  return device.Samples;
}

// The decoder's text for a recording at any rate, brought to 11025 Hz first, followed by a
// second of silence so that the transmission is closed.
std::string Decode(const std::vector<std::int16_t>& samples, int rate, int inputMode) {
  SetUserLocale(LocaleFacts::Neutral());
  decoder::SignalBlock block;
  FixedClock clock{CivilTime{2026, 12, 15, 12, 0, 0}};
  std::string text;
  decoder::TextLineSink textSink{text};
  decoder::EventEmitter events{clock, block.SamplesThrough, block.SampleRate};
  events.Attach(textSink);
  decoder::PocsagDecoder pocsag(block, events, 5);
  block.PocsagEnabled = true;
  pocsag.PocsagInputMode = inputMode;
  pocsag.PocsagApplyInputMode();
  std::string error;
  auto resampler = platform::BlockResampler::Create(
      rate,
      [&](const platform::DecoderBlock& b) {
        block.BlockSamples = b;
        pocsag.ProcessBlock();
      },
      error);
  EXPECT_NE(resampler, nullptr) << error;
  if (!resampler) return "";
  std::vector<double> signal(samples.begin(), samples.end());
  signal.resize(signal.size() + rate, 0.0);
  resampler->Push(signal.data(), signal.size());
  resampler->Finish();
  return text;
}

// What the decoder shows for each kind of call, worked out from the packing rules: the
// message takes every codeword the text reaches plus the one holding the first bit of the
// end character, which is cut off with everything else where that codeword ends.
int MessageWords(std::size_t characters, int bitsPerCharacter) {
  return (bitsPerCharacter * static_cast<int>(characters) + 1 + 19) / 20;
}

std::string AlphaLine(int address, int function, const std::string& text) {
  const int words = MessageWords(text.size(), 7);
  const int characters = 20 * words / 7;
  std::string line = std::string(7 - std::to_string(address).size(), '0') +
                     std::to_string(address) + ":\t" + std::to_string(function) + "\t";
  if (words < 5) return line;  // the numeric reading comes first; checked by the caller
  line += "AlphaNum:\t" + text;
  for (int i = static_cast<int>(text.size()); i < characters; ++i) line += "<EOT>";
  return line + "\r\n";
}

std::string NumericLine(int address, int function, const std::string& digits) {
  const int words = MessageWords(digits.size(), 4);
  return "00" + std::to_string(address) + ":\t" + std::to_string(function) + "\tNumerisch:\t" +
         digits + std::string(5 * words - digits.size(), ' ') + "\r\n\t\tAlphaNum:\t";
}

std::string ToneLine(int address, int function) {
  return "00" + std::to_string(address) + ":\t" + std::to_string(function) + "\tBeep \r\n";
}

// 17 characters leave room for one bit of the end character only, so the decoder shows
// none. The tone-only call needs a batch of its own and ends in its last position but one.
const std::vector<PocsagCall> kThreeCalls{
    {PocsagCallMode::kAlpha, 12345, 0, "Testnachricht 123"},
    {PocsagCallMode::kNumeric, 12349, 1, "0123-4567 [89] U"},
    {PocsagCallMode::kTone, 12351, 2, ""},
};

void ExpectThreeCalls(const std::string& text) {
  EXPECT_NE(text.find(AlphaLine(12345, 0, "Testnachricht 123")), std::string::npos) << text;
  EXPECT_NE(text.find(NumericLine(12349, 1, "0123-4567 [89] U")), std::string::npos) << text;
  EXPECT_NE(text.find(ToneLine(12351, 2)), std::string::npos) << text;
  EXPECT_NE(text.find("crcerrors: 0"), std::string::npos) << text;
}

// The plain square wave is what a discriminator output looks like (input characteristic 0),
// and the band-limited signal decodes through the same characteristic. The line-output
// characteristic expects a receiver's de-emphasised audio and decodes neither.
TEST(PocsagRoundTrip, EveryRateModeAndPolarityAt11025) {
  LanguageTable language;
  for (double bitRate : {512.0, 1200.0, 2400.0, 1600.0}) {
    for (bool filtered : {false, true}) {
      for (int polarity : {1, -1}) {
        SCOPED_TRACE(testing::Message()
                     << bitRate << " bit/s, filtered " << filtered << ", polarity " << polarity);
        const Playback p{11025, polarity, bitRate, filtered};
        ExpectThreeCalls(Decode(Encode(p, kThreeCalls, language), 11025, 0));
      }
    }
  }
}

TEST(PocsagRoundTrip, HigherOutputRatesResampledForTheDecoder) {
  LanguageTable language;
  for (int rate : {22050, 44100, 48000}) {
    for (bool filtered : {false, true}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, filtered " << filtered);
      const Playback p{rate, 1, 1200.0, filtered};
      ExpectThreeCalls(Decode(Encode(p, kThreeCalls, language), rate, 0));
    }
  }
}

TEST(PocsagRoundTrip, GermanLettersThroughTheShippedLanguageTable) {
  const char* source = std::getenv("TONLARK_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  LanguageTable language;
  language.LoadLanguage("Deutsch", std::filesystem::path(source) / "encoders/pocsag/language.df");
  const std::string german =
      "Gr\xFC\xDF"
      "e: \xC4rger, \xD6l, \xDC"
      "bel, \xE4\xF6";
  const std::vector<PocsagCall> calls{{PocsagCallMode::kAlpha, 12345, 0, german}};
  const std::string text = Decode(Encode(Playback{}, calls, language), 11025, 0);
  EXPECT_NE(text.find(AlphaLine(12345, 0, german)), std::string::npos) << text;
}

}  // namespace
}  // namespace tonlark::encoders
