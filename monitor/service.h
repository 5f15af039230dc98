#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "monitor/config.h"
#include "monitor/dedup.h"
#include "monitor/filters.h"
#include "monitor/inputs.h"
#include "monitor/mqtt_input.h"
#include "monitor/names.h"
#include "monitor/output.h"
#include "monitor/record_output.h"
#include "monitor/time_source.h"

namespace tonlark::monitor {

// Set by the command's signal handlers, read by the service's loop.
struct ServiceSignals {
  volatile std::sig_atomic_t Stop = 0;    // SIGINT, SIGTERM
  volatile std::sig_atomic_t Reload = 0;  // SIGHUP: the name files again
  volatile std::sig_atomic_t Health = 0;  // SIGUSR1: a status line per input now
};

// Unique call ids that sort by time: the moment heard, this run's random tag and a count.
class CallIds {
 public:
  CallIds();
  std::string Next(double at);
  const std::string& Tag() const { return tag_; }

 private:
  std::string tag_;
  std::uint64_t count_ = 0;
};

// The monitor as a whole: inputs → calls → names → filter → duplicates → outputs.
class MonitorService {
 public:
  MonitorService(MonitorConfig config, const EpochClock& clock);
  ~MonitorService();

  // Starts outputs and inputs; "" or the reason it cannot run (then nothing runs).
  std::string Start();
  // Runs until the inputs end or a stop is signalled; every call heard is then delivered or
  // spooled. The exit status.
  int Run(ServiceSignals& signals);

 private:
  struct ReceiverCounts {
    std::int64_t Calls = 0;
    std::int64_t Filtered = 0;
  };

  void Take(std::vector<HeardEvent> heard);
  // Names, filter and duplicate suppression for a call of receiver `receiver`.
  void Offer(MonitorCall call, std::size_t receiver);
  void TakeRemote();
  double HeardUpTo() const;
  void Deliver(std::vector<MonitorCall> calls);
  void ReportHealth();

  MonitorConfig config_;
  const EpochClock& clock_;
  NameBook names_;
  CallFilter filter_;
  Deduplicator dedup_;
  MonitorInputs inputs_;
  std::vector<std::unique_ptr<MqttInput>> remote_;  // counted after the local receivers
  std::vector<std::unique_ptr<Output>> outputs_;    // in the configuration's order
  std::vector<RecordOutput*> recorders_;
  std::vector<ReceiverCounts> counts_;
  CallIds ids_;
  std::int64_t delivered_ = 0;
};

}  // namespace tonlark::monitor
