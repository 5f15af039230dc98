#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "encoders/common/wave_output_service.h"

// Playback of synthesised 16-bit mono audio, shared by the three encoders. Single-shot:
// the whole signal sits in SampleBuffer and is queued in one piece. Streamed: a ring of ten
// 1024-sample buffers, each refilled from GenerateNextBlock as soon as the device has
// finished it.
namespace tonlark::encoders {

class WaveOutput {
 public:
  static constexpr int kMaxOutputDevices = 20;
  static constexpr int kMaxDeviceNameLength = 32;
  static constexpr int kStreamBufferCount = 10;
  static constexpr int kStreamBlockLength = 1024;

  explicit WaveOutput(WaveOutputService& service);
  ~WaveOutput();
  WaveOutput(const WaveOutput&) = delete;
  WaveOutput& operator=(const WaveOutput&) = delete;

  int OutputDeviceCount = 0;
  std::array<std::string, kMaxOutputDevices> OutputDeviceNames;
  int OutputDeviceIndex = 0;
  int SampleRate = 11025;

  // 0 idle, 1 playing/streaming, 2 single-shot played or last block generated, 3 last block
  // queued, 4 everything played. Notices change it on the service's thread.
  std::atomic<int> PlaybackState{0};

  // Single-shot signal; the synthesis sizes and fills it.
  std::vector<std::int16_t> SampleBuffer;

  // Streamed: GenerateNextBlock fills StreamBlock with the next 1024 samples on the 16-bit
  // scale (zeros past the end) and sets PlaybackState to 2 in the call in which the signal
  // runs out.
  std::function<void()> GenerateNextBlock;
  std::array<double, kStreamBlockLength> StreamBlock{};
  std::array<std::array<std::int16_t, kStreamBlockLength>, kStreamBufferCount> StreamBuffers{};
  int CurrentStreamBuffer = 0;
  int Polarity = 1;

  // Reads the device names (at most 20, each cut to 32 characters).
  void ListOutputDevices();
  // Plays the first `count` samples of SampleBuffer, only from state 0.
  void PlaySampleBuffer(int count);
  // Opens the device and queues the first ten generated blocks, only from state 0. When the
  // device does not open, nothing is generated and the state stays 0.
  void StartStream();
  // The service's notice handler; only done notices are acted upon.
  void OnBufferDone(WaveNotice message);
  // Stops and closes the device at once, from any state above 0. Must not be called from
  // inside GenerateNextBlock.
  void StopPlayback();

 private:
  enum class Variant { kSingleShot, kStreamed };

  void StreamedBufferDone(WaveNotice message);
  void ConvertStreamBlock(std::array<std::int16_t, kStreamBlockLength>& target) const;

  WaveOutputService& service_;
  std::atomic<Variant> variant_{Variant::kSingleShot};
  WaveHeader sampleHeader_;
  std::array<WaveHeader, kStreamBufferCount> streamHeaders_;
  // Held by every streamed refill: refills never overlap, and the priming finishes before
  // the first real notice is handled.
  std::mutex refillMutex_;
};

}  // namespace tonlark::encoders
