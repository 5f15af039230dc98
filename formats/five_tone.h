#pragma once

#include <array>

// The four five-tone sets shared by the decoder and the five-tone encoder. Every set has
// 18 entries addressed by ToneIndex; entries past the set's symbol count are encoder
// fillers ("-", 100 Hz) that the decoder never tests.
namespace tonlark::formats {

inline constexpr int kToneTableCount = 4;
inline constexpr int kToneTableSize = 18;
inline constexpr int RepeatToneIndex = 10;
inline constexpr int kFillerFrequency = 100;

enum ToneTableIndexValue { kZveiNormal = 0, kZveiWide = 1, kZveiNarrow = 2, kCcir = 3 };

struct ToneEntry {
  int Frequency;            // Hz
  const char* EncoderName;  // the name the encoder shows
  const char* DecoderName;  // the text the decoder prints
};

struct ToneTable {
  const char* ComboText;  // "ZVEI normal", "ZVEI wide", "ZVEI narrow", "CCIR"
  int SymbolCount;
  int ToneDurationMs;
  int TonesPerSequence;
  std::array<ToneEntry, kToneTableSize> Entries;
};

extern const std::array<ToneTable, kToneTableCount> kToneTables;

// The index of the first symbol of `table` (in table order) within 2.5 % of `hertz`, or -1.
int MatchToneSymbol(const ToneTable& table, double hertz);

// The tones actually sent for five picked indices: a pick equal to the index sent for the
// tone before it is replaced by the repeat tone.
std::array<int, 5> ApplyRepeatToneRule(const std::array<int, 5>& picked);

}  // namespace tonlark::formats
