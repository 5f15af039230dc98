#include "decoder/block/handoff.h"

namespace tonlark::decoder {

void OutputHandoff::Publish(std::string& outputText) {
  std::lock_guard lock(mutex_);
  if (OutputTaken.load(std::memory_order_relaxed) == 1) {
    // The reader has the last copy: only what was appended since then remains.
    outputText.erase(0, publishedLength_);
    OutputTaken.store(0, std::memory_order_relaxed);
  }
  OutputSnapshot = outputText;
  publishedLength_ = outputText.size();
}

std::string OutputHandoff::Take() {
  std::lock_guard lock(mutex_);
  if (OutputTaken.load(std::memory_order_relaxed) == 1) return {};
  std::string text = OutputSnapshot;
  OutputTaken.store(1, std::memory_order_relaxed);
  return text;
}

std::string OutputHandoff::TakeRemainder(std::string& outputText) {
  std::lock_guard lock(mutex_);
  if (OutputTaken.load(std::memory_order_relaxed) == 1) {
    outputText.erase(0, publishedLength_);
    OutputTaken.store(0, std::memory_order_relaxed);
  }
  std::string rest = std::move(outputText);
  outputText.clear();
  OutputSnapshot.clear();
  publishedLength_ = 0;
  return rest;
}

}  // namespace tonlark::decoder
