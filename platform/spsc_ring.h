#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tonlark::platform {

// A lock-free ring between one producer thread and one consumer thread (an audio callback on
// either side). Both ends copy what fits and never block or allocate; the capacity is fixed
// at construction, rounded up to a power of two. The positions only grow, so they also count
// the elements pushed and taken.
template <typename T>
class SpscRing {
 public:
  explicit SpscRing(std::size_t capacity) : data_(RoundUp(capacity)), mask_(data_.size() - 1) {}

  std::size_t Capacity() const { return data_.size(); }
  // Elements waiting; exact on the consumer's side, a lower bound on the producer's.
  std::size_t Size() const {
    return static_cast<std::size_t>(write_.load(std::memory_order_acquire) -
                                    read_.load(std::memory_order_acquire));
  }
  std::size_t Space() const { return Capacity() - Size(); }

  // Producer: appends what fits of `items`; returns how many that was.
  std::size_t Push(std::span<const T> items) {
    const std::uint64_t write = write_.load(std::memory_order_relaxed);
    const std::uint64_t read = read_.load(std::memory_order_acquire);
    const std::size_t count =
        std::min(items.size(), Capacity() - static_cast<std::size_t>(write - read));
    for (std::size_t i = 0; i < count; ++i) data_[(write + i) & mask_] = items[i];
    write_.store(write + count, std::memory_order_release);
    return count;
  }
  // Producer: appends up to `count` default values (silence).
  std::size_t PushDefault(std::size_t count) {
    const std::uint64_t write = write_.load(std::memory_order_relaxed);
    const std::uint64_t read = read_.load(std::memory_order_acquire);
    count = std::min(count, Capacity() - static_cast<std::size_t>(write - read));
    for (std::size_t i = 0; i < count; ++i) data_[(write + i) & mask_] = T{};
    write_.store(write + count, std::memory_order_release);
    return count;
  }

  // Consumer: takes up to out.size() elements into `out`; returns how many.
  std::size_t Pop(std::span<T> out) {
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    const std::uint64_t write = write_.load(std::memory_order_acquire);
    const std::size_t count =
        std::min<std::size_t>(out.size(), static_cast<std::size_t>(write - read));
    for (std::size_t i = 0; i < count; ++i) out[i] = data_[(read + i) & mask_];
    read_.store(read + count, std::memory_order_release);
    return count;
  }
  // Consumer: drops up to `count` elements unread; returns how many.
  std::size_t Skip(std::size_t count) {
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    const std::uint64_t write = write_.load(std::memory_order_acquire);
    count = std::min<std::size_t>(count, static_cast<std::size_t>(write - read));
    read_.store(read + count, std::memory_order_release);
    return count;
  }

 private:
  static std::size_t RoundUp(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
  }

  std::vector<T> data_;
  const std::size_t mask_;
  alignas(64) std::atomic<std::uint64_t> write_{0};
  alignas(64) std::atomic<std::uint64_t> read_{0};
};

}  // namespace tonlark::platform
