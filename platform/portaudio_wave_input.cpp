#include "platform/portaudio_wave_input.h"

#include <portaudio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

namespace tonlark::platform {
namespace {

constexpr std::size_t kRingSamples = std::size_t{1} << 19;  // several seconds at any rate
constexpr std::size_t kChunk = 2048;

PaStreamParameters InputParameters(int device, int channels) {
  PaStreamParameters params{};
  params.device = device;
  params.channelCount = channels;
  params.sampleFormat = paFloat32;
  params.suggestedLatency = Pa_GetDeviceInfo(device)->defaultHighInputLatency;
  return params;
}

}  // namespace

// A stream left behind by Close keeps its link, cut off, for as long as its thread lives.
struct PortAudioWaveInput::Link {
  std::mutex mutex;  // never waited for by the callback
  PortAudioWaveInput* owner = nullptr;
};

namespace {

int OnAudio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
            PaStreamCallbackFlags, void* data) {
  auto* link = static_cast<PortAudioWaveInput::Link*>(data);
  std::unique_lock lock(link->mutex, std::try_to_lock);
  // Held only by a Close that is cutting the stream off: this block can go.
  if (!lock.owns_lock()) return paContinue;
  if (link->owner == nullptr) return paAbort;
  if (input != nullptr) link->owner->Capture(static_cast<const float*>(input), frames);
  return paContinue;
}

}  // namespace

PortAudioWaveInput::~PortAudioWaveInput() { Close(); }

std::vector<std::string> PortAudioWaveInput::DeviceNames() {
  std::lock_guard lock(mutex_);
  return ListLocked();
}

std::vector<std::string> PortAudioWaveInput::ListLocked() {
  if (stream_ == nullptr && listed_) session_.Refresh();
  listed_ = true;
  devices_.clear();
  std::vector<std::string> names;
  if (!session_.Ok()) return names;
  QuietStderr quiet;
  for (const int i : DevicesDefaultFirst(/*input=*/true)) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    devices_.push_back(i);
    names.emplace_back(info->name != nullptr ? info->name : "");
  }
  return names;
}

void PortAudioWaveInput::Capture(const float* input, unsigned long frames) {
  std::array<float, 512> picked;
  const auto channels = static_cast<std::size_t>(channels_);
  for (std::size_t at = 0; at < frames;) {
    const std::size_t count = std::min<std::size_t>(frames - at, picked.size());
    for (std::size_t f = 0; f < count; ++f) picked[f] = input[(at + f) * channels + channels - 1];
    // Whole pieces or nothing, so that a full ring loses audio, never reorders it.
    if (ring_->Space() >= count) ring_->Push({picked.data(), count});
    at += count;
  }
  callbacks_.fetch_add(1, std::memory_order_release);
  wake_.release();
}

bool PortAudioWaveInput::Open(int device, int sampleRate) {
  std::lock_guard lock(mutex_);
  if (!listed_) ListLocked();
  if (!session_.Ok()) {
    error_ = "sound system unavailable: " + session_.Error();
    return false;
  }
  if (device < 0 || device >= static_cast<int>(devices_.size())) {
    error_ = "no such input device";
    return false;
  }
  if (stream_ != nullptr) {
    error_ = "device already open";
    return false;
  }
  QuietStderr quiet;
  const int paDevice = devices_[device];
  const PaDeviceInfo* info = Pa_GetDeviceInfo(paDevice);
  // The decoder reads the right channel; a mono device's one channel stands in for it.
  const int channels = std::min(2, info->maxInputChannels);
  const PaStreamParameters params = InputParameters(paDevice, channels);
  const double rates[] = {static_cast<double>(sampleRate),
                          info->defaultSampleRate,
                          44100,
                          48000,
                          22050,
                          32000,
                          16000,
                          8000,
                          96000};
  double rate = 0;
  for (const double candidate : rates) {
    if (candidate > 0 && Pa_IsFormatSupported(&params, nullptr, candidate) == paFormatIsSupported) {
      rate = candidate;
      break;
    }
  }
  if (rate == 0) {
    error_ = "the device supports none of the usual sample rates";
    return false;
  }
  std::string resamplerError;
  resampler_ = Resampler::Create(rate, sampleRate, resamplerError, kChunk);
  if (!resampler_) {
    error_ = resamplerError;
    return false;
  }
  ring_ = std::make_unique<SpscRing<float>>(kRingSamples);
  channels_ = channels;
  raw_.assign(kChunk, 0.0f);
  pending_.clear();
  pending_.reserve(4 * kChunk);
  pendingStart_ = 0;
  while (wake_.try_acquire()) {
  }
  auto link = std::make_shared<Link>();
  link->owner = this;
  PaStream* stream = nullptr;
  PaError err = Pa_OpenStream(&stream, &params, nullptr, rate, paFramesPerBufferUnspecified,
                              paClipOff, OnAudio, link.get());
  if (err == paNoError) {
    err = Pa_StartStream(stream);
    if (err != paNoError) Pa_CloseStream(stream);
  }
  if (err != paNoError) {
    error_ = Pa_GetErrorText(err);
    return false;
  }
  stream_ = stream;
  link_ = std::move(link);
  deviceRate_ = rate;
  captureRate_ = sampleRate;
  seenCallbacks_ = callbacks_.load();
  lastCallback_ = std::chrono::steady_clock::now();
  error_.clear();
  return true;
}

