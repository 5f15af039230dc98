#include "monitor/log.h"

#include <cstdio>
#include <mutex>

namespace tonlark::monitor {

void LogLine(const std::string& line) {
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace tonlark::monitor
