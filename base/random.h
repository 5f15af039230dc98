#pragma once

#include <cstdint>

namespace tonlark {

// Fast uniform source in [0, 1) for dither and random picks (xoshiro256+).
// Every unit that dithers owns one; tests seed it with a fixed value.
class UniformSource {
 public:
  explicit UniformSource(std::uint64_t seed = 0x5EED5EEDu) { Seed(seed); }

  void Seed(std::uint64_t seed);

  // Uniform in [0, 1), 53 bits of resolution.
  double Next() {
    const std::uint64_t result = s_[0] + s_[3];
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = (s_[3] << 45) | (s_[3] >> 19);
    return static_cast<double>(result >> 11) * 0x1.0p-53;
  }

  // Uniform integer 0 .. n-1 (n > 0).
  int Below(int n) { return static_cast<int>(Next() * n); }

 private:
  std::uint64_t s_[4];
};

// A seed that differs from run to run, for the programs.
std::uint64_t FreshSeed();

}  // namespace tonlark
