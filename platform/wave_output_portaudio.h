#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoders/common/wave_output_service.h"
#include "platform/portaudio_session.h"
#include "platform/wave_notice_worker.h"

namespace tonlark::platform {

// The wave-output service on real sound devices. A feeder thread takes the queued buffers in
// order, resamples them when the device cannot play the requested rate and pushes them into
// a lock-free ring that the audio callback only copies from. The feeder also watches how far
// the device has played and marks a buffer done once its last sample has been heard; the
// done notices then go out on the notice worker, never from inside the audio callback.
class PortAudioWaveOutput final : public encoders::WaveOutputService {
 public:
  PortAudioWaveOutput();
  ~PortAudioWaveOutput() override;

  unsigned DeviceCount() override;
  std::string DeviceName(unsigned device) override;
  bool Open(unsigned device, int sampleRate, encoders::WaveNoticeHandler handler) override;
  bool Prepare(encoders::WaveHeader& header) override;
  bool Unprepare(encoders::WaveHeader& header) override;
  bool Write(encoders::WaveHeader& header) override;
  void Reset() override;
  void Close() override;

  // Why the last Open failed, for the command line.
  std::string LastError();
  // The rate the device plays at (0 while closed).
  double DeviceRate() const { return deviceRate_; }

  // Run by the audio callback: copies queued frames, silence when there are none.
  void FillOutput(float* samples, unsigned long frames);

 private:
  class FrameRing;
  struct Resampler;
  struct Pending {
    encoders::WaveHeader* Header = nullptr;
    std::uint64_t EndFrame = 0;  // ring position just after the buffer's last frame
    bool Fed = false;
  };

  void Enumerate();
  void Feed();
  int FeedChunk(const encoders::WaveHeader& header, int position);
  void PushFrames(const float* samples, std::size_t count);
  void ReportPlayed();
  void StopFeeder();

  PortAudioSession session_;
  bool enumerated_ = false;
  std::vector<int> devices_;  // PortAudio numbers of the output-capable devices
  std::vector<std::string> names_;

  void* stream_ = nullptr;
  int channels_ = 1;
  double deviceRate_ = 0.0;
  double latencySeconds_ = 0.0;
  std::unique_ptr<FrameRing> ring_;
  std::unique_ptr<Resampler> resampler_;

  std::mutex mutex_;  // guards the pending ring, the feed position and the error text
  std::condition_variable wake_;
  std::vector<Pending> pending_;  // ring of queued buffers in queue order
  std::size_t pendingHead_ = 0;
  std::size_t pendingCount_ = 0;
  std::atomic<unsigned> resetGeneration_{0};  // a reset makes the feeder drop what it was feeding
  bool feederStop_ = false;
  std::chrono::steady_clock::time_point heardAt_{};
  bool waitingForLatency_ = false;
  std::thread feeder_;
  std::string error_;

  WaveNoticeWorker notices_;
};

}  // namespace tonlark::platform
