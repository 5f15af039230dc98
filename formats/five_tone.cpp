#include "formats/five_tone.h"

#include <cmath>

namespace tonlark::formats {
namespace {

constexpr ToneEntry Same(int frequency, const char* name) { return {frequency, name, name}; }
constexpr ToneEntry Filler() { return {kFillerFrequency, "-", "-"}; }

}  // namespace

const std::array<ToneTable, kToneTableCount> kToneTables = {{
    {"ZVEI normal",
     18,
     70,
     5,
     {Same(1060, "1"), Same(1160, "2"), Same(1270, "3"), Same(1400, "4"), Same(1530, "5"),
      Same(1670, "6"), Same(1830, "7"), Same(2000, "8"), Same(2200, "9"), Same(2400, "0"),
      ToneEntry{2600, "E", "R"}, ToneEntry{2800, "A", "Gr"}, Same(810, "C"), Same(885, "H"),
      Same(1750, "U"), Same(1860, "L"), Same(2135, "J"), Same(2280, "P")}},
    {"ZVEI wide",
     17,
     70,
     5,
     {Same(1060, "1"), Same(1160, "2"), Same(1270, "3"), Same(1400, "4"), Same(1530, "5"),
      Same(1670, "6"), Same(1830, "7"), Same(2000, "8"), Same(2200, "9"), Same(2400, "0"),
      Same(2600, "R"), Same(2800, "G"), Same(680, "A"), Same(740, "B"), Same(810, "C"),
      Same(886, "D"), Same(970, "E"), Filler()}},
    {"ZVEI narrow",
     15,
     70,
     5,
     {Same(1060, "1"), Same(1160, "2"), Same(1270, "3"), Same(1400, "4"), Same(1530, "5"),
      Same(1670, "6"), Same(1830, "7"), Same(2000, "8"), Same(2200, "9"), Same(2400, "0"),
      Same(970, "R"), Same(886, "G"), Same(680, "A"), Same(740, "B"), Same(810, "C"), Filler(),
      Filler(), Filler()}},
    {"CCIR",
     17,
     100,
     5,
     {Same(1124, "1"), Same(1197, "2"), Same(1275, "3"), Same(1358, "4"), Same(1446, "5"),
      Same(1540, "6"), Same(1640, "7"), Same(1747, "8"), Same(1860, "9"), Same(1981, "0"),
      Same(2110, "R"), Same(2247, "G"), Same(873, "A"), Same(930, "B"), Same(991, "C"),
      Same(1055, "D"), Same(2400, "E"), Filler()}},
}};

std::array<int, 5> ApplyRepeatToneRule(const std::array<int, 5>& picked) {
  std::array<int, 5> sent = picked;
  for (int k = 1; k < 5; ++k) {
    if (picked[k] == sent[k - 1]) sent[k] = RepeatToneIndex;
  }
  return sent;
}

int MatchToneSymbol(const ToneTable& table, double hertz) {
  constexpr double kTolerance = 0.025;
  for (int k = 0; k < table.SymbolCount; ++k) {
    const double expected = table.Entries[k].Frequency;
    if (std::fabs(hertz - expected) / expected < kTolerance) return k;
  }
  return -1;
}

}  // namespace tonlark::formats
