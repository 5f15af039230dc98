#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "decoder/capture/wave_input.h"
#include "platform/portaudio_session.h"
#include "platform/resampler.h"
#include "platform/spsc_ring.h"

namespace tonlark::platform {

// The wave-input service on real sound devices. Most hardware cannot record at 11025 Hz,
// so the device runs at a rate it supports and the service resamples to the requested
// format before filling the queued buffers: whoever opens it always receives 11025 frames
// per second of 16-bit stereo. A mono-only device feeds both channels.
//
// The audio callback only copies the right (or only) channel into a lock-free ring and wakes
// a worker, which resamples and fills the buffers, so the callback never blocks.
class PortAudioWaveInput final : public decoder::WaveInput {
 public:
  PortAudioWaveInput();
  ~PortAudioWaveInput() override;

  int DeviceCount() override;
  std::string DeviceName(int index) override;
  bool Open(int device, const decoder::WaveFormat& format, decoder::WakeEvent& event) override;
  bool PrepareHeader(decoder::WaveHeader& header) override;
  bool AddBuffer(decoder::WaveHeader& header) override;
  bool Start() override;
  void Stop() override;
  void Reset() override;
  void Close() override;
  std::string LastError() const override;

  // The rate the device actually records at (0 while closed).
  double DeviceRate() const { return deviceRate_; }

 private:
  void Enumerate();
  void Worker();
  void Deliver(std::span<const double> samples);
  void StopWorker();

  PortAudioSession session_;
  bool enumerated_ = false;
  std::vector<int> devices_;  // PortAudio device numbers of the input-capable devices
  std::vector<std::string> names_;

  void* stream_ = nullptr;
  int deviceChannels_ = 0;
  double deviceRate_ = 0;
  decoder::WaveFormat format_;
  decoder::WakeEvent* event_ = nullptr;
  std::unique_ptr<SpscRing<float>> captured_;
  std::unique_ptr<Resampler> resampler_;
  std::counting_semaphore<> captureWake_{0};  // released by every callback and by StopWorker
  std::function<void(const float*, std::size_t)> push_;  // called by the audio callback

  std::thread worker_;
  std::atomic<bool> workerRunning_{false};

  std::mutex mutex_;  // guards the buffer queue and the fill position
  std::deque<decoder::WaveHeader*> queue_;
  std::size_t fillBytes_ = 0;

  std::string error_;
};

}  // namespace tonlark::platform
