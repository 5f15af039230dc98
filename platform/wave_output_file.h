#pragma once

#include <functional>
#include <string>
#include <vector>

#include "encoders/playback/wave_output_service.h"

namespace tonlark::platform {

// A wave-output service whose one device is a 16-bit mono WAV file: Play reads the whole
// source into the file in a plain loop, closes it and reports the sound played before it
// returns. The file thus holds exactly the samples a sound card would have been given.
class FileWaveOutput final : public encoders::WaveOutputService {
 public:
  // Writes into an open, seekable descriptor that stays the caller's (not closed here);
  // `name` is what the device is called. `interrupted` is asked between chunks: when it holds,
  // writing stops, the file stays unfinished and `played` does not come.
  FileWaveOutput(int descriptor, std::string name, std::function<bool()> interrupted = {});

  std::vector<std::string> DeviceNames() override { return {"WAV file " + name_}; }
  bool Play(int device, int sampleRate, encoders::SampleSource& source,
            std::function<void()> played) override;
  void Stop() override {}
  std::string Error() override { return error_; }

 private:
  int descriptor_;
  std::string name_;
  std::function<bool()> interrupted_;
  std::string error_;
};

}  // namespace tonlark::platform
