#include "apps/tonlark-cli/output_destination.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/convert.h"

namespace tonlark::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinkHops = 40;  // as the kernel allows when it resolves a path itself

// How often a FIFO without a reader is tried again, and a stalled reader polled.
constexpr auto kRetryInterval = std::chrono::milliseconds(20);
constexpr int kPollMilliseconds = 100;

std::string ErrnoText(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

std::optional<std::string> WavSizeRefusal(double samples) {
  const double bytes = kWavHeaderBytes + 2.0 * std::ceil(samples);
  if (bytes <= static_cast<double>(kMaxWavFileBytes)) return std::nullopt;
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  return "the WAV file would take " + FormatFixed(bytes / kGiB, 2) +
         " GiB, more than the 4 GiB a WAV file can hold";
}

bool MayFollowLink(const LinkOwnership& link) {
  const bool sharedFolder = (link.FolderMode & S_ISVTX) != 0 && (link.FolderMode & S_IWOTH) != 0;
  return !sharedFolder || link.LinkOwner == link.Follower || link.LinkOwner == link.FolderOwner;
}

namespace {

// The path a symbolic link chain at `path` ends in, which need not exist yet; empty with
// `error` set when the chain cannot be followed. The links are followed here rather than by
// the kernel, so the kernel's guard for shared folders is applied here as well.
std::string FollowLinks(const std::string& path, std::string& error) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno == ENOENT) return current;
      error = ErrnoText(errno);
      return {};
    }
    if (!S_ISLNK(info.st_mode)) return current;
    if (hops == kMaxLinkHops) {
      error = ErrnoText(ELOOP);
      return {};
    }
    struct stat folder {};
    if (::stat(FolderOf(current).c_str(), &folder) != 0) {
      error = ErrnoText(errno);
      return {};
    }
    if (!MayFollowLink({info.st_uid, folder.st_uid, folder.st_mode, ::geteuid()})) {
      error = "the symbolic link " + current +
              " belongs to another user in a folder everyone may write to; not followed";
      return {};
    }
    std::vector<char> buffer(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = ::readlink(current.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
      error = ErrnoText(errno);
      return {};
    }
    const fs::path link(std::string(buffer.data(), static_cast<std::size_t>(length)));
    current =
        link.is_absolute() ? link.string() : (fs::path(current).parent_path() / link).string();
  }
}

// The permission bits a newly created file gets from this process.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// An anonymous, seekable scratch file that vanishes when closed.
int AnonymousFile(std::string& error) {
  std::error_code failure;
  fs::path folder = fs::temp_directory_path(failure);
  if (failure) folder = "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without O_TMPFILE: an exclusive file unlinked at once.
  std::string pattern = (folder / "tonlark-XXXXXX").string();
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot create a temporary file in " + folder.string() + ": " + ErrnoText(errno);
    return -1;
  }
  ::unlink(pattern.c_str());
  return fd;
}

// Writes everything to `fd`; a non-blocking one is waited on in short polls, so that a reader
// that stops reading cannot hold the process beyond `stopRequested`.
bool WriteAll(int fd, const char* data, std::size_t size,
              const std::function<bool()>& stopRequested) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return false;
      if (stopRequested && stopRequested()) {
        errno = EINTR;
        return false;
      }
      pollfd ready{fd, POLLOUT, 0};
      ::poll(&ready, 1, kPollMilliseconds);
      continue;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Opens a FIFO for writing without waiting for a reader: -1 with errno ENXIO while it has
