#include "platform/wave_output_memory.h"

#include <utility>

#include "platform/wave_header_flags.h"

namespace tonlark::platform {

MemoryWaveOutput::MemoryWaveOutput(std::vector<std::string> deviceNames)
    : names_(std::move(deviceNames)) {}

unsigned MemoryWaveOutput::DeviceCount() { return static_cast<unsigned>(names_.size()); }

std::string MemoryWaveOutput::DeviceName(unsigned device) {
  return device < names_.size() ? names_[device] : std::string();
}

bool MemoryWaveOutput::Open(unsigned device, int sampleRate, encoders::WaveNoticeHandler handler) {
  std::lock_guard lock(mutex_);
  if (FailOpen || open_ || device >= names_.size()) return false;
  open_ = true;
  ++OpenCount;
  OpenedDevice = static_cast<int>(device);
  OpenedRate = sampleRate;
  handler_ = std::move(handler);
  return true;
}

bool MemoryWaveOutput::Prepare(encoders::WaveHeader& header) {
  std::lock_guard lock(mutex_);
  return open_ && wave_header::Prepare(header);
}

bool MemoryWaveOutput::Unprepare(encoders::WaveHeader& header) {
  std::lock_guard lock(mutex_);
  return open_ && wave_header::Unprepare(header);
}

bool MemoryWaveOutput::Write(encoders::WaveHeader& header) {
  std::lock_guard lock(mutex_);
  if (!open_ || FailWrite || !wave_header::Queue(header)) return false;
  ++WriteCount;
  Written.emplace_back(header.Data, header.Data + header.SampleCount);
  Samples.insert(Samples.end(), header.Data, header.Data + header.SampleCount);
  queue_.push_back(&header);
  return true;
}

bool MemoryWaveOutput::FinishNext() {
  encoders::WaveHeader* header = nullptr;
  encoders::WaveNoticeHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    header = queue_.front();
    queue_.pop_front();
    wave_header::Finish(*header);
    handler = handler_;
  }
  if (handler) handler(encoders::WaveNotice::kDone, header);
  return true;
}

void MemoryWaveOutput::FinishAll() {
  while (FinishNext()) {
  }
}

void MemoryWaveOutput::Reset() {
  std::deque<encoders::WaveHeader*> finished;
  encoders::WaveNoticeHandler handler;
  {
    std::lock_guard lock(mutex_);
    ++ResetCount;
    finished.swap(queue_);
    for (auto* header : finished) wave_header::Finish(*header);
    handler = handler_;
  }
  if (!handler) return;
  for (auto* header : finished) handler(encoders::WaveNotice::kDone, header);
}

void MemoryWaveOutput::Close() {
  std::lock_guard lock(mutex_);
  if (!open_) return;
  open_ = false;
  ++CloseCount;
  queue_.clear();
  handler_ = nullptr;
}

int MemoryWaveOutput::Underruns() {
  std::lock_guard lock(mutex_);
  return InjectedUnderruns;
}

std::size_t MemoryWaveOutput::QueuedCount() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool MemoryWaveOutput::IsOpen() {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace tonlark::platform
