#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/resampler.h"

namespace tonlark::platform {

inline constexpr int kDecoderRate = 11025;
inline constexpr int kDecoderBlockLength = 1024;

// Input rates the decoder takes, from a file header or given for raw samples. Far below, the
// resampler's buffers and work per input sample grow without bound; far above, no sound card
// or recording lies.
inline constexpr int kMinInputRate = 1000;
inline constexpr int kMaxInputRate = 1000000;

using DecoderBlock = std::array<double, kDecoderBlockLength>;

// One channel of audio at its own rate, on the 16-bit scale (full scale = 32768).
class MonoSource {
 public:
  virtual ~MonoSource() = default;
  virtual double Rate() const = 0;
  // Reads up to `max` samples; 0 at the end (or where a damaged file stops being readable).
  virtual std::size_t Read(double* out, std::size_t max) = 0;
  // Samples in the whole source, or -1 when unknown (pipes).
  virtual std::int64_t Length() const { return -1; }
};

enum class ChannelChoice { kRight, kLeft };

// Anything libsndfile reads (WAV, FLAC, OGG, ...), at any rate and channel count. A mono
// file gives its only channel; otherwise the second channel is the right one and the first
// the left one.
class AudioFileSource final : public MonoSource {
 public:
  // nullptr when the file cannot be read or its header declares a rate outside
  // kMinInputRate to kMaxInputRate; `error` then holds the reason. The file is opened once,
  // so a FIFO whose writer has gone is read to its end instead of waited for.
  static std::unique_ptr<AudioFileSource> Open(const std::string& path, ChannelChoice channel,
                                               std::string& error);
  // The same for an open descriptor, which the source takes over (closed also on failure).
  static std::unique_ptr<AudioFileSource> OpenDescriptor(int descriptor, ChannelChoice channel,
                                                         std::string& error);
  ~AudioFileSource() override;

  double Rate() const override { return rate_; }
  std::size_t Read(double* out, std::size_t max) override;
  std::int64_t Length() const override { return frames_; }
  int Channels() const { return channels_; }
  // Reads up to `max` frames of both channels at once (a mono file gives its channel to
  // both): for a stereo input decoded as two receivers from one stream.
  std::size_t ReadBoth(double* left, double* right, std::size_t max);

 private:
  AudioFileSource() = default;

  void* file_ = nullptr;  // SNDFILE*
  int descriptor_ = -1;   // the file libsndfile reads
  double rate_ = 0;
  int channels_ = 0;
  int pick_ = 0;
  std::int64_t frames_ = -1;
  std::vector<double> interleaved_;
};

// Raw signed 16-bit little-endian mono samples from a stream (stdin behind a receiver).
class RawPcmSource final : public MonoSource {
 public:
  RawPcmSource(std::FILE* stream, double rate) : stream_(stream), rate_(rate) {}

  double Rate() const override { return rate_; }
  std::size_t Read(double* out, std::size_t max) override;

 private:
  std::FILE* stream_;
  double rate_;
  std::vector<unsigned char> bytes_;
};

// Brings any rate to the decoder's 11025 Hz and cuts the result into blocks of 1024 samples,
// each rounded to an integer and clamped to the 16-bit range as a sound card delivers them.
// The last partial block is completed with zeros, so no sample is left out.
class BlockResampler {
 public:
  using BlockSink = std::function<void(const DecoderBlock&)>;

  // nullptr when the resampler cannot be set up (error says why).
  static std::unique_ptr<BlockResampler> Create(double inputRate, BlockSink sink,
                                                std::string& error);
  ~BlockResampler();

  // NaN counts as silence and everything else is clipped to the 16-bit range before the
  // resampler sees it.
  void Push(const double* samples, std::size_t count);
  // Drains the resampler and emits the final, zero-padded block.
  void Finish();

 private:
  BlockResampler(BlockSink sink) : sink_(std::move(sink)) {}
  void Emit(std::span<const double> samples);

  BlockSink sink_;
  std::unique_ptr<Resampler> resampler_;
  std::vector<double> conditioned_;  // the pushed samples as a sound card delivers them
  DecoderBlock block_{};
  std::size_t fill_ = 0;
};

// Reads the whole source and hands every block to `sink`. `progress` (optional) receives the
// input samples read so far after each chunk. Returns the input samples read.
std::int64_t StreamBlocks(MonoSource& source, const BlockResampler::BlockSink& sink,
                          std::string& error,
                          const std::function<void(std::int64_t)>& progress = {});

}  // namespace tonlark::platform
