#include "platform/wave_output_file.h"

#include <sndfile.h>

#include <utility>

#include "platform/wave_header_flags.h"

namespace tonlark::platform {

FileWaveOutput::FileWaveOutput(std::string path) : path_(std::move(path)) {}

FileWaveOutput::FileWaveOutput(int descriptor, std::string name)
    : path_(std::move(name)), descriptor_(descriptor) {}

FileWaveOutput::~FileWaveOutput() { Close(); }

std::string FileWaveOutput::DeviceName(unsigned device) {
  return device == 0 ? "WAV file " + path_ : std::string();
}

bool FileWaveOutput::Open(unsigned device, int sampleRate, encoders::WaveNoticeHandler handler) {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr || device != 0 || sampleRate <= 0) return false;
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_ = descriptor_ >= 0 ? sf_open_fd(descriptor_, SFM_WRITE, &info, SF_FALSE)
                           : sf_open(path_.c_str(), SFM_WRITE, &info);
  if (file_ == nullptr) {
    error_ = sf_strerror(nullptr);
    return false;
  }
  worker_.SetHandler(std::move(handler));
  worker_.Post(encoders::WaveNotice::kOpen, nullptr);
  return true;
}

bool FileWaveOutput::Prepare(encoders::WaveHeader& header) {
  std::lock_guard lock(mutex_);
  return file_ != nullptr && wave_header::Prepare(header);
}

bool FileWaveOutput::Unprepare(encoders::WaveHeader& header) {
  std::lock_guard lock(mutex_);
  return file_ != nullptr && wave_header::Unprepare(header);
}

bool FileWaveOutput::Write(encoders::WaveHeader& header) {
  std::lock_guard lock(mutex_);
  if (file_ == nullptr || !wave_header::Queue(header)) return false;
  const sf_count_t written = sf_write_short(file_, header.Data, header.SampleCount);
  if (written != header.SampleCount && error_.empty()) error_ = sf_strerror(file_);
  wave_header::Finish(header);
  worker_.Post(encoders::WaveNotice::kDone, &header);
  return true;
}

void FileWaveOutput::Close() {
  worker_.Detach();
  std::lock_guard lock(mutex_);
  if (file_ == nullptr) return;
  if (sf_close(file_) != 0 && error_.empty()) error_ = "closing the file failed";
  file_ = nullptr;
}

bool FileWaveOutput::Failed() {
  std::lock_guard lock(mutex_);
  return !error_.empty();
}

std::string FileWaveOutput::Error() {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace tonlark::platform
