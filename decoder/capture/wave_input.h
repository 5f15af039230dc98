#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace tonlark::decoder {

// The sound-input service as the capture unit sees it: numbered devices with names, opened
// for one PCM format, filling the buffers it is given strictly in the order they were
// queued. Every filled buffer gets the done flag in its header and one signal of the
// wake-up event. The backends (real sound devices, an in-memory feed for tests) live in
// platform/; this header stays free of any audio library.

inline constexpr std::uint32_t kWaveHeaderDone = 1;

struct WaveFormat {
  int Channels = 2;
  int FramesPerSecond = 11025;
  int BitsPerSample = 16;
  int BytesPerSecond() const { return FramesPerSecond * Channels * BitsPerSample / 8; }
  int BlockAlign() const { return Channels * BitsPerSample / 8; }
};

// One queued buffer. The service fills Data, then sets kWaveHeaderDone in Flags with
// release order, so a reader that sees the flag (acquire) sees the samples.
struct WaveHeader {
  std::int16_t* Data = nullptr;
  std::uint32_t BufferLength = 0;  // bytes
  std::atomic<std::uint32_t> Flags{0};
  std::uint32_t Loops = 0;

  bool Done() const { return (Flags.load(std::memory_order_acquire) & kWaveHeaderDone) != 0; }
};

// Auto-reset event: Signal wakes one Wait (or the next one); signals that arrive while
// nobody waits collapse into one.
class WakeEvent {
 public:
  void Signal() {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    cv_.notify_one();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    cv_.wait(lock, [this] { return signalled_; });
    --waiting_;
    signalled_ = false;
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }
  // True while a thread is blocked in Wait with no signal pending: the waiter has nothing
  // left to do. Tests use it to know that the capture thread has gone idle.
  bool WaiterIdle() const {
    std::lock_guard lock(mutex_);
    return waiting_ > 0 && !signalled_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
  int waiting_ = 0;
};

class WaveInput {
 public:
  virtual ~WaveInput() = default;

  virtual int DeviceCount() = 0;
  // Product name of device `index` (0-based); may be longer than the capture unit keeps.
  virtual std::string DeviceName(int index) = 0;

  // Each returns true on success. After a failure LastError() says why.
  virtual bool Open(int device, const WaveFormat& format, WakeEvent& event) = 0;
  virtual bool PrepareHeader(WaveHeader& header) = 0;
  virtual bool AddBuffer(WaveHeader& header) = 0;
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  // Hands every queued buffer back with the done flag set, partly filled or not.
  virtual void Reset() = 0;
  virtual void Close() = 0;

  virtual std::string LastError() const = 0;
};

}  // namespace tonlark::decoder
