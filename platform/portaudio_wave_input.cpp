#include "platform/portaudio_wave_input.h"

#include <portaudio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/cp1252.h"

namespace tonlark::platform {

namespace {

constexpr std::size_t kRingSamples = std::size_t{1} << 19;  // several seconds at any rate
constexpr std::size_t kChunkFrames = 2048;

PaStreamParameters InputParameters(int device, int channels) {
  PaStreamParameters params{};
  params.device = device;
  params.channelCount = channels;
  params.sampleFormat = paFloat32;
  params.suggestedLatency = Pa_GetDeviceInfo(device)->defaultHighInputLatency;
  return params;
}

int OnAudio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
            PaStreamCallbackFlags, void* user) {
  if (input != nullptr) {
    auto* push = static_cast<std::function<void(const float*, std::size_t)>*>(user);
    (*push)(static_cast<const float*>(input), frames);
  }
  return paContinue;
}

}  // namespace

PortAudioWaveInput::PortAudioWaveInput() = default;

PortAudioWaveInput::~PortAudioWaveInput() {
  Stop();
  Close();
}

void PortAudioWaveInput::Enumerate() {
  if (enumerated_ || !session_.Ok()) return;
  QuietStderr quiet;
  for (const int i : DevicesDefaultFirst(/*input=*/true)) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    devices_.push_back(i);
    // The system keeps its texts in Windows-1252; the sound system names devices in UTF-8.
    names_.push_back(Utf8ToCp1252(info->name ? info->name : ""));
  }
  enumerated_ = true;
}

int PortAudioWaveInput::DeviceCount() {
  Enumerate();
  return static_cast<int>(devices_.size());
}

std::string PortAudioWaveInput::DeviceName(int index) {
  Enumerate();
  if (index < 0 || index >= static_cast<int>(names_.size())) return {};
  return names_[index];
}

bool PortAudioWaveInput::Open(int device, const decoder::WaveFormat& format,
                              decoder::WakeEvent& event) {
  if (!session_.Ok()) {
    error_ = "sound system unavailable: " + session_.Error();
    return false;
  }
  Enumerate();
  if (device < 0 || device >= static_cast<int>(devices_.size())) {
    error_ = "no such input device";
    return false;
  }
  if (stream_ != nullptr) {
    error_ = "device already open";
    return false;
  }
  const int paDevice = devices_[device];
  const PaDeviceInfo* info = Pa_GetDeviceInfo(paDevice);
  const int channels = std::min(format.Channels, info->maxInputChannels);

  QuietStderr quiet;
  const PaStreamParameters params = InputParameters(paDevice, channels);
  const std::array<double, 9> rates = {static_cast<double>(format.FramesPerSecond),
                                       info->defaultSampleRate,
                                       44100,
                                       48000,
                                       22050,
                                       32000,
                                       16000,
                                       8000,
                                       96000};
  double rate = 0;
  for (double candidate : rates) {
    if (candidate > 0 && Pa_IsFormatSupported(&params, nullptr, candidate) == paFormatIsSupported) {
      rate = candidate;
      break;
    }
  }
  if (rate == 0) {
    error_ = "the device supports none of the usual sample rates";
    return false;
  }

  captured_ = std::make_unique<SpscRing<float>>(kRingSamples);
  // The decoder reads the right channel; a mono device's one channel stands in for it.
  push_ = [this, channels](const float* samples, std::size_t frames) {
    float picked[512];
    for (std::size_t at = 0; at < frames;) {
      const std::size_t count = std::min(frames - at, std::size(picked));
      for (std::size_t f = 0; f < count; ++f)
        picked[f] = samples[(at + f) * channels + channels - 1];
      // Whole pieces or nothing, so that a full ring loses audio, never reorders it.
      if (captured_->Space() >= count) captured_->Push({picked, count});
      at += count;
    }
    captureWake_.release();
  };
  PaStream* stream = nullptr;
  const PaError err = Pa_OpenStream(&stream, &params, nullptr, rate, paFramesPerBufferUnspecified,
                                    paClipOff, OnAudio, &push_);
  if (err != paNoError) {
    error_ = Pa_GetErrorText(err);
    captured_.reset();
    return false;
  }

  std::string resamplerError;
  resampler_ = Resampler::Create(rate, format.FramesPerSecond, resamplerError, kChunkFrames);
  if (!resampler_) {
    error_ = resamplerError;
    Pa_CloseStream(stream);
    captured_.reset();
    return false;
  }

  stream_ = stream;
  deviceChannels_ = channels;
  deviceRate_ = rate;
  format_ = format;
  event_ = &event;
  std::lock_guard lock(mutex_);
  queue_.clear();
  fillBytes_ = 0;
  return true;
}

