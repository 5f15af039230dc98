#pragma once

// The encoders' "Digitaler Pegel": a slider position p from 0 to 8 gives a peak amplitude of
// 256 · 2^p in 16-bit units. Positions 7 and 8 lie above the 16-bit range; the syntheses clip.
namespace tonlark::encoders {

inline constexpr int kMinLevelPosition = 0;
inline constexpr int kMaxLevelPosition = 8;
inline constexpr int kDefaultLevelPosition = 4;  // peak 4096

// Peak amplitude for a slider position; positions outside 0..8 count as the nearest end.
constexpr int OutputLevelForPosition(int position) {
  const int p = position < kMinLevelPosition   ? kMinLevelPosition
                : position > kMaxLevelPosition ? kMaxLevelPosition
                                               : position;
  return 256 << p;
}

}  // namespace tonlark::encoders
