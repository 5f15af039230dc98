#include <fmt/core.h>

#include <chrono>
#include <mutex>

#include "monitor/log.h"
#include "monitor/mqtt_client.h"
#include "monitor/network_outputs.h"
#include "monitor/spooled_output.h"

namespace tonlark::monitor {
namespace {

// How long a publication may wait for its acknowledgement while connected before it is sent
// again (a repeat carries the same id, which receivers drop).
constexpr double kAcknowledgementSeconds = 30.0;

class MqttOutput final : public SpooledOutput {
 public:
  MqttOutput(const OutputConfig& config, const OutputContext& context, BrokerUrl broker)
      : SpooledOutput(config, context.SpoolPath),
        clientId_(context.ClientId),
        client_(MqttClient::Settings{broker,
                                     context.ClientId + "-" + config.Name,
                                     config.Username,
                                     config.Password,
                                     config.CaFile.string(),
                                     StatusTopic(context.ClientId),
                                     {},
                                     "output " + config.Name}) {}
  ~MqttOutput() override { Finish(0); }

  void PublishStatus(const std::string& topic, const std::string& payload) override {
    const std::lock_guard lock(statusMutex_);
    statuses_.emplace_back(StatusTopic(clientId_) + "/" + topic, payload);
  }

  void Finish(double graceSeconds) override {
    SpooledOutput::Finish(graceSeconds);
    client_.Disconnect();
  }

 private:
  static std::string StatusTopic(const std::string& client) {
    return "tonlark/" + client + "/status";
  }

  std::string TargetOf(const MonitorCall& call) override {
    return ExpandTopic(Config().Topic, call.Label, call.Format, call.Kind, call.Code, clientId_);
  }

  void Idle(double seconds) override {
    client_.Loop(seconds);
    if (!client_.Connected()) return;
    std::vector<std::pair<std::string, std::string>> statuses;
    {
      const std::lock_guard lock(statusMutex_);
      statuses.swap(statuses_);
    }
    for (const auto& [topic, payload] : statuses) client_.Publish(topic, payload, true);
  }

  // A broker that has come back is tried at once, not after the growing wait.
  bool ReadyAgain() override { return client_.Connected() && !connectedAtFailure_; }

  Sent Send(const Spool::Item& item) override {
    const Sent sent = Publish(item);
    connectedAtFailure_ = sent == Sent::kRetry && client_.Connected();
    return sent;
  }

  Sent Publish(const Spool::Item& item) {
    using Clock = std::chrono::steady_clock;
    const auto connectBy = Clock::now() + std::chrono::seconds(2);
    while (!client_.Connected() && !Stopping() && Clock::now() < connectBy) Idle(0.05);
    const int id = client_.Publish(item.Target, item.Payload, false);
    if (id < 0) return Sent::kRetry;
    // Across a lost connection the client sends it again itself; wait for its answer.
    double connectedWait = 0.0;
    while (!Stopping()) {
      if (client_.TakeAcknowledged(id)) return Sent::kDone;
      Idle(0.02);
      if (client_.Connected()) connectedWait += 0.02;
      if (connectedWait > kAcknowledgementSeconds) return Sent::kRetry;
    }
    return Sent::kRetry;
  }

  std::string clientId_;
  MqttClient client_;
  bool connectedAtFailure_ = false;
  std::mutex statusMutex_;
  std::vector<std::pair<std::string, std::string>> statuses_;
};

}  // namespace

std::unique_ptr<Output> MakeMqttOutput(const OutputConfig& config, const OutputContext& context) {
  const auto broker = ParseBrokerUrl(config.Url);
  if (!broker) return nullptr;
  return std::make_unique<MqttOutput>(config, context, *broker);
}

}  // namespace tonlark::monitor
