#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "encoders/playback/wave_output_service.h"

// Playback of synthesised 16-bit mono audio, shared by the three encoders. Single-shot: the
// whole signal sits in SampleBuffer and is played from there. Streamed: a generator fills
// blocks of 1024 samples as the device needs them, so signals of any length play without
// being held whole. Either way the state goes idle → playing → played (the listener has heard
// the end) → idle (the device closed by StopPlayback).
namespace tonlark::encoders {

inline constexpr int kStreamBlockLength = 1024;

// Fills the block with the next samples on the 16-bit scale (zeros past the end); true in the
// call in which the signal runs out.
using BlockGenerator = std::function<bool(std::span<double, kStreamBlockLength>)>;

class WaveOutput {
 public:
  static constexpr int kMaxOutputDevices = 20;
  static constexpr int kMaxDeviceNameLength = 32;  // characters

  enum class State { kIdle, kPlaying, kPlayed };

  explicit WaveOutput(WaveOutputService& service);
  ~WaveOutput();
  WaveOutput(const WaveOutput&) = delete;
  WaveOutput& operator=(const WaveOutput&) = delete;

  int OutputDeviceCount = 0;
  std::array<std::string, kMaxOutputDevices> OutputDeviceNames;  // UTF-8
  int OutputDeviceIndex = 0;
  int SampleRate = 11025;
  // Factor on every streamed sample before clipping: +1, or -1 to invert.
  int Polarity = 1;

  // Single-shot signal; the synthesis sizes and fills it. Read by the device while playing.
  std::vector<std::int16_t> SampleBuffer;

  // Called on the service's thread when the state becomes kPlayed; a window posts it to its
  // own thread and closes the device there. Must not call StopPlayback itself.
  std::function<void()> OnPlayed;

  State CurrentState() const { return state_.load(); }
  // A device may still be reading the output's samples in every state but idle.
  bool Busy() const { return CurrentState() != State::kIdle; }

  // Reads the device names (at most 20, each cut to 32 characters).
  void ListOutputDevices();
  // Plays the first `count` samples of SampleBuffer, only from kIdle. A device that does not
  // open leaves the state at kIdle.
  void PlaySampleBuffer(int count);
  // Plays what `generate` produces, block by block, each converted with Polarity, clipped to
  // the 16-bit range and rounded (ties to even); only from kIdle.
  void StartStream(BlockGenerator generate);
  // Stops at once and closes the device, from any state; back to kIdle.
  void StopPlayback();
  // Dropouts the device had while playing the current or last signal; 0 for a clean one.
  int Dropouts() { return service_.Dropouts(); }
  // Why the device did not open or stopped playing early; empty otherwise.
  std::string Error() { return service_.Error(); }

 private:
  class BufferSource final : public SampleSource {
   public:
    std::span<const std::int16_t> Samples;
    std::size_t Position = 0;
    std::size_t Read(std::span<std::int16_t> out) override;
  };
  class BlockSource final : public SampleSource {
   public:
    BlockGenerator Generate;
    int Polarity = 1;
    std::array<double, kStreamBlockLength> Block{};
    std::array<std::int16_t, kStreamBlockLength> Converted{};
    std::size_t Position = kStreamBlockLength;  // into Converted; the end means refill
    bool Ended = false;
    std::size_t Read(std::span<std::int16_t> out) override;
  };

  void Start(SampleSource& source);

  WaveOutputService& service_;
  std::atomic<State> state_{State::kIdle};
  BufferSource buffer_;
  BlockSource stream_;
};

}  // namespace tonlark::encoders
