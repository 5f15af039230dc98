#pragma once

#include <string>
#include <vector>

#include "platform/portaudio_session.h"
#include "platform/pull_player.h"

namespace tonlark::platform {

// Playback on real sound devices: PortAudio's audio callback pulls the frames that PullPlayer
// keeps ready. The stream is opened with a latency that suits a sound server (at least
// kServerLatencySeconds; short buffers underrun on a busy desktop), at the requested rate
// when the device takes it, otherwise at the device's own rate; mono when the device takes
// it, otherwise the same signal on both channels.
class PortAudioWaveOutput final : public PullPlayer {
 public:
  static constexpr double kServerLatencySeconds = 0.15;

  PortAudioWaveOutput() = default;
  ~PortAudioWaveOutput() override;

  // Looks for devices afresh while nothing plays (a sound server that has come back).
  std::vector<std::string> DeviceNames() override;
  // The rate the device plays at (0 while closed).

 protected:
  bool OpenDevice(int device, int sampleRate, DeviceFormat& format, std::string& error) override;
  bool StartDevice(std::string& error) override;
  void FinishDevice() override;
  void AbortDevice() override;
  void CloseDevice() override;
  bool DeviceActive() override;

 private:
  PortAudioSession session_;
  std::vector<int> devices_;  // PortAudio numbers of the listed devices
  bool listed_ = false;
  void* stream_ = nullptr;  // touched by the hooks, which never overlap
};

}  // namespace tonlark::platform
