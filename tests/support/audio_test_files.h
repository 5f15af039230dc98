#pragma once

// Test helpers: audio files written with libsndfile, and a tone detector.

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace tonlark::testing {

// Writes `frames` frames; `sample(channel, frame)` gives the value in the file's own scale
// (16-bit integers for PCM_16, -1..1 for FLOAT).
inline bool WriteAudioFile(const std::string& path, int rate, int channels, long frames,
                           const std::function<double(int, long)>& sample,
                           int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  std::vector<double> data(static_cast<std::size_t>(frames) * channels);
  for (long f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) data[f * channels + c] = sample(c, f);
  }
  // Integer files take the values unnormalised, float files as they are.
  sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT);
  const bool ok = sf_writef_double(file, data.data(), frames) == frames;
  sf_close(file);
  return ok;
}

inline double Sine(double amplitude, double frequency, int rate, long n) {
  return std::round(amplitude * std::sin(2.0 * std::numbers::pi * frequency * n / rate));
}

// Amplitude of the component at `frequency` in samples[from, to) (Goertzel).
inline double ToneAmplitude(const std::vector<double>& samples, std::size_t from, std::size_t to,
                            double frequency, int rate) {
  const double w = 2.0 * std::numbers::pi * frequency / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double s0 = samples[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2.0 * std::sqrt(power) / static_cast<double>(to - from);
}

}  // namespace tonlark::testing
