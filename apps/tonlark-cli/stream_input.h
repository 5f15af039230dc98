#pragma once

#include <functional>
#include <string>

namespace tonlark::cli {

// An input file that may be a FIFO or a pipe, opened so that Ctrl-C and SIGTERM end a decode
// that waits on it: for a writer that has not come yet, or for data from one that stalls.
//
// The wait for the first writer is a poll that asks `stopRequested` several times a second.
// Once a stream is being read, the read blocks in the kernel (and the audio file library
// repeats a read that a signal breaks off); the signal handler then calls
// ReleaseStalledInput, which puts /dev/null in the place of the armed descriptor, so the
// blocked read ends as at the end of the input.

// The descriptor of `path` for reading, blocking; -1 when it cannot be opened (`error` says
// why) or when `stopRequested` came first (`error` stays empty).
int OpenStreamInput(const std::string& path, const std::function<bool()>& stopRequested,
                    std::string& error);

// While it lives and is armed, ReleaseStalledInput acts on the armed descriptor. Declared
// after the object that owns the descriptor, so that it is disarmed before that one closes.
class StalledInputRelease {
 public:
  StalledInputRelease() = default;
  ~StalledInputRelease();
  StalledInputRelease(const StalledInputRelease&) = delete;
  StalledInputRelease& operator=(const StalledInputRelease&) = delete;

  // Arms the release for `descriptor` when it is a FIFO, pipe or device (a regular file
  // never blocks).
  void Arm(int descriptor);
};

// Async-signal-safe: see above. Does nothing while no release is armed.
void ReleaseStalledInput();

}  // namespace tonlark::cli
