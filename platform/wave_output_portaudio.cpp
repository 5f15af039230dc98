#include "platform/wave_output_portaudio.h"

#include <portaudio.h>

#include <algorithm>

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

PortAudioWaveOutput::~PortAudioWaveOutput() { Stop(); }

std::vector<std::string> PortAudioWaveOutput::DeviceNames() {
  if (stream_ == nullptr && listed_) session_.Refresh();
  listed_ = true;
  devices_.clear();
  std::vector<std::string> names;
  if (!session_.Ok()) return names;
  for (const int d : DevicesDefaultFirst(/*input=*/false)) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
    devices_.push_back(d);
    names.emplace_back(info->name != nullptr ? info->name : "");
  }
  return names;
}

bool PortAudioWaveOutput::OpenDevice(int device, int sampleRate, DeviceFormat& format,
                                     std::string& error) {
  if (!listed_) DeviceNames();
  if (!session_.Ok()) {
    error = "sound system unavailable: " + session_.Error();
    return false;
  }
  if (device < 0 || device >= static_cast<int>(devices_.size())) {
    error = "no output device " + std::to_string(device);
    return false;
  }
  // The probes and the open print the sound library's complaints raw on stderr when the
  // device or its server is gone; the failure is reported from the result instead.
  QuietStderr quiet;
  const int paDevice = devices_[device];
  const PaDeviceInfo* info = Pa_GetDeviceInfo(paDevice);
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
    error = "the device plays neither " + std::to_string(sampleRate) + " Hz nor its own rate";
    return false;
  }
  const PaStreamParameters params = OutputParameters(paDevice, channels);
  PaStream* stream = nullptr;
  const PaError err = Pa_OpenStream(&stream, nullptr, &params, rate, paFramesPerBufferUnspecified,
                                    paClipOff, &OutputCallback, this);
  if (err != paNoError) {
    error = Pa_GetErrorText(err);
    return false;
  }
  const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream);
  format.Rate = rate;
  format.Channels = channels;
  format.LatencySeconds = streamInfo != nullptr && streamInfo->outputLatency > 0.0
                              ? streamInfo->outputLatency
                              : params.suggestedLatency;
  stream_ = stream;
  return true;
}

bool PortAudioWaveOutput::StartDevice(std::string& error) {
  QuietStderr quiet;
  const PaError err = Pa_StartStream(static_cast<PaStream*>(stream_));
  if (err == paNoError) return true;
  error = std::string("the output device did not start: ") + Pa_GetErrorText(err);
  return false;
}

// PortAudio's stop lets the device play what it holds; the player has already played the
// tail of silence that carries the sound's last samples past the server's buffers.
void PortAudioWaveOutput::FinishDevice() {
  QuietStderr quiet;
  Pa_StopStream(static_cast<PaStream*>(stream_));
}

void PortAudioWaveOutput::AbortDevice() {
  QuietStderr quiet;
  if (Pa_IsStreamStopped(static_cast<PaStream*>(stream_)) == 0) {
    Pa_AbortStream(static_cast<PaStream*>(stream_));
  }
}

bool PortAudioWaveOutput::DeviceActive() {
  return Pa_IsStreamActive(static_cast<PaStream*>(stream_)) == 1;
}

void PortAudioWaveOutput::CloseDevice() {
  if (stream_ == nullptr) return;
  QuietStderr quiet;
  Pa_CloseStream(static_cast<PaStream*>(stream_));
  stream_ = nullptr;
}

}  // namespace tonlark::platform
