#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <semaphore>
#include <span>
#include <string>
#include <vector>

#include "decoder/capture/wave_input.h"
#include "platform/portaudio_session.h"
#include "platform/resampler.h"
#include "platform/spsc_ring.h"

namespace tonlark::platform {

// The wave-input service on real sound devices. Most hardware cannot record at 11025 Hz, so
// the device runs at a rate it supports: its audio callback copies the right (or only)
// channel into a lock-free ring and wakes the capture thread, which resamples in Read. A
// device whose stream ends on its own (its sound server died) reads as lost.
class PortAudioWaveInput final : public decoder::WaveInput {
 public:
  // A device that has called back nothing for this long is gone even when its stream still
  // counts as running (PortAudio's audio thread can hang in the error path of a dead server).
  static constexpr std::chrono::milliseconds kSilenceLimit{5000};
  // How long Close waits for a stream to stop; one that does not is left behind, cut off from
  // this object, so that the device can be opened again.
  static constexpr std::chrono::milliseconds kCloseLimit{2000};

  PortAudioWaveInput() = default;
  ~PortAudioWaveInput() override;

  std::vector<std::string> DeviceNames() override;
  bool Open(int device, int sampleRate) override;
  long Read(std::span<double> out, std::chrono::milliseconds timeout) override;
  void Wake() override { wake_.release(); }
  void Close() override;
  std::string LastError() const override;

  // The rate the device actually records at (0 while closed).

  // The audio callback's work: keeps channel `channels` - 1 of `frames` interleaved frames.
  void Capture(const float* input, unsigned long frames);

  // What an open stream's callback reaches this object through (defined with the callback).
  struct Link;

 private:
  std::vector<std::string> ListLocked();

  mutable std::mutex mutex_;  // the device list, the stream and the error
  PortAudioSession session_;
  std::vector<int> devices_;  // PortAudio numbers of the listed devices
  bool listed_ = false;
  void* stream_ = nullptr;
  std::shared_ptr<Link> link_;  // of stream_; kept by its closing thread until it is closed
  int channels_ = 0;
  double deviceRate_ = 0;
  double captureRate_ = 1;
  std::string error_;

  std::unique_ptr<SpscRing<float>> ring_;
  std::unique_ptr<Resampler> resampler_;
  std::counting_semaphore<> wake_{0};  // released by every callback and by Wake
  std::atomic<std::uint64_t> callbacks_{0};

  // Capture thread only.
  std::vector<float> raw_;
  std::vector<double> pending_;  // resampled, not yet read
  std::size_t pendingStart_ = 0;
  std::uint64_t seenCallbacks_ = 0;
  std::chrono::steady_clock::time_point lastCallback_{};
};

}  // namespace tonlark::platform
