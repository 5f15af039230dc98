#include "encoders/playback/waveoutput.h"

#include <algorithm>

#include "base/numeric.h"

namespace tonlark::encoders {

WaveOutput::WaveOutput(WaveOutputService& service) : service_(service) {}

WaveOutput::~WaveOutput() { StopPlayback(); }

void WaveOutput::ListOutputDevices() {
  const unsigned count = std::min<unsigned>(service_.DeviceCount(), kMaxOutputDevices);
  OutputDeviceCount = static_cast<int>(count);
  for (unsigned device = 0; device < kMaxOutputDevices; ++device) {
    OutputDeviceNames[device].clear();
    if (device < count) {
      OutputDeviceNames[device] = service_.DeviceName(device).substr(0, kMaxDeviceNameLength);
    }
  }
}

void WaveOutput::PlaySampleBuffer(int count) {
  if (PlaybackState.load() != kIdle) return;
  count = std::clamp(count, 0, static_cast<int>(SampleBuffer.size()));
  variant_ = Variant::kSingleShot;
  sampleHeader_.Data = SampleBuffer.data();
  sampleHeader_.SampleCount = count;
  sampleHeader_.Flags.store(0);
  auto handler = [this](WaveNotice message, WaveHeader*) { OnBufferDone(message); };
  if (!service_.Open(static_cast<unsigned>(OutputDeviceIndex), SampleRate, handler)) return;
  // A device that opened but refused the buffer is closed again, so the next send can open it.
  if (!service_.Prepare(sampleHeader_) || !service_.Write(sampleHeader_)) {
    service_.Unprepare(sampleHeader_);
    service_.Close();
    return;
  }
  // The notice may already have arrived; it only acts in kPlaying, so the buffer's end is
  // caught by the compare below rather than lost.
  int idle = kIdle;
  PlaybackState.compare_exchange_strong(idle, kPlaying);
  if ((sampleHeader_.Flags.load() & kWaveHeaderDone) != 0) OnBufferDone(WaveNotice::kDone);
}

void WaveOutput::StartStream() {
  if (PlaybackState.load() != kIdle) return;
  std::lock_guard lock(refillMutex_);
  variant_ = Variant::kStreamed;
  CurrentStreamBuffer = 0;
  for (int b = 0; b < kStreamBufferCount; ++b) {
    streamHeaders_[b].Data = StreamBuffers[b].data();
    streamHeaders_[b].SampleCount = kStreamBlockLength;
    streamHeaders_[b].Flags.store(0);
  }
  auto handler = [this](WaveNotice message, WaveHeader*) { OnBufferDone(message); };
  // Without an open device no notice would ever come and the stream would hang in kPlaying,
  // refusing every later send; so a failed open leaves the output idle, as in single-shot.
  if (!service_.Open(static_cast<unsigned>(OutputDeviceIndex), SampleRate, handler)) return;
  for (auto& header : streamHeaders_) service_.Prepare(header);
  PlaybackState.store(kPlaying);
  for (int call = 0; call < kStreamBufferCount; ++call) StreamedBufferDone(WaveNotice::kDone);
}

void WaveOutput::OnBufferDone(WaveNotice message) {
  if (message != WaveNotice::kDone) return;
  if (variant_ == Variant::kSingleShot) {
    int playing = kPlaying;
    PlaybackState.compare_exchange_strong(playing, kBufferPlayed);
    return;
  }
  // Notices that a stop's reset produces find kIdle and leave without waiting for the lock.
  if (PlaybackState.load() == kIdle) return;
  std::lock_guard lock(refillMutex_);
  StreamedBufferDone(message);
}

void WaveOutput::ConvertStreamBlock(std::array<std::int16_t, kStreamBlockLength>& target) const {
  for (int i = 0; i < kStreamBlockLength; ++i) {
    double v = Polarity * StreamBlock[i];
    if (v > 32767.0) v = 32767.0;
    if (v < -32768.0) v = -32768.0;
    target[i] = static_cast<std::int16_t>(RoundEven(v));
  }
}

void WaveOutput::StreamedBufferDone(WaveNotice message) {
  const int state = PlaybackState.load();
  if (state == kPlaying || state == kLastBlockGenerated) {
    if (GenerateNextBlock) {
      GenerateNextBlock();
    } else {
      StreamBlock.fill(0.0);
      PlaybackState.store(kLastBlockGenerated);
    }
    ConvertStreamBlock(StreamBuffers[CurrentStreamBuffer]);
    if (message == WaveNotice::kDone) {
      service_.Write(streamHeaders_[CurrentStreamBuffer]);
      // A stop may have reset the state to kIdle meanwhile; only the generating states move on.
      if (PlaybackState.load() == kPlaying) {
        CurrentStreamBuffer = (CurrentStreamBuffer + 1) % kStreamBufferCount;
      } else {
        int generated = kLastBlockGenerated;
        PlaybackState.compare_exchange_strong(generated, kLastBlockQueued);
      }
    }
  }
  int queuedLast = kLastBlockQueued;
  if (PlaybackState.load() == kLastBlockQueued &&
      streamHeaders_[CurrentStreamBuffer].Flags.load() == (kWaveHeaderDone | kWaveHeaderPrepared)) {
    PlaybackState.compare_exchange_strong(queuedLast, kAllPlayed);
  }
}

void WaveOutput::StopPlayback() {
  if (PlaybackState.load() == kIdle) return;
  PlaybackState.store(kIdle);
  {
    // Waits for a refill in progress; later notices see kIdle.
    std::lock_guard lock(refillMutex_);
    if (variant_ == Variant::kSingleShot) {
      service_.Unprepare(sampleHeader_);
    } else {
      for (auto& header : streamHeaders_) service_.Unprepare(header);
    }
    service_.Reset();
  }
  service_.Close();
}

int WaveOutput::Underruns() { return service_.Underruns(); }

}  // namespace tonlark::encoders
