// The ring between an audio callback and its thread, and the resampler of playback, capture
// and files.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/resampler.h"
#include "platform/spsc_ring.h"

namespace tonlark::platform {
namespace {

TEST(SpscRing, KeepsOrderAcrossTheWrapAndTakesOnlyWhatFits) {
  SpscRing<int> ring(5);  // rounded up to 8
  EXPECT_EQ(ring.Capacity(), 8u);
  std::vector<int> out(8);
  int next = 0;
  int expected = 0;
  for (int round = 0; round < 20; ++round) {
    std::vector<int> in(round % 7 + 1);
    for (int& v : in) v = next++;
    const std::size_t pushed = ring.Push(in);
    next -= static_cast<int>(in.size() - pushed);  // what did not fit comes again
    EXPECT_LE(ring.Size(), ring.Capacity());
    const std::size_t got = ring.Pop(std::span<int>(out).first(round % 5 + 1));
    for (std::size_t k = 0; k < got; ++k) ASSERT_EQ(out[k], expected++);
  }
  const std::size_t space = ring.Space();
  EXPECT_EQ(ring.PushDefault(100), space);
  EXPECT_EQ(ring.Size(), ring.Capacity());
}

TEST(SpscRing, FillsToCapacityAndSkipsUnread) {
  SpscRing<float> ring(4);
  EXPECT_EQ(ring.PushDefault(10), 4u);
  EXPECT_EQ(ring.Space(), 0u);
  const float one[] = {1.0f};
  EXPECT_EQ(ring.Push(one), 0u);
  EXPECT_EQ(ring.Skip(3), 3u);
  EXPECT_EQ(ring.Push(one), 1u);
  float out[4] = {};
  EXPECT_EQ(ring.Pop(out), 2u);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 1.0f);
}

// A producer and a consumer on their own threads: every element arrives once, in order.
TEST(SpscRing, HandsEveryElementAcrossThreadsInOrder) {
  SpscRing<std::uint32_t> ring(256);
  constexpr std::uint32_t kCount = 200000;
  std::thread producer([&] {
    std::uint32_t next = 0;
    while (next < kCount) {
      std::uint32_t chunk[37];
      for (std::uint32_t& v : chunk) v = next + static_cast<std::uint32_t>(&v - chunk);
      next += static_cast<std::uint32_t>(
          ring.Push(std::span<const std::uint32_t>(chunk).first(std::min(37u, kCount - next))));
      std::this_thread::yield();
    }
  });
  std::uint32_t expected = 0;
  std::uint32_t out[53];
  while (expected < kCount) {
    const std::size_t got = ring.Pop(out);
    for (std::size_t k = 0; k < got; ++k) ASSERT_EQ(out[k], expected++);
  }
  producer.join();
}

std::vector<double> Sine(double frequency, double rate, std::size_t count) {
  std::vector<double> samples(count);
  for (std::size_t n = 0; n < count; ++n) {
    samples[n] = 10000.0 * std::sin(2.0 * std::numbers::pi * frequency * n / rate);
  }
  return samples;
}

// Fed in uneven pieces and flushed: the length follows the ratio to within a few samples and
// a tone keeps its frequency (counted by zero crossings) and its level.
TEST(Resampler, ConvertsLengthFrequencyAndLevelInAnyPieces) {
  struct Case {
    double from, to;
  };
  for (const Case c :
       {Case{11025, 48000}, Case{48000, 11025}, Case{44100, 11025}, Case{8000, 22050}}) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    std::string error;
    auto resampler = Resampler::Create(c.from, c.to, error, 300);
    ASSERT_TRUE(resampler) << error;
    EXPECT_TRUE(resampler->Converts());
    const std::vector<double> in = Sine(1000.0, c.from, static_cast<std::size_t>(c.from));
    std::vector<double> out;
    auto keep = [&](std::span<const double> piece) {
      out.insert(out.end(), piece.begin(), piece.end());
    };
    std::size_t at = 0;
    for (std::size_t piece = 1; at < in.size(); piece = piece * 3 % 1021 + 1) {
      const std::size_t n = std::min(piece, in.size() - at);
      resampler->Process(std::span<const double>(in).subspan(at, n), keep);
      at += n;
    }
    resampler->Flush(keep);
    EXPECT_NEAR(static_cast<double>(out.size()), c.to, 4.0);
    int crossings = 0;
    double peak = 0.0;
    for (std::size_t n = 100; n + 100 < out.size(); ++n) {
      crossings += (out[n - 1] < 0.0) != (out[n] < 0.0) ? 1 : 0;
      peak = std::max(peak, std::abs(out[n]));
    }
    const double seconds = (out.size() - 200.0) / c.to;
    EXPECT_NEAR(crossings / seconds, 2000.0, 10.0);
    EXPECT_NEAR(peak, 10000.0, 100.0);
  }
}

TEST(Resampler, PassesEqualRatesThroughUntouchedAndRefusesBadRates) {
  std::string error;
  auto same = Resampler::Create(11025, 11025, error);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->Converts());
  const std::vector<double> in = {1.0, -2.5, 3.25};
  std::vector<double> out;
  same->Process(in, [&](std::span<const double> p) { out.insert(out.end(), p.begin(), p.end()); });
  same->Flush([&](std::span<const double>) { ADD_FAILURE() << "nothing is held back"; });
  EXPECT_EQ(out, in);
  EXPECT_EQ(Resampler::Create(0, 11025, error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Resampler::Create(11025, -1, error), nullptr);
}

}  // namespace
}  // namespace tonlark::platform
