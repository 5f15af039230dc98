#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "base/random.h"

namespace tonlark::decoder {

inline constexpr int kBlockLength = 1024;
inline constexpr int kCaptureSampleRate = 11025;

// A text that one thread replaces as a whole and another reads as a whole. The writer
// waits at most for one copy by the reader.
class SharedText {
 public:
  void Set(const std::string& text) {
    std::lock_guard lock(mutex_);
    text_ = text;
  }
  std::string Get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // Copies at most `capacity` characters without allocating; returns how many.
  std::size_t CopyInto(char* out, std::size_t capacity) const {
    std::lock_guard lock(mutex_);
    const std::size_t count = std::min(text_.size(), capacity);
    std::memcpy(out, text_.data(), count);
    return count;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The state every block passes through: the shared block, the level trackers, the decoder
// switches and the status texts. One instance per decoder program; tests make their own.
// Values the window reads are atomics; the decoders read BlockSamples and InputDcLevel.
// What the decoders hear leaves them as events (decoder/protocol/events.h), not through here.
struct SignalBlock {
  int SampleRate = kCaptureSampleRate;

  // Right channel of the current block, 16-bit scale, no scaling, DC removal or dither.
  std::array<double, kBlockLength> BlockSamples{};
  // Working copy with dither, used by the trackers only.
  std::array<double, kBlockLength> DitheredBlock{};

  std::atomic<double> InputDcLevel{0.0};
  std::atomic<double> AcPeak{0.0};
  std::atomic<double> InputPeakLevel{0.0};
  std::atomic<double> InputDcOffset{0.0};
  std::atomic<double> ClipHold{0.0};

  std::atomic<bool> PocsagEnabled{false};
  std::atomic<bool> FmsEnabled{false};
  std::atomic<bool> ZveiEnabled{false};

  // Input samples processed, the current block included: the position events carry.
  std::int64_t SamplesThrough = 0;

  SharedText SignalStatus;   // written by the POCSAG decoder
  SharedText DecoderStatus;  // written by whichever decoder reports last
};

// One of the three decoders as the dispatcher sees it: called once per block while its
// switch is set.
class BlockDecoder {
 public:
  virtual ~BlockDecoder() = default;
  virtual void ProcessBlock() = 0;
};

// The per-block sequence after the block has been filled: dithered copy, level trackers and
// the enabled decoders in the order POCSAG, FMS, five-tone. Both the live capture path and
// the file path call ProcessBlock for every block.
class Dispatcher {
 public:
  Dispatcher(SignalBlock& block, std::uint64_t ditherSeed) : block_(block), dither_(ditherSeed) {}

  // Decoders not attached (nullptr) are skipped whatever their switch says.
  void Attach(BlockDecoder* pocsag, BlockDecoder* fms, BlockDecoder* fiveTone) {
    pocsag_ = pocsag;
    fms_ = fms;
    fiveTone_ = fiveTone;
  }

  void ProcessBlock();

 private:
  void UpdateTrackers();

  SignalBlock& block_;
  UniformSource dither_;
  BlockDecoder* pocsag_ = nullptr;
  BlockDecoder* fms_ = nullptr;
  BlockDecoder* fiveTone_ = nullptr;
};

}  // namespace tonlark::decoder
