#include "monitor/mqtt_client.h"

#include <fmt/core.h>
#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "monitor/log.h"

namespace tonlark::monitor {
namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void InitialiseLibrary() {
  static const int once = [] { return mosquitto_lib_init(); }();
  (void)once;
}

constexpr int kKeepAliveSeconds = 30;

}  // namespace

MqttClient::MqttClient(Settings settings, MessageHandler onMessage)
    : settings_(std::move(settings)), onMessage_(std::move(onMessage)) {
  InitialiseLibrary();
  client_ = mosquitto_new(settings_.ClientId.c_str(), true, this);
  if (client_ == nullptr) return;
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(client_, &MqttClient::OnConnect);
  mosquitto_disconnect_callback_set(client_, &MqttClient::OnDisconnect);
  mosquitto_publish_callback_set(client_, &MqttClient::OnPublish);
  mosquitto_message_callback_set(client_, &MqttClient::OnMessage);
  const std::string user =
      !settings_.Username.empty() ? settings_.Username : settings_.Broker.Username;
  const std::string password =
      !settings_.Password.empty() ? settings_.Password : settings_.Broker.Password;
  if (!user.empty()) mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
  if (!settings_.WillTopic.empty()) {
    mosquitto_will_set(client_, settings_.WillTopic.c_str(), 7, "offline", 1, true);
  }
  if (settings_.Broker.Tls) {
    // The broker's certificate is checked against the given authority or the system's.
    const char* caFile = settings_.CaFile.empty() ? nullptr : settings_.CaFile.c_str();
    mosquitto_tls_set(client_, caFile, caFile == nullptr ? "/etc/ssl/certs" : nullptr, nullptr,
                      nullptr, nullptr);
  }
}

MqttClient::~MqttClient() {
  if (client_ != nullptr) mosquitto_destroy(client_);
}

void MqttClient::TryConnect() {
  const double now = SteadySeconds();
  if (connected_ || now < nextAttempt_) return;
  if (connecting_ && now < nextAttempt_ + 10.0) return;  // a CONNACK may still come
  const int rc = attempted_ ? mosquitto_reconnect_async(client_)
                            : mosquitto_connect_async(client_, settings_.Broker.Host.c_str(),
                                                      settings_.Broker.Port, kKeepAliveSeconds);
  attempted_ = true;
  connecting_ = rc == MOSQ_ERR_SUCCESS;
  nextAttempt_ = now + retryDelay_;
  retryDelay_ = std::min(retryDelay_ * 2, 10.0);
}

void MqttClient::Loop(double seconds) {
  if (client_ == nullptr) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return;
  }
  TryConnect();
  const int rc = mosquitto_loop(client_, std::max(1, static_cast<int>(seconds * 1000)), 1);
  if (rc != MOSQ_ERR_SUCCESS) {
    if (connected_) {
      LogLine(fmt::format("{}: lost the broker {}:{} ({}); calls wait in the spool",
                          settings_.LogName, settings_.Broker.Host, settings_.Broker.Port,
                          mosquitto_strerror(rc)));
    }
    connected_ = false;
    connecting_ = false;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return;
  }
  if (justConnected_) {
    justConnected_ = false;
    if (!settings_.WillTopic.empty()) Publish(settings_.WillTopic, "online", true);
    for (const std::string& topic : settings_.Subscriptions) {
      mosquitto_subscribe(client_, nullptr, topic.c_str(), 1);
    }
  }
}

int MqttClient::Publish(const std::string& topic, const std::string& payload, bool retain) {
  if (!connected_) return -1;
  int id = -1;
  const int rc = mosquitto_publish(client_, &id, topic.c_str(), static_cast<int>(payload.size()),
                                   payload.data(), 1, retain);
  return rc == MOSQ_ERR_SUCCESS ? id : -1;
}

bool MqttClient::TakeAcknowledged(int id) {
  const auto it = std::find(acknowledged_.begin(), acknowledged_.end(), id);
  if (it == acknowledged_.end()) return false;
  acknowledged_.erase(it);
  return true;
}

void MqttClient::Disconnect() {
  if (!connected_) return;
  if (!settings_.WillTopic.empty()) {
    const int id = Publish(settings_.WillTopic, "offline", true);
    const double until = SteadySeconds() + 2.0;
    while (connected_ && !TakeAcknowledged(id) && SteadySeconds() < until) Loop(0.02);
  }
  mosquitto_disconnect(client_);
  mosquitto_loop(client_, 10, 1);
  connected_ = false;
}

void MqttClient::OnConnect(mosquitto*, void* self, int rc) {
  auto& client = *static_cast<MqttClient*>(self);
  client.connecting_ = false;
  if (rc != 0) {
    if (!client.refusedReported_) {
      LogLine(fmt::format("{}: the broker {}:{} refused the connection ({})",
                          client.settings_.LogName, client.settings_.Broker.Host,
                          client.settings_.Broker.Port, mosquitto_connack_string(rc)));
      client.refusedReported_ = true;
    }
    return;
  }
  client.connected_ = true;
  client.retryDelay_ = 0.5;
  client.refusedReported_ = false;
  LogLine(fmt::format("{}: connected to {}:{}", client.settings_.LogName,
                      client.settings_.Broker.Host, client.settings_.Broker.Port));
  // Published and subscribed once the callback has returned: the library holds its own
  // locks while it runs.
  client.justConnected_ = true;
}

void MqttClient::OnDisconnect(mosquitto*, void* self, int) {
  auto& client = *static_cast<MqttClient*>(self);
  client.connected_ = false;
  client.connecting_ = false;
}

void MqttClient::OnPublish(mosquitto*, void* self, int mid) {
  auto& acknowledged = static_cast<MqttClient*>(self)->acknowledged_;
  acknowledged.push_back(mid);
  // Statuses are published without waiting for their answer: only the newest few matter.
  if (acknowledged.size() > 64) acknowledged.erase(acknowledged.begin());
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto& client = *static_cast<MqttClient*>(self);
  if (!client.onMessage_ || message->payload == nullptr) return;
  client.onMessage_(message->topic,
                    std::string(static_cast<const char*>(message->payload), message->payloadlen));
}

}  // namespace tonlark::monitor
