#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "decoder/capture/wave_input.h"

namespace tonlark::platform {

// A wave-input service without hardware: the caller pushes interleaved 16-bit frames and
// the service fills the queued buffers with them in queue order, exactly as a driver would,
// setting the done flag and signalling the event once per filled buffer. Frames that arrive
// while no buffer is queued or the device is not started are lost, as on a sound card.
class MemoryWaveInput final : public decoder::WaveInput {
 public:
  explicit MemoryWaveInput(std::vector<std::string> deviceNames = {"Memory input"});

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

  // Feeds interleaved frames (channel count as opened). Returns the frames that found room.
  std::size_t PushFrames(std::span<const std::int16_t> interleaved);
  // Feeds `frames` frames with the given left and right sample each.
  std::size_t PushConstant(std::size_t frames, std::int16_t left, std::int16_t right);

  // Waits until whoever waits on the event has nothing left to do (it is blocked in Wait
  // and no signal is pending). False when that did not happen within `timeout`.
  bool WaitForIdleConsumer(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // The device number of the last successful Open, -1 while closed.
  int OpenDevice() const;
  std::size_t QueuedBuffers() const;
  std::size_t LostFrames() const;
  // Makes the next Open fail (a device that cannot be opened).
  void FailNextOpen(std::string reason);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  decoder::WaveFormat format_;
  decoder::WakeEvent* event_ = nullptr;
  std::deque<decoder::WaveHeader*> queue_;
  std::size_t fillBytes_ = 0;
  std::size_t lostFrames_ = 0;
  int openDevice_ = -1;
  bool started_ = false;
  std::string failOpen_;
  std::string error_;
};

}  // namespace tonlark::platform
