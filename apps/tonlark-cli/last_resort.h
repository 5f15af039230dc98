#pragma once

#include <functional>

namespace tonlark::cli {

// Runs `body` and returns its exit status. An exception that escapes it, which would
// otherwise abort the process, becomes one line on stderr and exit status 2.
int ExitStatusOf(const std::function<int()>& body);

}  // namespace tonlark::cli
