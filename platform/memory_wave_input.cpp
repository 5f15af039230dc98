#include "platform/memory_wave_input.h"

#include <cstring>
#include <thread>

namespace tonlark::platform {

MemoryWaveInput::MemoryWaveInput(std::vector<std::string> deviceNames)
    : names_(std::move(deviceNames)) {}

int MemoryWaveInput::DeviceCount() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(names_.size());
}

std::string MemoryWaveInput::DeviceName(int index) {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(names_.size())) return {};
  return names_[index];
}

bool MemoryWaveInput::Open(int device, const decoder::WaveFormat& format,
                           decoder::WakeEvent& event) {
  std::lock_guard lock(mutex_);
  if (!failOpen_.empty()) {
    error_ = std::move(failOpen_);
    failOpen_.clear();
    return false;
  }
  if (device < 0 || device >= static_cast<int>(names_.size())) {
    error_ = "no such input device";
    return false;
  }
  if (openDevice_ >= 0) {
    error_ = "device already open";
    return false;
  }
  format_ = format;
  event_ = &event;
  openDevice_ = device;
  queue_.clear();
  fillBytes_ = 0;
  started_ = false;
  return true;
}

bool MemoryWaveInput::PrepareHeader(decoder::WaveHeader& header) {
  return header.Data != nullptr && header.BufferLength > 0;
}

bool MemoryWaveInput::AddBuffer(decoder::WaveHeader& header) {
  std::lock_guard lock(mutex_);
  if (openDevice_ < 0) return false;
  queue_.push_back(&header);
  return true;
}

bool MemoryWaveInput::Start() {
  std::lock_guard lock(mutex_);
  started_ = openDevice_ >= 0;
  return started_;
}

void MemoryWaveInput::Stop() {
  std::lock_guard lock(mutex_);
  started_ = false;
}

void MemoryWaveInput::Reset() {
  std::lock_guard lock(mutex_);
  started_ = false;
  for (auto* header : queue_) header->Flags.fetch_or(decoder::kWaveHeaderDone);
  queue_.clear();
  fillBytes_ = 0;
}

void MemoryWaveInput::Close() {
  std::lock_guard lock(mutex_);
  openDevice_ = -1;
  event_ = nullptr;
  started_ = false;
  queue_.clear();
}

std::string MemoryWaveInput::LastError() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::size_t MemoryWaveInput::PushFrames(std::span<const std::int16_t> interleaved) {
  std::lock_guard lock(mutex_);
  const std::size_t channels = static_cast<std::size_t>(format_.Channels);
  const std::size_t frameBytes = channels * sizeof(std::int16_t);
  const std::size_t frames = interleaved.size() / channels;
  std::size_t taken = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    if (!started_ || queue_.empty()) {
      ++lostFrames_;
      continue;
    }
    decoder::WaveHeader& header = *queue_.front();
    std::memcpy(reinterpret_cast<char*>(header.Data) + fillBytes_, &interleaved[f * channels],
                frameBytes);
    fillBytes_ += frameBytes;
    ++taken;
    if (fillBytes_ >= header.BufferLength) {
      queue_.pop_front();
      fillBytes_ = 0;
      header.Flags.fetch_or(decoder::kWaveHeaderDone, std::memory_order_release);
      event_->Signal();
    }
  }
  return taken;
}

std::size_t MemoryWaveInput::PushConstant(std::size_t frames, std::int16_t left,
                                          std::int16_t right) {
  std::size_t channels;
  {
    std::lock_guard lock(mutex_);
    channels = static_cast<std::size_t>(format_.Channels);
  }
  std::vector<std::int16_t> data(frames * channels, 0);
  for (std::size_t f = 0; f < frames; ++f) {
    data[f * channels] = left;
    if (channels > 1) data[f * channels + 1] = right;
  }
  return PushFrames(data);
}

bool MemoryWaveInput::WaitForIdleConsumer(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (event_ != nullptr && event_->WaiterIdle()) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int MemoryWaveInput::OpenDevice() const {
  std::lock_guard lock(mutex_);
  return openDevice_;
}

std::size_t MemoryWaveInput::QueuedBuffers() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::size_t MemoryWaveInput::LostFrames() const {
  std::lock_guard lock(mutex_);
  return lostFrames_;
}

void MemoryWaveInput::FailNextOpen(std::string reason) {
  std::lock_guard lock(mutex_);
  failOpen_ = std::move(reason);
}

}  // namespace tonlark::platform
