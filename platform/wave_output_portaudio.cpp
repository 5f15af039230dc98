#include "platform/wave_output_portaudio.h"

#include <portaudio.h>

#include <algorithm>
#include <cmath>

#include "base/cp1252.h"

namespace tonlark::platform {
namespace {

int OutputCallback(const void*, void* output, unsigned long frames,
                   const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags, void* self) {
  // Hosts that keep no time report zeros, which reads as unknown.
  const double delay = time != nullptr && time->outputBufferDacTime > 0.0
                           ? time->outputBufferDacTime - time->currentTime
                           : -1.0;
  static_cast<PortAudioWaveOutput*>(self)->Pull(static_cast<float*>(output), frames,
                                                (flags & paOutputUnderflow) != 0, delay);
  return paContinue;
}

PaStreamParameters OutputParameters(int device, int channels) {
  PaStreamParameters params{};
  params.device = device;
  params.channelCount = channels;
  params.sampleFormat = paFloat32;
  params.suggestedLatency = std::max(Pa_GetDeviceInfo(device)->defaultHighOutputLatency,
                                     PortAudioWaveOutput::kServerLatencySeconds);
  return params;
}

}  // namespace

PortAudioWaveOutput::PortAudioWaveOutput() = default;

PortAudioWaveOutput::~PortAudioWaveOutput() { Close(); }

void PortAudioWaveOutput::Enumerate() {
  if (enumerated_ || !session_.Ok()) return;
  enumerated_ = true;
  for (const int d : DevicesDefaultFirst(/*input=*/false)) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
    devices_.push_back(d);
    // The system keeps its texts in Windows-1252; the sound system names devices in UTF-8.
    names_.push_back(Utf8ToCp1252(info->name != nullptr ? info->name : ""));
  }
}

unsigned PortAudioWaveOutput::DeviceCount() {
  Enumerate();
  return static_cast<unsigned>(devices_.size());
}

std::string PortAudioWaveOutput::DeviceName(unsigned device) {
  Enumerate();
  return device < names_.size() ? names_[device] : std::string();
}

void PortAudioWaveOutput::SetError(std::string error) {
  std::lock_guard lock(errorMutex_);
  error_ = std::move(error);
}

bool PortAudioWaveOutput::Open(unsigned device, int sampleRate,
                               encoders::WaveNoticeHandler handler) {
  Enumerate();
  if (stream_ != nullptr) return false;
  if (!session_.Ok()) {
    SetError("sound system unavailable: " + session_.Error());
    return false;
  }
  if (device >= devices_.size() || sampleRate <= 0) {
    SetError("no output device " + std::to_string(device));
    return false;
  }
  // The probes and the open print the sound library's complaints raw on stderr when the
  // device or its server is gone; the failure is reported from the result instead.
  QuietStderr quiet;
  const int paDevice = devices_[device];
  const PaDeviceInfo* info = Pa_GetDeviceInfo(paDevice);
  // The requested rate if the device takes it, otherwise its own rate (resampled here);
  // mono if possible, otherwise the same signal on both channels.
  const double rates[] = {static_cast<double>(sampleRate), info->defaultSampleRate};
  double rate = 0.0;
  int channels = 0;
  for (const double candidate : rates) {
    for (const int count : {1, 2}) {
      const PaStreamParameters params = OutputParameters(paDevice, count);
      if (channels == 0 &&
          Pa_IsFormatSupported(nullptr, &params, candidate) == paFormatIsSupported) {
        rate = candidate;
        channels = count;
      }
    }
  }
  if (channels == 0) {
    SetError("the device plays neither " + std::to_string(sampleRate) + " Hz nor its own rate");
    return false;
  }
  const PaStreamParameters params = OutputParameters(paDevice, channels);
  PaStream* stream = nullptr;
  // The stream starts once the feed has filled its ring (StartDevice).
  const PaError err = Pa_OpenStream(&stream, nullptr, &params, rate, paFramesPerBufferUnspecified,
                                    paClipOff, &OutputCallback, this);
  if (err != paNoError) {
    SetError(Pa_GetErrorText(err));
    return false;
  }
  const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream);
  FeedFormat format;
  format.SourceRate = sampleRate;
  format.DeviceRate = rate;
  format.Channels = channels;
  format.LatencySeconds = streamInfo != nullptr && streamInfo->outputLatency > 0.0
                              ? streamInfo->outputLatency
                              : params.suggestedLatency;
  stream_ = stream;
  std::string error;
  if (!BeginFeed(format, std::move(handler), error)) {
    Pa_CloseStream(stream);
    stream_ = nullptr;
    SetError(error);
    return false;
  }
  std::lock_guard lock(errorMutex_);
  error_.clear();
  deviceRate_ = rate;
  return true;
}

bool PortAudioWaveOutput::StartDevice() {
  const PaError err = Pa_StartStream(static_cast<PaStream*>(stream_));
  if (err == paNoError) return true;
  SetError(std::string("the output device did not start: ") + Pa_GetErrorText(err));
  return false;
}

// PortAudio's stop lets the device play what it holds; the feed has already played the
// tail of silence that carries the sound's last samples past the server's buffers.
void PortAudioWaveOutput::FinishDevice() { Pa_StopStream(static_cast<PaStream*>(stream_)); }

void PortAudioWaveOutput::AbortDevice() { Pa_AbortStream(static_cast<PaStream*>(stream_)); }

void PortAudioWaveOutput::DeviceLost() {
  SetError("the device stopped playing in the middle of the sound (sound server gone?)");
}

void PortAudioWaveOutput::CloseDevice() {
  if (stream_ == nullptr) return;
  Pa_CloseStream(static_cast<PaStream*>(stream_));
  stream_ = nullptr;
  std::lock_guard lock(errorMutex_);
  deviceRate_ = 0.0;
}

std::string PortAudioWaveOutput::LastError() {
  std::lock_guard lock(errorMutex_);
  return error_;
}

double PortAudioWaveOutput::DeviceRate() {
  std::lock_guard lock(errorMutex_);
  return deviceRate_;
}

}  // namespace tonlark::platform
