#pragma once

#include "monitor/call.h"
#include "monitor/config.h"

namespace tonlark::monitor {

// The [filter] lists: a call its format's deny list matches is dropped; otherwise, where the
// allow list is not empty, only a call it matches passes.
class CallFilter {
 public:
  explicit CallFilter(FilterConfig config) : config_(std::move(config)) {}
  bool Passes(const MonitorCall& call) const;

 private:
  FilterConfig config_;
};

// An output's own choice of calls: by format and by name (empty lists take all).
bool OutputTakes(const OutputConfig& output, const MonitorCall& call);

}  // namespace tonlark::monitor