bool PortAudioWaveInput::PrepareHeader(decoder::WaveHeader& header) {
  return stream_ != nullptr && header.Data != nullptr && header.BufferLength > 0;
}

bool PortAudioWaveInput::AddBuffer(decoder::WaveHeader& header) {
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return false;
  queue_.push_back(&header);
  return true;
}

bool PortAudioWaveInput::Start() {
  if (stream_ == nullptr) return false;
  workerRunning_ = true;
  worker_ = std::thread([this] { Worker(); });
  QuietStderr quiet;
  const PaError err = Pa_StartStream(static_cast<PaStream*>(stream_));
  if (err != paNoError) {
    error_ = Pa_GetErrorText(err);
    StopWorker();
    return false;
  }
  return true;
}

void PortAudioWaveInput::StopWorker() {
  workerRunning_ = false;
  captureWake_.release();
  if (worker_.joinable()) worker_.join();
}

void PortAudioWaveInput::Stop() {
  if (stream_ != nullptr) {
    QuietStderr quiet;
    Pa_AbortStream(static_cast<PaStream*>(stream_));
  }
  StopWorker();
}

void PortAudioWaveInput::Reset() {
  std::lock_guard lock(mutex_);
  for (auto* header : queue_) header->Flags.fetch_or(decoder::kWaveHeaderDone);
  queue_.clear();
  fillBytes_ = 0;
}

void PortAudioWaveInput::Close() {
  StopWorker();
  if (stream_ != nullptr) {
    QuietStderr quiet;
    Pa_CloseStream(static_cast<PaStream*>(stream_));
    stream_ = nullptr;
  }
  resampler_.reset();
  captured_.reset();
  event_ = nullptr;
  deviceRate_ = 0;
  std::lock_guard lock(mutex_);
  queue_.clear();
}

std::string PortAudioWaveInput::LastError() const { return error_; }

void PortAudioWaveInput::Worker() {
  std::vector<float> raw(kChunkFrames);
  std::vector<double> samples(kChunkFrames);
  auto deliver = [this](std::span<const double> out) { Deliver(out); };
  while (workerRunning_.load()) {
    const std::size_t got = captured_->Pop(raw);
    if (got == 0) {
      // Woken by the next callback; the time limit only bounds how long a stop may wait.
      captureWake_.try_acquire_for(std::chrono::milliseconds(200));
      continue;
    }
    for (std::size_t f = 0; f < got; ++f) samples[f] = raw[f];
    resampler_->Process(std::span<const double>(samples).first(got), deliver);
  }
}

void PortAudioWaveInput::Deliver(std::span<const double> samples) {
  const std::size_t channels = static_cast<std::size_t>(format_.Channels);
  std::lock_guard lock(mutex_);
  for (const double sample : samples) {
    if (queue_.empty()) return;  // no buffer queued: the audio is lost, as on a sound card
    decoder::WaveHeader& header = *queue_.front();
    auto* out = reinterpret_cast<std::int16_t*>(reinterpret_cast<char*>(header.Data) + fillBytes_);
    const double value = std::clamp(std::nearbyint(sample * 32768.0), -32768.0, 32767.0);
    for (std::size_t c = 0; c < channels; ++c) out[c] = static_cast<std::int16_t>(value);
    fillBytes_ += channels * sizeof(std::int16_t);
    if (fillBytes_ >= header.BufferLength) {
      queue_.pop_front();
      fillBytes_ = 0;
      header.Flags.fetch_or(decoder::kWaveHeaderDone, std::memory_order_release);
      event_->Signal();
    }
  }
}

}  // namespace tonlark::platform