long PortAudioWaveInput::Read(std::span<double> out, std::chrono::milliseconds timeout) {
  if (stream_ == nullptr) return kLost;
  if (pendingStart_ == pending_.size()) {
    pending_.clear();
    pendingStart_ = 0;
    if (ring_->Size() == 0) wake_.try_acquire_for(timeout);
    while (wake_.try_acquire()) {
    }
    const auto now = std::chrono::steady_clock::now();
    if (const std::uint64_t calls = callbacks_.load(std::memory_order_acquire);
        calls != seenCallbacks_) {
      seenCallbacks_ = calls;
      lastCallback_ = now;
    } else if (Pa_IsStreamActive(static_cast<PaStream*>(stream_)) != 1 ||
               now - lastCallback_ >= kSilenceLimit) {
      std::lock_guard lock(mutex_);
      error_ = "the device stopped recording (sound server gone?)";
      return kLost;
    }
    // Fallen too far behind: what piled up goes, the decoding goes on with new audio.
    const double backlog = kBacklogLimitSamples * deviceRate_ / captureRate_;
    if (static_cast<double>(ring_->Size()) >= backlog) ring_->Skip(ring_->Size());
    const std::size_t got = ring_->Pop(raw_);
    if (got == 0) return 0;
    const std::span<const float> captured(raw_.data(), got);
    std::vector<double>& pending = pending_;
    // Converted on the way into the resampler, a piece at a time.
    std::array<double, 256> piece;
    for (std::size_t at = 0; at < got; at += piece.size()) {
      const std::size_t n = std::min(piece.size(), got - at);
      for (std::size_t k = 0; k < n; ++k) piece[k] = captured[at + k] * 32768.0;
      resampler_->Process(std::span<const double>(piece.data(), n), [&](std::span<const double> s) {
        for (const double v : s)
          pending.push_back(std::clamp(std::nearbyint(v), -32768.0, 32767.0));
      });
    }
  }
  const std::size_t count = std::min(out.size(), pending_.size() - pendingStart_);
  std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_), count, out.begin());
  pendingStart_ += count;
  return static_cast<long>(count);
}

void PortAudioWaveInput::Close() {
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return;
  // PortAudio stops a stream by ending its audio thread, and that thread can hang for good in
  // the error path of a dead sound server, and Pa_AbortStream with it. So the stream is
  // stopped on a thread of its own; one that does not stop in time is cut off and left there.
  auto* stream = static_cast<PaStream*>(stream_);
  const std::shared_ptr<Link> link = std::move(link_);
  stream_ = nullptr;
  deviceRate_ = 0;
  // Quiet while waiting only: a thread left behind must not keep the process's stderr shut.
  QuietStderr quiet;
  auto stopped = std::make_shared<std::binary_semaphore>(0);
  std::thread([stream, link, stopped] {
    Pa_AbortStream(stream);
    Pa_CloseStream(stream);
    stopped->release();
  }).detach();
  if (stopped->try_acquire_for(kCloseLimit)) return;
  {
    std::lock_guard cut(link->mutex);
    link->owner = nullptr;
  }
  PortAudioSession::KeepUntilExit();
  error_ = "the device did not stop recording and was left behind";
}

std::string PortAudioWaveInput::LastError() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace tonlark::platform
