#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "monitor/call.h"
#include "monitor/config.h"

namespace tonlark::monitor {

// Where delivered calls go. Deliver runs on the monitor's thread and never waits for a
// network or a program: outputs that do hand the call to a thread of their own.
class Output {
 public:
  virtual ~Output() = default;
  // "" when the output is ready, else why it cannot start.
  virtual std::string Start() { return ""; }
  virtual void Deliver(const MonitorCall& call, const std::string& json) = 0;
  // A status of the instance (retained where the output can keep one); `topic` below the
  // instance's status topic.
  virtual void PublishStatus(const std::string& /*topic*/, const std::string& /*payload*/) {}
  // At the end: sends what can go within `graceSeconds`, then stops. Spooled outputs keep
  // the rest for the next run.
  virtual void Finish(double /*graceSeconds*/) {}
  // Calls waiting to go out.
  virtual std::int64_t Backlog() { return 0; }
  // Calls that could not be delivered and are lost (exec failures, unwritable files).
  virtual std::int64_t Failures() const { return 0; }

  const OutputConfig& Config() const { return config_; }

 protected:
  explicit Output(OutputConfig config) : config_(std::move(config)) {}

 private:
  OutputConfig config_;
};

struct OutputContext {
  std::filesystem::path SpoolPath;
  std::string ClientId;
};

// The output a configuration describes (record outputs are made by the recorder).
std::unique_ptr<Output> MakeOutput(const OutputConfig& config, const OutputContext& context);

}  // namespace tonlark::monitor
