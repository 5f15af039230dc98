#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tonlark::decoder {

// Hands the decoders' text from the capture thread to the reader (window or command line).
// The capture thread appends to its text while decoding and calls Publish once per
// block; the reader calls Take whenever it likes. Every appended character is taken exactly
// once and in order, however the two interleave.
class OutputHandoff {
 public:
  // Capture thread, end of a block: forget what the reader has taken, then publish a copy
  // of what is left.
  void Publish(std::string& outputText);
  // Reader: the text published since the last Take ("" when nothing new).
  std::string Take();
  // Reader, at the end of a run: the text still in the accumulator once the capture side
  // has stopped for good.
  std::string TakeRemainder(std::string& outputText);

  std::atomic<int> OutputTaken{0};

 private:
  std::mutex mutex_;
  std::string OutputSnapshot;
  std::size_t publishedLength_ = 0;
};

// Hands values (the decoded events) from the capture thread to one reader, in order and each
// exactly once: the capture thread moves what a block produced into the queue, the reader
// takes all of it. Either side holds the lock only for a move.
template <typename T>
class ValueHandoff {
 public:
  // Capture thread, end of a block.
  void Publish(std::vector<T>& fresh) {
    if (fresh.empty()) return;
    std::lock_guard lock(mutex_);
    for (T& value : fresh) pending_.push_back(std::move(value));
    fresh.clear();
  }
  // Reader: everything published since the last Take.
  std::vector<T> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<T> pending_;
};

}  // namespace tonlark::decoder
