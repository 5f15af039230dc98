#pragma once

#include <memory>

#include "monitor/output.h"

namespace tonlark::monitor {

// Publishes every call with QoS 1 to a topic from the output's template; calls wait in the
// spool while the broker is away. Keeps "online"/"offline" retained at
// tonlark/{client}/status and the health of each input below it.
std::unique_ptr<Output> MakeMqttOutput(const OutputConfig& config, const OutputContext& context);

// POSTs every call's JSON to the URL (certificates checked); retried through the spool.
std::unique_ptr<Output> MakeHttpOutput(const OutputConfig& config, const OutputContext& context);

}  // namespace tonlark::monitor
