#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "encoders/playback/wave_output_service.h"
#include "platform/portaudio_session.h"
#include "platform/pull_wave_output.h"

namespace tonlark::platform {

// The wave-output service on real sound devices: PortAudio's audio callback pulls the frames
// that PullWaveOutput keeps ready. The stream is opened with a latency that suits a sound
// server (at least kServerLatencySeconds; short buffers underrun on a busy desktop), at the
// requested rate when the device takes it, otherwise at the device's own rate.
class PortAudioWaveOutput final : public PullWaveOutput {
 public:
  static constexpr double kServerLatencySeconds = 0.15;

  PortAudioWaveOutput();
  ~PortAudioWaveOutput() override;

  unsigned DeviceCount() override;
  std::string DeviceName(unsigned device) override;
  bool Open(unsigned device, int sampleRate, encoders::WaveNoticeHandler handler) override;

  // Why the last Open failed, or why the device stopped playing since; empty otherwise.
  std::string LastError();
  // The rate the device plays at (0 while closed).
  double DeviceRate();

 protected:
  bool StartDevice() override;
  void FinishDevice() override;
  void AbortDevice() override;
  void CloseDevice() override;
  void DeviceLost() override;

 private:
  void Enumerate();
  void SetError(std::string error);

  PortAudioSession session_;
  bool enumerated_ = false;
  std::vector<int> devices_;  // PortAudio numbers of the output-capable devices
  std::vector<std::string> names_;

  void* stream_ = nullptr;  // touched by Open and the device hooks, which never overlap
  std::mutex errorMutex_;   // guards error_ and deviceRate_
  std::string error_;
  double deviceRate_ = 0.0;
};

}  // namespace tonlark::platform
