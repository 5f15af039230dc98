#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "encoders/playback/wave_output_service.h"

namespace tonlark::platform {

// A wave-output service without sound, for tests: Play reads the whole source at once and
// keeps what it got; the sound counts as heard when the test says so (FinishAll), on the
// test's thread, which keeps tests deterministic.
class MemoryWaveOutput final : public encoders::WaveOutputService {
 public:
  explicit MemoryWaveOutput(std::vector<std::string> deviceNames = {"Memory"});

  std::vector<std::string> DeviceNames() override { return Names; }
  bool Play(int device, int sampleRate, encoders::SampleSource& source,
            std::function<void()> played) override;
  void Stop() override;
  int Dropouts() override { return InjectedDropouts; }
  std::string Error() override { return error_; }

  // The listener has heard the sound: reports it played. False when nothing was playing.
  bool FinishAll();
  bool IsOpen() const { return open_; }

  // The devices as listed; a test may change them (a sound server that comes and goes).
  std::vector<std::string> Names;
  // Failure injection.
  bool FailOpen = false;
  // What Dropouts() reports, as if the device had had that many.
  int InjectedDropouts = 0;

  // What happened, for inspection.
  int OpenCount = 0;
  int CloseCount = 0;
  int OpenedDevice = -1;
  int OpenedRate = 0;
  // Every sound played, in order.
  std::vector<std::vector<std::int16_t>> Written;
  // All samples handed to the device, in order.
  std::vector<std::int16_t> Samples;

 private:
  bool open_ = false;
  std::function<void()> played_;
  std::string error_;
};

}  // namespace tonlark::platform
