#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "encoders/playback/wave_output_service.h"

// Playback of synthesised 16-bit mono audio, shared by the three encoders. Single-shot:
// the whole signal sits in SampleBuffer and is queued in one piece. Streamed: a ring of ten
// 1024-sample buffers, each refilled from GenerateNextBlock as soon as the device is done
// with it. The end states (kBufferPlayed, kAllPlayed) come once the device has played the
// sound out.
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

  // Values of PlaybackState. A new signal may be synthesised or started only from kIdle.
  enum PlaybackStates : int {
    kIdle = 0,                // device closed
    kPlaying = 1,             // single-shot buffer queued, or streaming
    kBufferPlayed = 2,        // single-shot: the device has played the buffer
    kLastBlockGenerated = 2,  // streamed: the generator has produced its last block
    kLastBlockQueued = 3,     // streamed: waiting for the last block to finish
    kAllPlayed = 4,           // streamed: everything played
  };

  // Notices change it on the service's thread.
  std::atomic<int> PlaybackState{kIdle};

  // Single-shot signal; the synthesis sizes and fills it.
  std::vector<std::int16_t> SampleBuffer;

  // Streamed: GenerateNextBlock fills StreamBlock with the next 1024 samples on the 16-bit
  // scale (zeros past the end) and sets PlaybackState to kLastBlockGenerated in the call in
  // which the signal runs out.
  std::function<void()> GenerateNextBlock;
  std::array<double, kStreamBlockLength> StreamBlock{};
  std::array<std::array<std::int16_t, kStreamBlockLength>, kStreamBufferCount> StreamBuffers{};
  int CurrentStreamBuffer = 0;
  int Polarity = 1;

  // Reads the device names (at most 20, each cut to 32 characters).
  void ListOutputDevices();
  // Plays the first `count` samples of SampleBuffer, only from kIdle.
  void PlaySampleBuffer(int count);
  // Opens the device and queues the first ten generated blocks, only from kIdle. When the
  // device does not open, nothing is generated and the state stays kIdle.
  void StartStream();
  // The service's notice handler; only done notices are acted upon.
  void OnBufferDone(WaveNotice message);
  // Stops and closes the device at once, from any state but kIdle. Must not be called from
  // inside GenerateNextBlock.
  void StopPlayback();
  // Dropouts the device had while playing the current or last signal (see
  // WaveOutputService::Underruns); 0 for a clean playback.
  int Underruns();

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
