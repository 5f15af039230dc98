#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "encoders/playback/waveoutput.h"

// What the send entry points of the three encoders share: their outcome, the refusal of a
// send while a transmission still plays, and the checks of the output settings. The windows
// and the command line go through the same entry points, so they refuse the same things.
namespace tonlark::encoders {

enum class SendStatus {
  kStarted,  // synthesised and handed to the output (a device that does not open leaves
             // the output idle)
  kBusy,     // a transmission is still playing; nothing was changed
  kRefused,  // the settings cannot be sent; the output was not touched and nothing plays
};

struct SendOutcome {
  SendStatus Status = SendStatus::kStarted;
  std::string Message;  // why it was refused; empty otherwise

  static SendOutcome Started() { return {SendStatus::kStarted, {}}; }
  static SendOutcome Busy() { return {SendStatus::kBusy, {}}; }
  static SendOutcome Refused(std::string why) { return {SendStatus::kRefused, std::move(why)}; }
};

// Output rates a send accepts, typed ones included.
inline constexpr int kMinSampleRate = 1000;
inline constexpr int kMaxSampleRate = 384000;
inline constexpr int kDefaultSampleRate = 11025;

// "<what> <value> is outside <low> to <high>" when the value lies outside; nullopt inside.
std::optional<std::string> RangeRefusal(std::string_view what, long long value, long long low,
                                        long long high);

// Why a send cannot use this sample rate and level position; nullopt when it can.
std::optional<std::string> OutputSettingsRefusal(int sampleRate, int levelPosition);

}  // namespace tonlark::encoders
