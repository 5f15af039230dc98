#pragma once

#include <string>

namespace tonlark::monitor {

// One line to the service's log (stderr, which the journal keeps), whole even when threads
// write at once. UTF-8.
void LogLine(const std::string& line);

}  // namespace tonlark::monitor
