#include "platform/wave_output_file.h"

#include <sndfile.h>

#include <array>
#include <cstdint>
#include <utility>

namespace tonlark::platform {

FileWaveOutput::FileWaveOutput(int descriptor, std::string name, std::function<bool()> interrupted)
    : descriptor_(descriptor), name_(std::move(name)), interrupted_(std::move(interrupted)) {}

bool FileWaveOutput::Play(int device, int sampleRate, encoders::SampleSource& source,
                          std::function<void()> played) {
  error_.clear();
  if (device != 0 || sampleRate <= 0) {
    error_ = "no such device";
    return false;
  }
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open_fd(descriptor_, SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    error_ = sf_strerror(nullptr);
    return false;
  }
  std::array<std::int16_t, 4096> chunk{};
  bool interrupted = false;
  for (;;) {
    if (interrupted_ && interrupted_()) {
      interrupted = true;
      break;
    }
    const std::size_t got = source.Read(chunk);
    if (got == 0) break;
    const auto count = static_cast<sf_count_t>(got);
    if (sf_write_short(file, chunk.data(), count) != count && error_.empty()) {
      error_ = sf_strerror(file);
    }
  }
  if (sf_close(file) != 0 && error_.empty()) error_ = "closing the file failed";
  if (!interrupted && played) played();
  return true;
}

}  // namespace tonlark::platform
