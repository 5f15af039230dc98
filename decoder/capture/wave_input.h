#pragma once

#include <chrono>
#include <span>
#include <string>
#include <vector>

namespace tonlark::decoder {

// The sound-input service as the capture unit sees it: numbered devices with names, one of
// them open at a time, delivering mono samples at the capture rate to the capture thread,
// which waits for them in Read. The backends (real sound devices, an in-memory feed for
// tests) live in platform/; this header stays free of any audio library.
class WaveInput {
 public:
  // What Read returns once the device has stopped delivering for good (its sound server gone).
  static constexpr long kLost = -1;
  // Audio waiting for this long (50 blocks, 4.6 s at the capture rate) means the capture
  // thread fell too far behind: Read drops it and goes on with new audio.
  static constexpr std::size_t kBacklogLimitSamples = 50 * 1024;

  virtual ~WaveInput() = default;

  // The devices' names (UTF-8), the system's default first where there is one; read afresh
  // while no device is open, so that a sound server that came back is found.
  virtual std::vector<std::string> DeviceNames() = 0;

  // Opens `device` and starts capturing mono at `sampleRate`; false with LastError set.
  virtual bool Open(int device, int sampleRate) = 0;
  // Capture thread: waits at most `timeout` for samples, then moves up to out.size() of them
  // (on the 16-bit scale) into `out`. Returns how many (0 when none came), or kLost.
  virtual long Read(std::span<double> out, std::chrono::milliseconds timeout) = 0;
  // Any thread: a Read waiting now or next returns at once.
  virtual void Wake() = 0;
  virtual void Close() = 0;

  virtual std::string LastError() const = 0;
};

}  // namespace tonlark::decoder
