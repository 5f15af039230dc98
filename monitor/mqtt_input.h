#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/call.h"
#include "monitor/config.h"
#include "monitor/time_source.h"

namespace tonlark::monitor {

// The calls other monitors publish, received from a broker: each keeps the labels of the
// receivers that heard it at its site, and passes names, filter and duplicate suppression
// here like a call heard locally. Messages that are not calls, and this instance's own
// calls coming back, are passed over.
class MqttInput {
 public:
  MqttInput(InputConfig config, std::string clientId, std::string ownIdTag,
            const EpochClock& clock);
  ~MqttInput();
  MqttInput(const MqttInput&) = delete;
  MqttInput& operator=(const MqttInput&) = delete;

  void Start();
  void Stop();
  std::vector<MonitorCall> TakeCalls();
  bool Connected() const { return connected_.load(); }
  const std::string& Label() const { return config_.Label; }
  std::int64_t Ignored() const { return ignored_.load(); }

 private:
  void Run();
  void Receive(const std::string& topic, const std::string& payload);

  InputConfig config_;
  std::string clientId_;
  std::string ownIdTag_;
  const EpochClock& clock_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> connected_{false};
  std::atomic<std::int64_t> ignored_{0};
  std::mutex mutex_;
  std::vector<MonitorCall> calls_;
};

// The call a delivered JSON object describes, or nullopt when it is none (UTF-8 in, the
// monitor's Windows-1252 inside). Its decoder object is the one without the monitor's members.
std::optional<MonitorCall> CallFromDeliveredJson(const std::string& json);

}  // namespace tonlark::monitor