// none. The descriptor stays non-blocking (it is ours alone).
int OpenFifo(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

std::unique_ptr<OutputDestination> OutputDestination::Open(const std::string& target,
                                                           std::string& error,
                                                           std::function<bool()> stopRequested) {
  std::unique_ptr<OutputDestination> destination(new OutputDestination());
  destination->target_ = target;
  destination->stopRequested_ = std::move(stopRequested);
  const auto failed = [&](const std::string& reason) {
    error = "cannot write " + target + ": " + reason;
    return nullptr;
  };
  if (target == "-") {
    destination->throughDescriptor_ = 1;
    destination->work_ = AnonymousFile(error);
    if (destination->work_ < 0) return nullptr;
    return destination;
  }
  std::string reason;
  const std::string resolved = FollowLinks(target, reason);
  if (resolved.empty()) return failed(reason);
  struct stat info {};
  const bool exists = ::stat(resolved.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return failed(ErrnoText(errno));
  if (exists && S_ISDIR(info.st_mode)) return failed(ErrnoText(EISDIR));
  if (exists && !S_ISREG(info.st_mode)) {
    // O_NOFOLLOW: a link put in the place of what was checked above is not followed.
    if (S_ISFIFO(info.st_mode)) {
      destination->throughDescriptor_ = OpenFifo(resolved);
      // No reader yet: the file is made first and the reader awaited when it is complete.
      if (destination->throughDescriptor_ < 0 && errno == ENXIO) destination->fifoPath_ = resolved;
    } else {
      destination->throughDescriptor_ =
          ::open(resolved.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    }
    if (destination->throughDescriptor_ < 0 && destination->fifoPath_.empty()) {
      return failed(ErrnoText(errno));
    }
    destination->work_ = AnonymousFile(error);
    if (destination->work_ < 0) return nullptr;
    return destination;
  }
  const fs::path path(resolved);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkostemp creates with O_EXCL: a name that exists, link or not, is never opened.
  destination->work_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (destination->work_ < 0) return failed(ErrnoText(errno));
  destination->workPath_ = pattern;
  destination->resolved_ = resolved;
  // The replaced file keeps its permissions; a new one gets what the umask allows.
  ::fchmod(destination->work_, exists ? (info.st_mode & 07777) : NewFileMode());
  return destination;
}

OutputDestination::~OutputDestination() {
  if (work_ >= 0) ::close(work_);
  if (throughDescriptor_ > 2) ::close(throughDescriptor_);
  if (!committed_ && !workPath_.empty()) ::unlink(workPath_.c_str());
}

bool OutputDestination::AwaitReader(std::string& error) {
  while (throughDescriptor_ < 0) {
    throughDescriptor_ = OpenFifo(fifoPath_);
    if (throughDescriptor_ >= 0) break;
    if (errno != ENXIO) {
      error = "cannot write " + target_ + ": " + ErrnoText(errno);
      return false;
    }
    if (stopRequested_ && stopRequested_()) {
      error = "interrupted while waiting for a reader of " + target_;
      return false;
    }
    std::this_thread::sleep_for(kRetryInterval);
  }
  return true;
}

bool OutputDestination::CopyThrough(std::string& error) {
  if (!fifoPath_.empty() && !AwaitReader(error)) return false;
  if (::lseek(work_, 0, SEEK_SET) != 0) {
    error = "cannot write " + target_ + ": " + ErrnoText(errno);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(work_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot write " + target_ + ": " + ErrnoText(errno);
      return false;
    }
    if (got == 0) return true;
    if (!WriteAll(throughDescriptor_, buffer.data(), static_cast<std::size_t>(got),
                  stopRequested_)) {
      error = "cannot write " + target_ + ": " + ErrnoText(errno);
      return false;
    }
  }
}

bool OutputDestination::Commit(std::string& error) {
  struct stat info {};
  if (::fstat(work_, &info) != 0) {
    error = "cannot write " + target_ + ": " + ErrnoText(errno);
    return false;
  }
  if (static_cast<std::uint64_t>(info.st_size) > kMaxWavFileBytes) {
    const auto samples = static_cast<double>(info.st_size - kWavHeaderBytes) / 2.0;
    error = "cannot write " + target_ + ": " + WavSizeRefusal(samples).value_or("too large");
    return false;
  }
  if (throughDescriptor_ >= 0 || !fifoPath_.empty()) {
    committed_ = CopyThrough(error);
    return committed_;
  }
  if (::fsync(work_) != 0 || ::rename(workPath_.c_str(), resolved_.c_str()) != 0) {
    error = "cannot write " + target_ + ": " + ErrnoText(errno);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace tonlark::cli
