#include "encoders/playback/waveoutput.h"

#include <algorithm>

#include "base/numeric.h"
#include "base/utf8.h"

namespace tonlark::encoders {

WaveOutput::WaveOutput(WaveOutputService& service) : service_(service) {}

WaveOutput::~WaveOutput() { StopPlayback(); }

void WaveOutput::ListOutputDevices() {
  const std::vector<std::string> names = service_.DeviceNames();
  OutputDeviceCount = static_cast<int>(std::min<std::size_t>(names.size(), kMaxOutputDevices));
  for (int device = 0; device < kMaxOutputDevices; ++device) {
    OutputDeviceNames[device] =
        device < OutputDeviceCount ? Utf8Prefix(names[device], kMaxDeviceNameLength) : "";
  }
}

void WaveOutput::Start(SampleSource& source) {
  state_ = State::kPlaying;
  auto played = [this] {
    state_ = State::kPlayed;
    if (OnPlayed) OnPlayed();
  };
  if (!service_.Play(OutputDeviceIndex, SampleRate, source, played)) state_ = State::kIdle;
}

void WaveOutput::PlaySampleBuffer(int count) {
  if (Busy()) return;
  count = std::clamp(count, 0, static_cast<int>(SampleBuffer.size()));
  buffer_.Samples = std::span<const std::int16_t>(SampleBuffer).first(count);
  buffer_.Position = 0;
  Start(buffer_);
}

void WaveOutput::StartStream(BlockGenerator generate) {
  if (Busy()) return;
  stream_.Generate = std::move(generate);
  stream_.Polarity = Polarity;
  stream_.Position = kStreamBlockLength;
  stream_.Ended = false;
  Start(stream_);
}

void WaveOutput::StopPlayback() {
  if (!Busy()) return;
  service_.Stop();
  state_ = State::kIdle;
}

std::size_t WaveOutput::BufferSource::Read(std::span<std::int16_t> out) {
  const std::size_t count = std::min(out.size(), Samples.size() - Position);
  std::copy_n(Samples.begin() + static_cast<std::ptrdiff_t>(Position), count, out.begin());
  Position += count;
  return count;
}

std::size_t WaveOutput::BlockSource::Read(std::span<std::int16_t> out) {
  std::size_t written = 0;
  while (written < out.size()) {
    if (Position == kStreamBlockLength) {
      // The block in which the signal runs out is still played whole, padded with zeros.
      if (Ended || !Generate) break;
      Ended = Generate(Block);
      for (int i = 0; i < kStreamBlockLength; ++i) {
        const double v = std::clamp(Polarity * Block[i], -32768.0, 32767.0);
        Converted[i] = static_cast<std::int16_t>(RoundEven(v));
      }
      Position = 0;
    }
    const std::size_t count = std::min(out.size() - written, kStreamBlockLength - Position);
    std::copy_n(Converted.begin() + static_cast<std::ptrdiff_t>(Position), count,
                out.begin() + static_cast<std::ptrdiff_t>(written));
    Position += count;
    written += count;
  }
  return written;
}

}  // namespace tonlark::encoders
