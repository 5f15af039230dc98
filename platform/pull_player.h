#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "encoders/playback/wave_output_service.h"
#include "platform/resampler.h"
#include "platform/spsc_ring.h"

namespace tonlark::platform {

// Plays a sample source on a device that pulls its frames from an audio callback. One feeder
// thread reads the source, resamples it to the device's rate when that differs, and keeps one
// lock-free ring a while ahead of the device; the callback (Pull) only copies from the ring
// and wakes the feeder. In order:
// - the device starts once enough is in the ring, or the whole sound is (a short one), behind
//   a lead-in of silence as long as the device's latency: a sound server whose sink was still
//   asleep may lose the first part of a stream;
// - once the source has ended and the ring has run empty, the device plays silence until all
//   it held has been heard, is stopped the normal way, and `played` comes;
// - silence the device had to play in the middle of the sound counts as a dropout: the ring
//   ran dry and audio followed, the device reported an underflow, or a device that had been
//   filled to its latency reported it was nearly empty (a sound server may notice a dropout
//   only later, or never);
// - a device that ends its stream on its own while it plays (a sound server that died), or
//   stops pulling for long, is given up: `played` comes with Error saying so.
// Subclasses implement the device hooks and call Stop() in their destructor.
class PullPlayer : public encoders::WaveOutputService {
 public:
  PullPlayer() = default;
  ~PullPlayer() override;
  PullPlayer(const PullPlayer&) = delete;
  PullPlayer& operator=(const PullPlayer&) = delete;

  bool Play(int device, int sampleRate, encoders::SampleSource& source,
            std::function<void()> played) final;
  void Stop() final;
  int Dropouts() final { return dropouts_.load(); }
  std::string Error() final;

  // The audio callback's work: fills `frames` frames of interleaved float samples (every
  // channel carries the signal; silence when the ring is empty). `deviceUnderflow`: the
  // device reports it ran out of samples since the last call. `deviceDelaySeconds`: how long
  // until these frames are heard, negative when the device cannot tell. Neither blocks nor
  // allocates.
  void Pull(float* out, unsigned long frames, bool deviceUnderflow,
            double deviceDelaySeconds = -1.0);

 protected:
  struct DeviceFormat {
    double Rate = 0.0;          // frames per second the device plays
    int Channels = 1;           // interleaved channels it pulls
    double LatencySeconds = 0;  // what it holds between Pull and the listener
  };

  // Opens `device` for about `sampleRate`, not pulling yet; false with `error` set.
  virtual bool OpenDevice(int device, int sampleRate, DeviceFormat& format, std::string& error) = 0;
  // Feeder thread: begins pulling; false with `error` set when the device refused.
  virtual bool StartDevice(std::string& error) = 0;
  // Feeder thread: stops pulling after letting the device play out what it holds.
  virtual void FinishDevice() = 0;
  // Stop's thread, after the feeder has ended: stops pulling at once.
  virtual void AbortDevice() = 0;
  // Stop's thread: closes the device.
  virtual void CloseDevice() = 0;
  // Feeder thread: false once the device has ended its stream on its own (its server gone).
  virtual bool DeviceActive() { return true; }

 private:
  using Clock = std::chrono::steady_clock;

  void Feed();
  void FillRing();
  bool Heard() const;
  bool DeviceStalled();
  void SetError(std::string error);

  // Fixed while a playback runs.
  DeviceFormat format_;
  encoders::SampleSource* source_ = nullptr;
  std::function<void()> played_;
  std::unique_ptr<SpscRing<float>> ring_;
  std::unique_ptr<Resampler> resampler_;
  std::vector<std::int16_t> chunk_;
  std::vector<double> chunkIn_;
  std::vector<float> chunkOut_;
  std::size_t leadInFrames_ = 0;
  std::size_t tailFrames_ = 0;
  std::size_t aheadFrames_ = 0;
  std::size_t startFrames_ = 0;

  // Feeder thread only.
  bool sourceEnded_ = false;
  bool running_ = false;  // the device pulls (started, not yet finished)
  std::uint64_t watchedFrames_ = 0;
  Clock::time_point lastPullSeen_{};
  Clock::time_point lastWatch_{};

  bool open_ = false;  // Play's and Stop's thread
  std::thread feeder_;
  std::atomic<bool> stop_{false};
  std::counting_semaphore<> wake_{0};  // released by every Pull and by Stop

  // Written by Pull.
  std::atomic<std::uint64_t> outputFrames_{0};  // every frame handed to the device
  std::atomic<std::uint64_t> soundEnd_{0};      // output position just after the last ring frame
  std::atomic<bool> pulledAny_{false};
  std::atomic<bool> starved_{false};
  std::atomic<bool> delayKnown_{false};  // the device has reported a full buffer's delay
  std::atomic<bool> deviceDry_{false};   // within a dropout the device reported
  std::atomic<int> dropouts_{0};

  std::mutex errorMutex_;
  std::string error_;
};

}  // namespace tonlark::platform
