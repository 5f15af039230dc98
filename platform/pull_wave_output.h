#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoders/playback/wave_output_service.h"
#include "platform/wave_notice_worker.h"

namespace tonlark::platform {

// The wave-output service for sound devices that pull their frames from an audio callback
// (Pull). A feeder thread copies the queued buffers, resampled when the device plays another
// rate, into a lock-free ring that runs a while ahead of the device; the callback only copies
// from the ring. A buffer is reported done once it is in the ring, so the producer refills at
// once instead of waiting for the device's latency. The last buffer of a sound is the
// exception: its done notice waits until the device has played it out, so "all played" means
// heard. In order:
// - the device starts once enough is in the ring, or everything queued is (a short sound),
//   behind a lead-in of silence as long as the device's latency: a sound server whose sink
//   was still asleep may lose the first buffer of a stream;
// - the sound has ended when nothing new has been queued for a moment and the ring has run
//   empty; the device then plays silence until all it held has been heard, and is stopped
//   the normal way (abort is only for Reset);
// - silence the device had to play between parts of a sound (the ring ran dry and audio
//   followed, or the device reported an underflow) counts as an underrun;
// - a device that stops pulling while it should play (a sound server that died) is given
//   up after kDeviceSilenceLimit: the sound is dropped, every queued buffer is reported done
//   at once (so that a waiting producer ends), DeviceLost says why, and until the device is
//   closed whatever is queued is reported done unplayed.
// Subclasses open the device and call BeginFeed, implement the device hooks and call Close()
// in their destructor.
class PullWaveOutput : public encoders::WaveOutputService {
 public:
  PullWaveOutput();
  ~PullWaveOutput() override;
  PullWaveOutput(const PullWaveOutput&) = delete;
  PullWaveOutput& operator=(const PullWaveOutput&) = delete;

  bool Prepare(encoders::WaveHeader& header) override;
  bool Unprepare(encoders::WaveHeader& header) override;
  bool Write(encoders::WaveHeader& header) override;
  void Reset() override;
  void Close() final;
  int Underruns() override;
  // True once the device stopped pulling in the middle of a sound; cleared by the next open.
  bool Lost() const { return lost_.load(); }

  // The audio callback's work: fills `frames` frames of interleaved float samples (every
  // channel carries the signal; silence when the ring is empty). `deviceUnderflow`: the
  // device reports it ran out of samples since the last call. `deviceDelaySeconds`: how long
  // until these frames are heard, negative when the device cannot tell; a device that had
  // been filled to its latency and is found nearly empty in the middle of the sound ran dry
  // even when it does not report an underflow (a sound server may notice that only later).
  // Neither blocks nor allocates.
  void Pull(float* out, unsigned long frames, bool deviceUnderflow,
            double deviceDelaySeconds = -1.0);

 protected:
  struct FeedFormat {
    int SourceRate = 0;         // rate of the queued samples
    double DeviceRate = 0.0;    // rate the device plays at
    int Channels = 1;           // interleaved channels the device pulls
    double LatencySeconds = 0;  // what the device holds between Pull and the listener
  };

  // Starts feeding a device that is open but not yet pulling. False with `error` set when
  // the resampler cannot be made.
  bool BeginFeed(const FeedFormat& format, encoders::WaveNoticeHandler handler, std::string& error);

  // The device hooks. Start and Finish run on the feeder thread, Abort on the thread that
  // calls Reset or Close, Close on the one that calls Close; never two at once.
  // Begins pulling; false when the device refused (the sound is then dropped).
  virtual bool StartDevice() = 0;
  // Stops pulling after the sound's tail of silence, letting the device play out what it holds.
  virtual void FinishDevice() = 0;
  // Stops pulling at once, dropping what the device holds.
  virtual void AbortDevice() = 0;
  // Closes the device; the feed has ended.
  virtual void CloseDevice() = 0;
  // Told on the feeder thread once the device has stopped pulling in the middle of a sound.
  virtual void DeviceLost() {}

 private:
  class FrameRing;
  struct Resampler;
  struct Pending {
    encoders::WaveHeader* Header = nullptr;
    bool Fed = false;
  };
  using Clock = std::chrono::steady_clock;

  void Feed();
  void FeedChunk(const encoders::WaveHeader& header, int& position);
  void FlushResampler();
  void PushSilence(std::size_t frames);
  // The rest need mutex_ held.
  std::size_t UnfedIndex() const;
  void ReleaseHead();
  void ReleaseFedWithSuccessor();
  void ReleaseAll();
  bool Heard() const;
  // Runs a start or finish hook unless a reset came since `generation`; true when it ran.
  bool StartUnlessReset(std::unique_lock<std::mutex>& lock, unsigned generation);
  // Feeder thread only: true once a running device has pulled nothing for too long.
  bool DeviceStalled();
  void WatchFromNow();
  void FinishDeviceUnlocked(std::unique_lock<std::mutex>& lock);

  // Fixed while a feed runs.
  FeedFormat format_;
  std::size_t leadInFrames_ = 0;
  std::size_t tailFrames_ = 0;
  std::size_t aheadFrames_ = 0;
  std::size_t startFrames_ = 0;
  std::unique_ptr<FrameRing> ring_;
  std::unique_ptr<Resampler> resampler_;
  std::vector<float> chunkIn_;
  std::vector<float> chunkOut_;

  std::mutex deviceMutex_;  // serialises the device hooks; taken before mutex_
  bool deviceRunning_ = false;

  std::mutex mutex_;  // guards everything below but the atomics
  std::condition_variable wake_;
  bool feeding_ = false;
  bool feederStop_ = false;
  std::vector<Pending> pending_;  // ring of queued buffers in queue order
  std::size_t pendingHead_ = 0;
  std::size_t pendingCount_ = 0;
  bool needLeadIn_ = true;
  Clock::time_point lastQueued_{};
  std::atomic<unsigned> generation_{0};  // a reset makes the feeder drop what it was feeding
  std::thread feeder_;

  // Written by Pull.
  std::atomic<std::uint64_t> outputFrames_{0};  // every frame handed to the device
  std::atomic<std::uint64_t> soundEnd_{0};      // output position just after the last ring frame
  std::atomic<bool> pulledAny_{false};
  std::atomic<bool> starved_{false};
  std::atomic<std::uint64_t> sinceStart_{0};  // frames pulled since the device (re)started
  std::atomic<bool> delayKnown_{false};       // the device has reported a full buffer's delay
  std::atomic<bool> deviceDry_{false};        // within a dropout the device reported
  std::atomic<int> underruns_{0};

  // The feeder's watch over a running device.
  bool watching_ = false;
  std::uint64_t watchedFrames_ = 0;
  Clock::time_point lastPullSeen_{};
  Clock::time_point lastWatch_{};
  std::atomic<bool> lost_{false};

  WaveNoticeWorker notices_;
};

}  // namespace tonlark::platform
