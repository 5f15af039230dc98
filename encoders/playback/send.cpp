#include "encoders/playback/send.h"

#include "encoders/playback/output_level.h"

namespace tonlark::encoders {

std::optional<std::string> RangeRefusal(std::string_view what, long long value, long long low,
                                        long long high) {
  if (value >= low && value <= high) return std::nullopt;
  return std::string(what) + " " + std::to_string(value) + " is outside " + std::to_string(low) +
         " to " + std::to_string(high);
}

std::optional<std::string> OutputSettingsRefusal(int sampleRate, int levelPosition) {
  if (auto refusal = RangeRefusal("sample rate", sampleRate, kMinSampleRate, kMaxSampleRate)) {
    return refusal;
  }
  return RangeRefusal("level", levelPosition, kMinLevelPosition, kMaxLevelPosition);
}

}  // namespace tonlark::encoders
