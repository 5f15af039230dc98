#pragma once

#include <memory>

#include "monitor/output.h"

namespace tonlark::monitor {

// Runs a program for every call, from an argument list and never through a shell: the
// call's JSON on its standard input, its fields as TONLARK_* variables. One run at a time,
// each stopped (with its process group) after the time limit; failures go to the log.
std::unique_ptr<Output> MakeExecOutput(const OutputConfig& config);

}  // namespace tonlark::monitor
