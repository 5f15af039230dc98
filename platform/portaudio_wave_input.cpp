#include "platform/portaudio_wave_input.h"

#include <portaudio.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/cp1252.h"

namespace tonlark::platform {

// Single-producer single-consumer float queue between the audio callback and the worker.
class PortAudioWaveInput::SampleQueue {
 public:
  explicit SampleQueue(std::size_t capacityPow2) : data_(capacityPow2), mask_(capacityPow2 - 1) {}

  // Producer: all or nothing, so frames never split.
  bool Push(const float* samples, std::size_t count) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    if (data_.size() - (head - tail) < count) return false;
    for (std::size_t i = 0; i < count; ++i) data_[(head + i) & mask_] = samples[i];
    head_.store(head + count, std::memory_order_release);
    return true;
  }

  // Consumer: up to `max` samples.
  std::size_t Pop(float* out, std::size_t max) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t head = head_.load(std::memory_order_acquire);
    const std::size_t count = std::min(max, head - tail);
    for (std::size_t i = 0; i < count; ++i) out[i] = data_[(tail + i) & mask_];
    tail_.store(tail + count, std::memory_order_release);
    return count;
  }

 private:
  std::vector<float> data_;
  std::size_t mask_;
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

struct PortAudioWaveInput::Resampler {
  soxr_t soxr = nullptr;
  ~Resampler() {
    if (soxr) soxr_delete(soxr);
  }
};

namespace {

constexpr std::size_t kQueueSamples = std::size_t{1} << 20;  // several seconds at any rate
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

  captured_ = std::make_unique<SampleQueue>(kQueueSamples);
  push_ = [this, channels](const float* samples, std::size_t frames) {
    captured_->Push(samples, frames * static_cast<std::size_t>(channels));
  };
  PaStream* stream = nullptr;
  const PaError err = Pa_OpenStream(&stream, &params, nullptr, rate, paFramesPerBufferUnspecified,
                                    paClipOff, OnAudio, &push_);
  if (err != paNoError) {
    error_ = Pa_GetErrorText(err);
    captured_.reset();
    return false;
  }

  resampler_ = std::make_unique<Resampler>();
  if (rate != format.FramesPerSecond) {
    soxr_error_t soxrError = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    resampler_->soxr =
        soxr_create(rate, format.FramesPerSecond, 2, &soxrError, &io, &quality, nullptr);
    if (soxrError != nullptr) {
      error_ = std::string("resampler: ") + soxrError;
      Pa_CloseStream(stream);
      resampler_.reset();
      captured_.reset();
      return false;
    }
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
  const std::size_t channels = static_cast<std::size_t>(deviceChannels_);
  std::vector<float> raw(kChunkFrames * channels);
  std::vector<float> stereo(kChunkFrames * 2);
  const double ratio = static_cast<double>(format_.FramesPerSecond) / deviceRate_;
  std::vector<float> resampled(static_cast<std::size_t>(kChunkFrames * ratio + 64) * 2);

  while (workerRunning_.load()) {
    const std::size_t got = captured_->Pop(raw.data(), raw.size());
    if (got == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    const std::size_t frames = got / channels;
    for (std::size_t f = 0; f < frames; ++f) {
      stereo[2 * f] = raw[f * channels];
      stereo[2 * f + 1] = raw[f * channels + (channels > 1 ? 1 : 0)];
    }
    if (resampler_->soxr == nullptr) {
      Deliver(stereo.data(), frames);
      continue;
    }
    std::size_t consumed = 0;
    while (consumed < frames) {
      std::size_t used = 0;
      std::size_t produced = 0;
      soxr_process(resampler_->soxr, stereo.data() + 2 * consumed, frames - consumed, &used,
                   resampled.data(), resampled.size() / 2, &produced);
      Deliver(resampled.data(), produced);
      consumed += used;
      if (used == 0 && produced == 0) break;
    }
  }
}

void PortAudioWaveInput::Deliver(const float* stereo, std::size_t frames) {
  const std::size_t channels = static_cast<std::size_t>(format_.Channels);
  std::lock_guard lock(mutex_);
  for (std::size_t f = 0; f < frames; ++f) {
    if (queue_.empty()) return;  // no buffer queued: the audio is lost, as on a sound card
    decoder::WaveHeader& header = *queue_.front();
    auto* out = reinterpret_cast<std::int16_t*>(reinterpret_cast<char*>(header.Data) + fillBytes_);
    for (std::size_t c = 0; c < channels; ++c) {
      const double value =
          std::nearbyint(static_cast<double>(stereo[2 * f + (c > 0 ? 1 : 0)]) * 32768.0);
      out[c] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
    }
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
