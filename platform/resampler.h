#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tonlark::platform {

// Mono sample-rate conversion for playback, capture and files (soxr, high quality). Between
// equal rates the samples pass through untouched. Process and Flush hand the output to
// `emit` in pieces (a span that is valid during the call); neither allocates.
class Resampler {
 public:
  // Input of at most `maxChunk` samples per internal step. nullptr with `error` set when the
  // rates are not positive or the converter cannot be made.
  static std::unique_ptr<Resampler> Create(double inputRate, double outputRate, std::string& error,
                                           std::size_t maxChunk = 4096);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  bool Converts() const { return soxr_ != nullptr; }

  template <typename Emit>
  void Process(std::span<const double> input, Emit&& emit) {
    while (!input.empty()) {
      std::size_t used = 0;
      const std::span<const double> out =
          Step(input.first(std::min(input.size(), maxChunk_)), used);
      if (!out.empty()) emit(out);
      input = input.subspan(used);
      if (used == 0 && out.empty()) return;
    }
  }

  // The converter holds back a few milliseconds until told that the input has ended.
  template <typename Emit>
  void Flush(Emit&& emit) {
    if (soxr_ == nullptr) return;
    for (;;) {
      const std::span<const double> out = Drain();
      if (out.empty()) return;
      emit(out);
    }
  }

 private:
  Resampler() = default;
  std::span<const double> Step(std::span<const double> input, std::size_t& used);
  std::span<const double> Drain();

  void* soxr_ = nullptr;  // soxr_t; none between equal rates
  std::size_t maxChunk_ = 0;
  std::vector<double> output_;
};

}  // namespace tonlark::platform
