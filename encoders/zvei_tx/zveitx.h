#pragma once

#include <array>
#include <string>

#include "base/random.h"
#include "encoders/common/waveoutput.h"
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
  double OutputLevel = 4096.0;

  // Number of samples the next synthesis writes: the sequence plus about 1000 silent ones.
  int SequenceBufferLength() const;

  // Synthesise into the wave output's SampleBuffer and play it; the ramped variant gives
  // every tone 5 ms raised-cosine edges.
  void SynthesizeSequence() { Synthesize(false); }
  void SynthesizeSequenceRamped() { Synthesize(true); }

  // The picked symbols' names, each followed by a blank ("1 2 3 4 5 ").
  std::string UpdateSequenceText() const;

  // "Zufall Ziffern": digit symbols only (indices 0..9).
  void PickRandomDigits();
  // "Zufall alles": any symbol of the selected set.
  void PickRandomSymbols();

 private:
  void Synthesize(bool ramped);

  WaveOutput& output_;
  UniformSource& random_;
};

// 256 shifted left by the level slider position (0..8).
inline double OutputLevelForPosition(int position) { return static_cast<double>(256 << position); }

}  // namespace tonlark::encoders
