#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "decoder/block/signal_block.h"

// The decoder window's signal displays as plain state and arithmetic: the two bar meters,
// the clipping warning and the triggered scope. The window only paints what this computes.
namespace tonlark::decoder {

inline constexpr int kScopePoints = 151;
inline constexpr int kScopeWidth = 150;
inline constexpr int kScopeHeight = 70;
inline constexpr int kMeterMin = -29;
inline constexpr int kMeterMax = 0;

struct ScopePoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

// Kept between refreshes for the whole run; all zero at start.
struct ScopeState {
  std::int32_t ScopeActive = 0;      // 1 while a sweep is being filled
  std::int32_t ScopePointCount = 0;  // points filled in the current sweep (0..151)
  std::int32_t ScopeReadPos = 0;     // next position in the block to draw (0..1023)
  double ScopeAmplitude = 0.0;       // running peak of the DC-free samples drawn
  std::array<ScopePoint, kScopePoints> ScopePoints{};  // points not refilled keep their place
};

// What the capture thread publishes at the end of every block for the displays: a whole
// copy, so the window never reads memory the capture thread is writing.
struct DisplaySnapshot {
  static constexpr std::size_t kStatusCapacity = 64;

  std::array<double, kBlockLength> BlockSamples{};
  double InputDcLevel = 0.0;
  double InputPeakLevel = 0.0;
  double InputDcOffset = 0.0;
  double ClipHold = 0.0;
  std::array<char, kStatusCapacity> SignalStatus{};
  std::size_t SignalStatusLength = 0;
  std::array<char, kStatusCapacity> DecoderStatus{};
  std::size_t DecoderStatusLength = 0;
  std::uint64_t BlockCount = 0;  // blocks processed when this copy was taken

  // Capture thread: copies the block, the trackers and both status texts.
  void CopyFrom(const SignalBlock& block);
  std::string SignalStatusText() const { return {SignalStatus.data(), SignalStatusLength}; }
  std::string DecoderStatusText() const { return {DecoderStatus.data(), DecoderStatusLength}; }
};

// A bar position for a level on the 16-bit scale: 10 * log10(level / 32768), rounded with
// ties to even. Full scale gives 0, the floor 1.0 gives -45; the bar clamps it to its range.
int MeterPosition(double level);

// What one display refresh shows, computed from a published snapshot.
struct MeterReadings {
  std::string StatusText;  // SignalStatus CR LF DecoderStatus, Windows-1252
  int LevelPosition = kMeterMin;
  int DcPosition = kMeterMin;
  bool Clipping = false;
};

// Status box text, floors at 1.0 (written back into the snapshot), bar positions and the
// clipping warning, in that order.
MeterReadings ReadMeters(DisplaySnapshot& display);

// One scope step on the current block: trigger on the first rising crossing of the DC level,
// free run on a weak signal, then fill up to 151 points of the sweep.
void DrawScope(ScopeState& scope, const std::array<double, kBlockLength>& samples, double dcLevel,
               double peakLevel);

}  // namespace tonlark::decoder
