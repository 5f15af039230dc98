#pragma once

#include <mutex>
#include <string>

#include "encoders/playback/wave_output_service.h"
#include "platform/wave_notice_worker.h"

typedef struct sf_private_tag SNDFILE;

namespace tonlark::platform {

// A wave-output service whose one device is a 16-bit mono WAV file: every queued buffer is
// appended to the file at once, in queue order, and reported done on the service's worker
// thread as if it had been played instantly. The file thus holds exactly the samples a sound
// card would have been given.
class FileWaveOutput : public encoders::WaveOutputService {
 public:
  explicit FileWaveOutput(std::string path);
  // Writes into an open, seekable descriptor that stays the caller's (not closed here);
  // `name` is what the device is called.
  FileWaveOutput(int descriptor, std::string name);
  ~FileWaveOutput() override;

  unsigned DeviceCount() override { return 1; }
  std::string DeviceName(unsigned device) override;
  bool Open(unsigned device, int sampleRate, encoders::WaveNoticeHandler handler) override;
  bool Prepare(encoders::WaveHeader& header) override;
  bool Unprepare(encoders::WaveHeader& header) override;
  bool Write(encoders::WaveHeader& header) override;
  void Reset() override {}
  void Close() override;

  // True once opening or writing the file has failed.
  bool Failed();
  std::string Error();

 private:
  std::string path_;
  int descriptor_ = -1;  // the caller's descriptor, or -1 to create the file at path_
  std::mutex mutex_;
  SNDFILE* file_ = nullptr;
  std::string error_;
  WaveNoticeWorker worker_;
};

}  // namespace tonlark::platform
