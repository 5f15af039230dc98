#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoder/block/signal_block.h"
#include "decoder/capture/wave_input.h"

namespace tonlark::decoder {

inline constexpr int kMaxInputDevices = 20;
inline constexpr int kMaxDeviceNameLength = 32;  // characters

struct CaptureSettings {
  std::int32_t InputDeviceCount = 0;
  std::atomic<std::int32_t> InputDeviceIndex{0};
  std::int32_t SampleRate = kCaptureSampleRate;
};

// A device lost or back, for the front end to report.
struct InputNotice {
  enum class Kind { kLost, kRestored };
  Kind What = Kind::kLost;
  std::string Device;  // its name, UTF-8
  std::string Reason;  // why it was lost; empty for kRestored
};

// The capture unit: lists the input devices, opens one, and runs the capture thread that
// waits for the device's samples, cuts them into blocks of 1024 in BlockSamples and has
// `processBlock` decode each. A device that stops delivering (a sound server that died) is
// reported at once and opened again by its name, with growing pauses, until it is back.
class CaptureUnit {
 public:
  // `processBlock` runs the per-block sequence on the capture thread after a block has been
  // filled into block.BlockSamples.
  CaptureUnit(WaveInput& device, SignalBlock& block, std::function<void()> processBlock);
  ~CaptureUnit();
  CaptureUnit(const CaptureUnit&) = delete;
  CaptureUnit& operator=(const CaptureUnit&) = delete;

  // Front end's thread only, like everything but the atomics and TakeNotices.
  void ListInputDevices();
  void OpenCapture();
  void CloseCapture();
  // Closes capture and opens the device `index` instead; trackers, decoders and texts
  // carry over.
  void ChangeInputDevice(int index);

  // The losses and returns of the device since the last call.
  std::vector<InputNotice> TakeNotices();

  CaptureSettings Settings;
  std::array<std::string, kMaxInputDevices> InputDeviceNames;  // UTF-8

  // The device delivers: set once opened, cleared while it is lost.
  std::atomic<bool> CaptureStarted{false};

  // Why the last OpenCapture did not start capture ("" when it did).
  std::string OpenError;

  // Pauses between attempts to open a lost device again: doubling from the first to the last.
  static constexpr std::chrono::milliseconds kFirstRetry{500};
  static constexpr std::chrono::milliseconds kLastRetry{8000};

 private:
  void CaptureThread();
  // Capture thread: opens the lost device again by its name; true once it is back.
  bool Reopen();
  // Capture thread: waits `pause` unless capture is being closed; false when it is.
  bool Pause(std::chrono::milliseconds pause);
  void Notify(InputNotice notice);

  WaveInput& device_;
  SignalBlock& block_;
  std::function<void()> processBlock_;

  std::string deviceName_;  // of the open device; read by the capture thread while it runs
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::mutex stopMutex_;  // with stopWake_: a retry pause that a close cuts short
  std::condition_variable stopWake_;

  std::mutex noticeMutex_;
  std::vector<InputNotice> notices_;
};

}  // namespace tonlark::decoder
