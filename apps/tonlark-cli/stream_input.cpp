#include "apps/tonlark-cli/stream_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace tonlark::cli {
namespace {

constexpr int kPollMilliseconds = 100;

volatile std::sig_atomic_t armedInput = -1;
volatile std::sig_atomic_t emptyInput = -1;  // /dev/null, opened when arming

}  // namespace

int OpenStreamInput(const std::string& path, const std::function<bool()>& stopRequested,
                    std::string& error) {
  // Non-blocking, so that a FIFO without a writer does not hold the open itself.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    error = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(descriptor, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
    // Ready once there is data, or a writer has come and gone (end of input); a FIFO that
    // never had a writer reports neither.
    for (;;) {
      pollfd ready{descriptor, POLLIN, 0};
      if (::poll(&ready, 1, kPollMilliseconds) > 0) break;
      if (stopRequested()) {
        ::close(descriptor);
        return -1;
      }
    }
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = std::strerror(errno);
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

void StalledInputRelease::Arm(int descriptor) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || S_ISREG(info.st_mode)) return;
  emptyInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (emptyInput >= 0) armedInput = descriptor;
}

StalledInputRelease::~StalledInputRelease() {
  armedInput = -1;
  if (emptyInput >= 0) ::close(emptyInput);
  emptyInput = -1;
}

void ReleaseStalledInput() {
  const int saved = errno;
  const int input = armedInput;
  const int empty = emptyInput;
  // dup2 keeps the close-on-exec flag off; the process ends its read soon after anyway.
  if (input >= 0 && empty >= 0) ::dup2(empty, input);
  errno = saved;
}

}  // namespace tonlark::cli
