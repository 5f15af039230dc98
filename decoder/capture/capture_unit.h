#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "decoder/block/signal_block.h"
#include "decoder/capture/wave_input.h"

namespace tonlark::decoder {

inline constexpr int kMaxInputDevices = 20;
inline constexpr int kMaxDeviceNameLength = 32;
inline constexpr int kRingCount = 100;
// When this many finished buffers have piled up at one wake-up, the backlog is dropped.
inline constexpr int kBacklogLimit = kRingCount / 2;
// Buffers handed back to the device per wake-up.
inline constexpr int kMaxRequeuePerWake = 5;

struct CaptureSettings {
  std::int32_t InputDeviceCount = 0;
  std::atomic<std::int32_t> InputDeviceIndex{0};
  std::int32_t SampleRate = kCaptureSampleRate;
  std::atomic<std::int32_t> PendingBlocks{0};
  std::int32_t BlockLength = kBlockLength;
  std::int32_t ChannelCount = 2;
};

// The capture unit: lists the input devices, opens one for 16-bit stereo at 11025 Hz with a
// ring of 100 buffers, and runs the capture thread that hands each filled buffer straight
// back to the device and feeds the buffers behind it, one block each, to `processBlock`.
// Only the right channel reaches BlockSamples.
class CaptureUnit {
 public:
  // `processBlock` runs the per-block sequence on the capture thread after TakeBlock has
  // filled block.BlockSamples.
  CaptureUnit(WaveInput& device, SignalBlock& block, std::function<void()> processBlock);
  ~CaptureUnit();
  CaptureUnit(const CaptureUnit&) = delete;
  CaptureUnit& operator=(const CaptureUnit&) = delete;

  void ListInputDevices();
  void OpenCapture();
  void CloseCapture();
  // Closes capture and opens the device `index` instead; trackers, decoders and texts
  // carry over.
  void ChangeInputDevice(int index);

  // Capture thread: fills BlockSamples from the buffer at ReadIndex and advances it.
  void TakeBlock();
  // Capture thread: takes and processes blocks until none is pending.
  void ProcessPendingBlocks();

  CaptureSettings Settings;
  std::array<std::string, kMaxInputDevices> InputDeviceNames;

  std::atomic<bool> CaptureStarted{false};
  std::atomic<bool> CaptureThreadRunning{false};

  // Ring positions; written by the capture thread while capture runs. Atomic so that a
  // reader on another thread (meters, tests) always sees a whole value.
  std::atomic<int> RequeueIndex{0};
  std::atomic<int> WriteIndex{0};
  std::atomic<int> ReadIndex{0};

  // Why the last OpenCapture did not start capture ("" when it did).
  std::string OpenError;

 private:
  void CaptureThread();
  int RingDistance(int from, int to) const { return (to - from + kRingCount) % kRingCount; }
  void UpdatePending() {
    Settings.PendingBlocks.store(RingDistance(ReadIndex.load(), WriteIndex.load()));
  }

  WaveInput& device_;
  SignalBlock& block_;
  std::function<void()> processBlock_;

  WaveFormat format_;
  std::vector<std::int16_t> buffers_;
  std::array<WaveHeader, kRingCount> headers_;
  WakeEvent event_;
  bool deviceOpen_ = false;
  std::thread thread_;
  std::atomic<bool> threadActive_{false};
};

}  // namespace tonlark::decoder
