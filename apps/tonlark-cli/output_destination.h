#pragma once

#include <memory>
#include <string>

namespace tonlark::cli {

// Where a file written by the tool ends up, and how it gets there without leaving anything
// half-written:
// - a regular file (or a new name) is written under a temporary name in the same folder,
//   created exclusively with an unpredictable name (so a planted link is never followed),
//   and renamed over the target once complete; a symbolic link stays and the file it
//   points to is the one replaced;
// - anything else (a device, a FIFO, "-" for standard output) is written through: the
//   complete file is collected in an anonymous temporary file and then copied to it, so
//   a device or pipe is never replaced by a regular file.
class OutputDestination {
 public:
  // nullptr when the target cannot be written; `error` then says why.
  static std::unique_ptr<OutputDestination> Open(const std::string& target, std::string& error);
  ~OutputDestination();
  OutputDestination(const OutputDestination&) = delete;
  OutputDestination& operator=(const OutputDestination&) = delete;

  // The seekable descriptor the file is written to; it stays owned by the destination.
  int Descriptor() const { return work_; }
  // True when the file goes to standard output (which then carries nothing else).
  bool ToStandardOutput() const { return throughDescriptor_ == 1; }

  // Puts the complete file in place. False when that failed; `error` then says why and the
  // target is as it was (a regular file) or has received part of the file (write-through).
  bool Commit(std::string& error);

 private:
  OutputDestination() = default;
  bool CopyThrough(std::string& error);

  std::string target_;    // as the user gave it, for messages
  std::string resolved_;  // the final path after following links (regular files)
  std::string workPath_;  // the temporary name beside it; empty for write-through
  int work_ = -1;
  int throughDescriptor_ = -1;  // write-through: where the complete file is copied to
  bool committed_ = false;
};

}  // namespace tonlark::cli
