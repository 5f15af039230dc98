// Writes the bundled demo recording: every format our encoders send, at 11025 Hz, each
// piece separated from the next by a second of light noise. Everything is seeded, so the
// file comes out the same on every run.
//
//   make_demo OUTPUT.wav

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/random.h"
#include "encoders/playback/waveoutput.h"
#include "encoders/fms/fms_sender.h"
#include "encoders/pocsag/language_table.h"
#include "encoders/pocsag/pocsag_sender.h"
#include "encoders/zvei/zvei_sender.h"
#include "platform/wave_output_memory.h"

namespace tonlark::demo {
namespace {

using encoders::PocsagCall;
using encoders::PocsagCallMode;

constexpr int kRate = 11025;
constexpr int kLevelPosition = 4;  // the encoders' default level, peak 4096
constexpr double kNoisePeak = 150.0;

using Samples = std::vector<std::int16_t>;

// The samples a sound card would get for one single-shot or streamed playback.
struct Device {
  platform::MemoryWaveOutput service;
  encoders::WaveOutput output{service};
  Device() { output.SampleRate = kRate; }
  Samples Played() {
    service.FinishAll();
    if (output.CurrentState() != encoders::WaveOutput::State::kPlayed)
      std::fprintf(stderr, "make_demo: not played\n");
    output.StopPlayback();
    return service.Samples;
  }
};

Samples Pocsag(double bitRate, std::vector<PocsagCall> calls, std::uint64_t seed) {
  static const encoders::LanguageTable language;
  Device device;
  encoders::PocsagSender sender(language, seed);
  encoders::PocsagSendSettings settings;
  settings.BitRate = bitRate;
  settings.Calls = std::move(calls);
  settings.LevelPosition = kLevelPosition;
  const auto outcome = encoders::SendTransmission(sender, device.output, settings);
  if (outcome.Status != encoders::SendStatus::kStarted) {
    std::fprintf(stderr, "make_demo: POCSAG refused: %s\n", outcome.Message.c_str());
  }
  return device.Played();
}

Samples Fms(const std::string& text, std::uint64_t seed) {
  Device device;
  UniformSource random(seed);
  encoders::FmsTx tx(device.output, random);
  tx.Fields.Boskennung = 6;
  tx.Fields.Land = 9;
  tx.Fields.Ort = 0x21;
  tx.Fields.KFZ = 0x1A2B;
  tx.Fields.Status = 5;
  tx.Fields.Baustufenkennung = 0;
  tx.Fields.Richtung = 0;
  tx.Fields.TKI = 2;
  tx.TelegramText = text;
  tx.OutputLevel = encoders::OutputLevelForPosition(kLevelPosition);
  tx.AssembleFmsTransmission();
  tx.SynthesizeFms();
  return device.Played();
}

Samples FiveTone(int table, const std::string& symbols, std::uint64_t seed) {
  Device device;
  UniformSource random(seed);
  encoders::ZveiTx tx(device.output, random);
  tx.SelectedTable = table;
  const auto& tables = encoders::ZveiTxTables();
  for (std::size_t k = 0; k < symbols.size() && k < tx.SequenceDigits.size(); ++k) {
    for (int c = 0; c < tables.SymbolsPerTable[table]; ++c) {
      if (std::string(tables.SymbolNames[table][c]) == std::string(1, symbols[k])) {
        tx.SequenceDigits[k] = c;
      }
    }
  }
  tx.OutputLevel = encoders::OutputLevelForPosition(kLevelPosition);
  tx.SynthesizeSequence();
  return device.Played();
}

void AppendNoise(Samples& out, UniformSource& random, int count) {
  for (int i = 0; i < count; ++i) {
    // A triangular distribution: the sum of two uniform numbers, centred.
    const double noise = (random.Next() + random.Next() - 1.0) * kNoisePeak;
    out.push_back(static_cast<std::int16_t>(noise));
  }
}

int Run(const char* path) {
  const std::vector<Samples> pieces{
      Pocsag(1200.0,
             {{PocsagCallMode::kAlpha, 12345, 0,
               "Testnachricht: Einsatz Hauptstrasse 12, Rauchentwicklung im Keller, "
               "Anfahrt ueber die Nordseite, Hydrant vor Hausnummer 10, Einsatzleitung am "
               "Tor 2, zweiter Abmarsch folgt"},
              {PocsagCallMode::kNumeric, 12350, 1, "0171-2345678"},
              {PocsagCallMode::kTone, 12351, 2, ""}},
             101),
      Pocsag(512.0,
             {{PocsagCallMode::kAlpha, 1234567, 3,
               "Probealarm mit 512 bit/s: Bitte Empfang bestaetigen. Dies ist nur eine Uebung, "
               "kein Einsatz. Alle Einheiten melden sich mit Status 1 auf dem Funkmeldesystem. "
               "Die naechste Probe folgt am ersten Samstag des Monats um 12 Uhr. Ende der "
               "Durchsage."}},
             102),
      Fms("", 103),
      Fms("Lage unklar, Nachforderung folgt", 104),
      FiveTone(formats::kZveiNormal, "12345", 105),
      FiveTone(formats::kCcir, "67890", 106),
  };
  UniformSource noise(107);
  Samples out;
  AppendNoise(out, noise, 2 * kRate);
  for (const Samples& piece : pieces) {
    out.insert(out.end(), piece.begin(), piece.end());
    AppendNoise(out, noise, kRate);
  }
  AppendNoise(out, noise, kRate);

  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path, SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "make_demo: cannot write %s: %s\n", path, sf_strerror(nullptr));
    return 1;
  }
  const sf_count_t written = sf_write_short(file, out.data(), static_cast<sf_count_t>(out.size()));
  sf_close(file);
  if (written != static_cast<sf_count_t>(out.size())) {
    std::fprintf(stderr, "make_demo: cannot write %s\n", path);
    return 1;
  }
  std::printf("%s: %zu samples, %.1f s at %d Hz\n", path, out.size(),
              static_cast<double>(out.size()) / kRate, kRate);
  return 0;
}

}  // namespace
}  // namespace tonlark::demo

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo OUTPUT.wav\n");
    return 2;
  }
  return tonlark::demo::Run(argv[1]);
}
