#include "apps/tonlark-cli/standard_output.h"

#include <cerrno>
#include <cstring>

#include "apps/tonlark-cli/terminal_text.h"

namespace tonlark::cli {

int WriteFlushed(std::FILE* stream, std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0) {
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

int StandardOutputError() {
  errno = 0;
  if (std::fflush(stdout) != 0) return errno != 0 ? errno : EIO;
  return std::ferror(stdout) ? kReasonUnknown : 0;
}

int ReportStandardOutputError(int error) {
  ReportLine(error == kReasonUnknown
                 ? std::string("cannot write standard output")
                 : std::string("cannot write standard output: ") + std::strerror(error));
  return 2;
}

}  // namespace tonlark::cli
