#include "platform/wave_output_memory.h"

#include <array>
#include <utility>

namespace tonlark::platform {

MemoryWaveOutput::MemoryWaveOutput(std::vector<std::string> deviceNames)
    : Names(std::move(deviceNames)) {}

bool MemoryWaveOutput::Play(int device, int sampleRate, encoders::SampleSource& source,
                            std::function<void()> played) {
  error_.clear();
  if (open_ || FailOpen || device < 0 || device >= static_cast<int>(Names.size())) {
    error_ = "cannot open output device " + std::to_string(device);
    return false;
  }
  open_ = true;
  ++OpenCount;
  OpenedDevice = device;
  OpenedRate = sampleRate;
  played_ = std::move(played);
  std::vector<std::int16_t>& sound = Written.emplace_back();
  std::array<std::int16_t, 1000> chunk{};
  while (const std::size_t got = source.Read(chunk)) {
    sound.insert(sound.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
  }
  Samples.insert(Samples.end(), sound.begin(), sound.end());
  return true;
}

bool MemoryWaveOutput::FinishAll() {
  if (!played_) return false;
  auto played = std::move(played_);
  played_ = nullptr;
  played();
  return true;
}

void MemoryWaveOutput::Stop() {
  played_ = nullptr;
  if (!open_) return;
  open_ = false;
  ++CloseCount;
}

}  // namespace tonlark::platform
