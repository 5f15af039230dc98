/*
 * Queues pushed samples in memory and hands them to a reader on another thread. One mutex guards
 * all the state, and one condition variable serves both directions: pushes, Wake and Lose rouse
 * Read, while Read announces that it is waiting so that WaitForIdleConsumer can return.
 */
#include "platform/memory_wave_input.h"

#include <algorithm>
#include <utility>

namespace tonlark::platform {

MemoryWaveInput::MemoryWaveInput(std::vector<std::string> deviceNames)
    : names_(std::move(deviceNames)) {}

std::vector<std::string> MemoryWaveInput::DeviceNames() {
  std::lock_guard lock(mutex_);
  if (gone_) return {};
  return names_;
}

bool MemoryWaveInput::Open(int device, int) {
  std::lock_guard lock(mutex_);
  // The stored reason is used up here, so a single call fails; an empty reason arms nothing.
  if (!failOpen_.empty()) {
    error_ = std::exchange(failOpen_, {});
    return false;
  }
  if (gone_ || device < 0 || device >= static_cast<int>(names_.size())) {
    error_ = "no such input device";
    return false;
  }
  if (openDevice_ >= 0) {
    error_ = "device already open";
    return false;
  }
  openDevice_ = device;
  lost_ = false;
  samples_.clear();
  return true;
}

long MemoryWaveInput::Read(std::span<double> out, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  waiting_ = true;
  // Tells WaitForIdleConsumer that waiting_ is set; without it, that call could sleep until its
  // timeout.
  changed_.notify_all();
  // woken_ stays set until a Read consumes it, so a Wake that comes before the wait still ends it.
  changed_.wait_for(lock, timeout, [&] { return lost_ || woken_ || !samples_.empty(); });
  waiting_ = false;
  woken_ = false;
  // Loss takes precedence over samples still queued.
  if (lost_) return kLost;
  // A backlog at the limit is dropped whole, so this call returns 0.
  if (samples_.size() >= kBacklogLimitSamples) samples_.clear();
  const std::size_t count = std::min(out.size(), samples_.size());
  std::copy_n(samples_.begin(), count, out.begin());
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(count));
  changed_.notify_all();
  return static_cast<long>(count);
}

void MemoryWaveInput::Wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  changed_.notify_all();
}

void MemoryWaveInput::Close() {
  std::lock_guard lock(mutex_);
  openDevice_ = -1;
  samples_.clear();
}

std::string MemoryWaveInput::LastError() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::size_t MemoryWaveInput::PushFrames(std::span<const std::int16_t> interleaved) {
  std::lock_guard lock(mutex_);
  const std::size_t frames = interleaved.size() / 2;
  if (openDevice_ < 0 || lost_) {
    lostFrames_ += frames;
    return 0;
  }
  // Keeps the odd indices: five values make two frames, giving elements 1 and 3.
  for (std::size_t f = 0; f < frames; ++f) samples_.push_back(interleaved[2 * f + 1]);
  changed_.notify_all();
  return frames;
}

std::size_t MemoryWaveInput::PushConstant(std::size_t frames, std::int16_t left,
                                          std::int16_t right) {
  std::vector<std::int16_t> interleaved;
  interleaved.reserve(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    interleaved.push_back(left);
    interleaved.push_back(right);
  }
  return PushFrames(interleaved);
}

bool MemoryWaveInput::WaitForIdleConsumer(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // waiting_ stays true between a push and the reader's wake-up, so the queue must be empty too.
  return changed_.wait_for(lock, timeout, [&] { return waiting_ && samples_.empty(); });
}

int MemoryWaveInput::OpenDevice() const {
  std::lock_guard lock(mutex_);
  return openDevice_;
}

std::size_t MemoryWaveInput::LostFrames() const {
  std::lock_guard lock(mutex_);
  return lostFrames_;
}

void MemoryWaveInput::FailNextOpen(std::string reason) {
  std::lock_guard lock(mutex_);
  failOpen_ = std::move(reason);
}

void MemoryWaveInput::Lose(std::string reason) {
  std::lock_guard lock(mutex_);
  lost_ = true;
  gone_ = true;
  error_ = std::move(reason);
  changed_.notify_all();
}

// Leaves lost_ set: reading resumes only after Close, if a device was open, and a successful Open.
void MemoryWaveInput::Restore() {
  std::lock_guard lock(mutex_);
  gone_ = false;
}

}  // namespace tonlark::platform
