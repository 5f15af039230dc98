#include "platform/resampler.h"

#include <soxr.h>

#include <cmath>

namespace tonlark::platform {

std::unique_ptr<Resampler> Resampler::Create(double inputRate, double outputRate,
                                             std::string& error, std::size_t maxChunk) {
  if (!(inputRate > 0) || !(outputRate > 0)) {
    error = "sample rate must be positive";
    return nullptr;
  }
  std::unique_ptr<Resampler> resampler(new Resampler());
  resampler->maxChunk_ = maxChunk;
  if (inputRate == outputRate) return resampler;
  soxr_error_t soxrError = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  resampler->soxr_ = soxr_create(inputRate, outputRate, 1, &soxrError, &io, &quality, nullptr);
  if (soxrError != nullptr) {
    error = std::string("resampler: ") + soxrError;
    return nullptr;
  }
  // Room for one chunk's output and what the converter may add from its store.
  resampler->output_.resize(
      static_cast<std::size_t>(std::ceil(static_cast<double>(maxChunk) * outputRate / inputRate)) +
      256);
  return resampler;
}

Resampler::~Resampler() {
  if (soxr_ != nullptr) soxr_delete(static_cast<soxr_t>(soxr_));
}

std::span<const double> Resampler::Step(std::span<const double> input, std::size_t& used) {
  if (soxr_ == nullptr) {
    used = input.size();
    return input;
  }
  std::size_t produced = 0;
  soxr_process(static_cast<soxr_t>(soxr_), input.data(), input.size(), &used, output_.data(),
               output_.size(), &produced);
  return {output_.data(), produced};
}

std::span<const double> Resampler::Drain() {
  std::size_t produced = 0;
  soxr_process(static_cast<soxr_t>(soxr_), nullptr, 0, nullptr, output_.data(), output_.size(),
               &produced);
  return {output_.data(), produced};
}

}  // namespace tonlark::platform
