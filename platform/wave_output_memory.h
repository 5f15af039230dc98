#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "encoders/playback/wave_output_service.h"

namespace tonlark::platform {

// A wave-output service without sound: records what is queued and lets the caller decide when
// each buffer finishes. Notices are delivered on the calling thread of FinishNext and Reset,
// which keeps tests deterministic.
class MemoryWaveOutput : public encoders::WaveOutputService {
 public:
  explicit MemoryWaveOutput(std::vector<std::string> deviceNames = {"Memory"});

  unsigned DeviceCount() override;
  std::string DeviceName(unsigned device) override;
  bool Open(unsigned device, int sampleRate, encoders::WaveNoticeHandler handler) override;
  bool Prepare(encoders::WaveHeader& header) override;
  bool Unprepare(encoders::WaveHeader& header) override;
  bool Write(encoders::WaveHeader& header) override;
  void Reset() override;
  void Close() override;
  int Underruns() override;

  // Finishes the oldest queued buffer and reports it; false when nothing is queued.
  bool FinishNext();
  // Finishes buffers until none is queued (a refill may queue more meanwhile).
  void FinishAll();

  std::size_t QueuedCount();
  bool IsOpen();

  // Failure injection.
  bool FailOpen = false;
  bool FailWrite = false;
  // What Underruns() reports, as if the device had had that many dropouts.
  int InjectedUnderruns = 0;

  // What happened, for inspection.
  int OpenCount = 0;
  int CloseCount = 0;
  int ResetCount = 0;
  int WriteCount = 0;
  int OpenedDevice = -1;
  int OpenedRate = 0;
  // Every queued buffer's samples, in queue order.
  std::vector<std::vector<std::int16_t>> Written;
  // All samples handed to the device, in order.
  std::vector<std::int16_t> Samples;

 private:
  std::vector<std::string> names_;
  std::mutex mutex_;
  bool open_ = false;
  encoders::WaveNoticeHandler handler_;
  std::deque<encoders::WaveHeader*> queue_;
};

}  // namespace tonlark::platform
