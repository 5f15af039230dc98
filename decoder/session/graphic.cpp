/*
 * Prepares what a display shows: a copy of the block's state, meter positions in decibels and an
 * oscilloscope trace. ReadMeters works on the copy that CopyFrom fills, while DrawScope adds
 * points to a ScopeState kept between calls. A sweep can span several blocks, so these must arrive
 * in order with the same ScopeState.
 */
#include "decoder/session/graphic.h"

#include <cmath>
#include <cstring>

#include "base/numeric.h"

namespace tonlark::decoder {
namespace {

constexpr double kFullScale = 32768.0;
constexpr double kClipThreshold = 1.0;
constexpr double kFreeRunBelow = 10.0;
constexpr double kMinAmplitude = 40.0;
constexpr double kAmplitudeDecay = 0.999;
constexpr int kScopeCentre = 35;
constexpr double kScopeHalfSwing = 30.0;

std::size_t CopyStatus(const SharedText& text,
                       std::array<char, DisplaySnapshot::kStatusCapacity>& out) {
  return text.CopyInto(out.data(), out.size());
}

}  // namespace

void DisplaySnapshot::CopyFrom(const SignalBlock& block) {
  BlockSamples = block.BlockSamples;
  InputDcLevel = block.InputDcLevel.load(std::memory_order_relaxed);
  InputPeakLevel = block.InputPeakLevel.load(std::memory_order_relaxed);
  InputDcOffset = block.InputDcOffset.load(std::memory_order_relaxed);
  ClipHold = block.ClipHold.load(std::memory_order_relaxed);
  SignalStatusLength = CopyStatus(block.SignalStatus, SignalStatus);
  DecoderStatusLength = CopyStatus(block.DecoderStatus, DecoderStatus);
}

int MeterPosition(double level) {
  // Full scale gives 0, a tenth of it -10 and level 1 about -45. The level must be above zero,
  // which ReadMeters ensures by raising it to at least 1.
  return static_cast<int>(Round(10.0 * std::log10(level / kFullScale)));
}

MeterReadings ReadMeters(DisplaySnapshot& display) {
  MeterReadings readings;
  readings.StatusText = display.SignalStatusText() + "\r\n" + display.DecoderStatusText();
  if (display.InputPeakLevel < 1.0) display.InputPeakLevel = 1.0;
  if (display.InputDcOffset < 1.0) display.InputDcOffset = 1.0;
  readings.LevelPosition = MeterPosition(display.InputPeakLevel);
  readings.DcPosition = MeterPosition(display.InputDcOffset);
  readings.Clipping = display.ClipHold > kClipThreshold;
  return readings;
}

void DrawScope(ScopeState& scope, const std::array<double, kBlockLength>& samples, double dcLevel,
               double peakLevel) {
  if (scope.ScopeActive == 0) {
    // Looks for a rise through the DC level, starting at 1 because each test reads the sample
    // before.
    for (int i = 1; i < kBlockLength; ++i) {
      if (samples[i] - dcLevel > 0.0 && samples[i - 1] - dcLevel < 0.0) {
        scope.ScopeActive = 1;
        scope.ScopePointCount = 0;
        scope.ScopeReadPos = i;
        break;
      }
    }
  }
  // Faint input may never cross, so the sweep then starts untriggered.
  if (scope.ScopeActive == 0 && peakLevel < kFreeRunBelow) {
    scope.ScopeActive = 1;
    scope.ScopeReadPos = 0;
    scope.ScopePointCount = 0;
  }
  if (scope.ScopeActive != 1) return;
  while (scope.ScopePointCount <= kScopePoints - 1 && scope.ScopeReadPos < kBlockLength) {
    const double v = samples[scope.ScopeReadPos] - dcLevel;
    if (std::fabs(v) > scope.ScopeAmplitude) {
      scope.ScopeAmplitude = std::fabs(v);
    } else {
      scope.ScopeAmplitude = kAmplitudeDecay * scope.ScopeAmplitude;
    }
    // The floor keeps faint input small and the divisor above zero: v = 20 at amplitude 40 gives Y
    // = 35 - 15 = 20.
    if (scope.ScopeAmplitude < kMinAmplitude) scope.ScopeAmplitude = kMinAmplitude;
    ScopePoint& point = scope.ScopePoints[scope.ScopePointCount];
    point.X = scope.ScopePointCount;
    point.Y =
        static_cast<std::int32_t>(Round(kScopeCentre - kScopeHalfSwing * v / scope.ScopeAmplitude));
    ++scope.ScopePointCount;
    ++scope.ScopeReadPos;
  }
  if (scope.ScopePointCount > kScopePoints - 1) scope.ScopeActive = 0;
  // In an unfinished sweep ScopeActive and the point count stay, so the next block continues the
  // trace from its first sample.
  if (scope.ScopeReadPos >= kBlockLength) scope.ScopeReadPos = 0;
}

}  // namespace tonlark::decoder
