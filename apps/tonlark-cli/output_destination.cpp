#include "apps/tonlark-cli/output_destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tonlark::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinkHops = 40;  // as the kernel allows when it resolves a path itself

std::string ErrnoText(int error) { return std::strerror(error); }

// The path a symbolic link chain at `path` ends in, which need not exist yet; empty with
// `error` set when the chain cannot be followed.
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

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::unique_ptr<OutputDestination> OutputDestination::Open(const std::string& target,
                                                           std::string& error) {
  std::unique_ptr<OutputDestination> destination(new OutputDestination());
  destination->target_ = target;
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
    destination->throughDescriptor_ = ::open(resolved.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (destination->throughDescriptor_ < 0) return failed(ErrnoText(errno));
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

bool OutputDestination::CopyThrough(std::string& error) {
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
    if (!WriteAll(throughDescriptor_, buffer.data(), static_cast<std::size_t>(got))) {
      error = "cannot write " + target_ + ": " + ErrnoText(errno);
      return false;
    }
  }
}

bool OutputDestination::Commit(std::string& error) {
  if (throughDescriptor_ >= 0) {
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
