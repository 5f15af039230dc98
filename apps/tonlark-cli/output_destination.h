#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tonlark::cli {

// A plain WAV header states its sizes in 32 bits: a longer file would carry wrapped sizes
// that every reader takes for a short file, so none is written.
inline constexpr std::uint64_t kMaxWavFileBytes = 0xFFFFFFFFu;
inline constexpr std::uint64_t kWavHeaderBytes = 44;  // 16-bit mono, as libsndfile writes it

// Why a 16-bit mono WAV file of `samples` samples cannot be written; nullopt when it can.
std::optional<std::string> WavSizeRefusal(double samples);

// Where a file written by the tool ends up, and how it gets there without leaving anything
// half-written:
// - a regular file (or a new name) is written under a temporary name in the same folder,
//   created exclusively with an unpredictable name (so a planted link is never followed),
//   and renamed over the target once complete; a symbolic link stays and the file it
//   points to is the one replaced;
// - anything else (a device, a FIFO, "-" for standard output) is written through: the
//   complete file is collected in an anonymous temporary file and then copied to it, so
//   a device or pipe is never replaced by a regular file. A FIFO without a reader is
//   awaited only once the file is complete, and in a way a stop request breaks off.
// Links are followed as the kernel's guard for shared folders allows (see MayFollowLink).
class OutputDestination {
 public:
  // nullptr when the target cannot be written; `error` then says why. `stopRequested`, when
  // given, is asked while a FIFO waits for its reader or a reader stops reading: true ends
  // the wait and Commit fails.
  static std::unique_ptr<OutputDestination> Open(const std::string& target, std::string& error,
                                                 std::function<bool()> stopRequested = {});
  ~OutputDestination();
  OutputDestination(const OutputDestination&) = delete;
  OutputDestination& operator=(const OutputDestination&) = delete;

  // The seekable descriptor the file is written to; it stays owned by the destination.
  int Descriptor() const { return work_; }
  // True when the file goes to standard output (which then carries nothing else).
  bool ToStandardOutput() const { return throughDescriptor_ == 1; }

  // Puts the complete file in place. False when that failed or the file is larger than a
  // WAV file may be; `error` then says why and the target is as it was (a regular file) or
  // has received part of the file (write-through).
  bool Commit(std::string& error);

 private:
  OutputDestination() = default;
  bool AwaitReader(std::string& error);
  bool CopyThrough(std::string& error);

  std::string target_;    // as the user gave it, for messages
  std::string resolved_;  // the final path after following links (regular files)
  std::string workPath_;  // the temporary name beside it; empty for write-through
  int work_ = -1;
  int throughDescriptor_ = -1;  // write-through: where the complete file is copied to
  std::string fifoPath_;        // a FIFO that had no reader yet when opened
  std::function<bool()> stopRequested_;
  bool committed_ = false;
};

// What decides whether a symbolic link may be followed: in a sticky folder everyone may
// write to (/tmp), only a link of the follower's own or of the folder's owner is, as the
// kernel's protected_symlinks has it; a link planted there by another user could otherwise
// make us replace any file we may write.
struct LinkOwnership {
  uid_t LinkOwner;
  uid_t FolderOwner;
  mode_t FolderMode;
  uid_t Follower;
};
bool MayFollowLink(const LinkOwnership& link);

}  // namespace tonlark::cli
