#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/broker_url.h"

struct mosquitto;
struct mosquitto_message;

namespace tonlark::monitor {

// One connection to an MQTT broker, driven entirely by the thread that calls Loop: it
// connects, reconnects with growing waits, and reports acknowledged publications. A last
// will marks the instance offline when the connection is lost.
class MqttClient {
 public:
  struct Settings {
    BrokerUrl Broker;
    std::string ClientId;
    std::string Username;
    std::string Password;
    std::string CaFile;
    std::string WillTopic;  // retained "offline" as the will, "online" once connected
    std::vector<std::string> Subscriptions;
    std::string LogName;  // how the log names this connection
  };
  using MessageHandler = std::function<void(const std::string& topic, const std::string& payload)>;

  explicit MqttClient(Settings settings, MessageHandler onMessage = {});
  ~MqttClient();
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Network work for up to `seconds`; connects or reconnects when it is time.
  void Loop(double seconds);
  bool Connected() const { return connected_; }
  // Publishes with QoS 1; the message id, or -1 when it cannot be queued now.
  int Publish(const std::string& topic, const std::string& payload, bool retain);
  // Whether the broker has acknowledged message `id` (each id answers once).
  bool TakeAcknowledged(int id);
  // Says goodbye cleanly (the will is then not sent: "offline" is published first).
  void Disconnect();

 private:
  static void OnConnect(mosquitto*, void* self, int rc);
  static void OnDisconnect(mosquitto*, void* self, int rc);
  static void OnPublish(mosquitto*, void* self, int mid);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  void TryConnect();

  Settings settings_;
  MessageHandler onMessage_;
  mosquitto* client_ = nullptr;
  bool connected_ = false;
  bool connecting_ = false;
  bool attempted_ = false;
  double nextAttempt_ = 0.0;
  double retryDelay_ = 0.5;
  std::vector<int> acknowledged_;
  bool refusedReported_ = false;
  bool justConnected_ = false;
};

}  // namespace tonlark::monitor
