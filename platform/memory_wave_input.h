#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "decoder/capture/wave_input.h"

namespace tonlark::platform {

// A wave-input service without hardware, for tests: the caller pushes interleaved 16-bit
// stereo frames, of which the right channel reaches the capture thread, as from a sound
// card. Frames pushed while no device is open are lost.
class MemoryWaveInput final : public decoder::WaveInput {
 public:
  explicit MemoryWaveInput(std::vector<std::string> deviceNames = {"Memory input"});

  std::vector<std::string> DeviceNames() override;
  bool Open(int device, int sampleRate) override;
  long Read(std::span<double> out, std::chrono::milliseconds timeout) override;
  void Wake() override;
  void Close() override;
  std::string LastError() const override;

  // Feeds interleaved stereo frames. Returns the frames that were taken.
  std::size_t PushFrames(std::span<const std::int16_t> interleaved);
  // Feeds `frames` frames with the given left and right sample each.
  std::size_t PushConstant(std::size_t frames, std::int16_t left, std::int16_t right);

  // Waits until the capture thread has taken everything pushed and waits for more. False
  // when that did not happen within `timeout`.
  bool WaitForIdleConsumer(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // The device number of the last successful Open, -1 while closed.
  int OpenDevice() const;
  std::size_t LostFrames() const;
  // Makes the next Open fail (a device that cannot be opened).
  void FailNextOpen(std::string reason);
  // The device stops delivering for good, as when its sound server dies; it is gone from the
  // list until Restore.
  void Lose(std::string reason);
  void Restore();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> names_;
  std::deque<double> samples_;
  std::size_t lostFrames_ = 0;
  int openDevice_ = -1;
  bool lost_ = false;
  bool gone_ = false;  // the lost device is not listed
  bool waiting_ = false;
  bool woken_ = false;
  std::string failOpen_;
  std::string error_;
};

}  // namespace tonlark::platform
