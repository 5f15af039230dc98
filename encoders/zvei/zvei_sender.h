#pragma once

#include <array>
#include <optional>
#include <string>

#include "base/random.h"
#include "encoders/playback/output_level.h"
#include "encoders/playback/send.h"
#include "encoders/playback/waveoutput.h"
#include "formats/five_tone.h"

// Five-tone sequence synthesis: five tones of the selected set, played once through the
// single-shot wave output.
namespace tonlark::encoders {

inline constexpr int kSequenceLength = 5;

// The tone sets as the encoder sees them, filler entries included.
struct ZveiTables {
  std::array<int, formats::kToneTableCount> SymbolsPerTable;
  std::array<int, formats::kToneTableCount> ToneDurationMs;
  std::array<int, formats::kToneTableCount> TonesPerSequence;
  std::array<std::array<const char*, formats::kToneTableSize>, formats::kToneTableCount>
      SymbolNames;
  std::array<std::array<int, formats::kToneTableSize>, formats::kToneTableCount> ToneFrequencies;
};
const ZveiTables& ZveiTxTables();

class ZveiTx {
 public:
  ZveiTx(WaveOutput& output, UniformSource& random) : output_(output), random_(random) {}

  int SelectedTable = formats::kZveiNormal;
  std::array<int, kSequenceLength> SequenceDigits{};  // picked ToneIndex per position
  double OutputLevel = OutputLevelForPosition(kDefaultLevelPosition);

  // Number of samples the next synthesis writes: the sequence plus about 1000 silent ones.
  int SequenceBufferLength() const;

  // Synthesise into the wave output's SampleBuffer and play it; the ramped variant gives
  // every tone 5 ms raised-cosine edges. While the output is not idle its device may still
  // read SampleBuffer, so then they do nothing.
  void SynthesizeSequence() { Synthesize(false); }
  void SynthesizeSequenceRamped() { Synthesize(true); }

  // The picked symbols' names, each followed by a blank ("1 2 3 4 5 ").
  std::string UpdateSequenceText() const;

  // "Zufall Ziffern": digit symbols only (indices 0..9).
  void PickRandomDigits();
  // "Zufall alles": any symbol of the selected set.
  void PickRandomSymbols();

  WaveOutput& Output() const { return output_; }

 private:
  void Synthesize(bool ramped);

  WaveOutput& output_;
  UniformSource& random_;
};

// What one press of "Senden" asks for.
struct ZveiSendSettings {
  int SampleRate = kDefaultSampleRate;
  int LevelPosition = kDefaultLevelPosition;  // OutputLevel = OutputLevelForPosition(it)
  bool Ramped = false;  // "Tiefpass Filter (Experte)": raised-cosine tone edges
  int Table = formats::kZveiNormal;
  std::array<int, kSequenceLength> Digits{};  // ToneIndex per position, fillers included
};

// Why these settings cannot be sent; nullopt when they can.
std::optional<std::string> SendRefusal(const ZveiSendSettings& settings);

// The send: refused with kBusy while the encoder's output is not idle, before anything is
// touched; refused with a reason for settings out of range; otherwise sets the output's
// sample rate, the table, digits and level, synthesises and starts playback.
SendOutcome SendZveiSequence(ZveiTx& tx, const ZveiSendSettings& settings);

}  // namespace tonlark::encoders
