#include "monitor/mqtt_input.h"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "base/cp1252.h"
#include "monitor/broker_url.h"
#include "monitor/log.h"
#include "monitor/mqtt_client.h"

namespace tonlark::monitor {
namespace {

// The members a monitor adds to the decoder's object.
constexpr const char* kMonitorMembers[] = {"id",   "label",    "format",    "code",
                                           "name", "heard_by", "addresses", "recording"};

std::string TextOf(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<MonitorCall> CallFromDeliveredJson(const std::string& json) {
  const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  MonitorCall call;
  call.Kind = TextOf(object, "kind");
  call.Format = TextOf(object, "format");
  call.Code = Utf8ToCp1252(TextOf(object, "code"));
  call.Label = Utf8ToCp1252(TextOf(object, "label"));
  call.Id = TextOf(object, "id");
  const bool known = call.Kind == "pocsag_call" || call.Kind == "fms_status" ||
                     call.Kind == "fms_text" || call.Kind == "five_tone";
  const bool format = call.Format == "pocsag" || call.Format == "fms" || call.Format == "zvei" ||
                      call.Format == "ccir";
  if (!known || !format || call.Label.empty()) return std::nullopt;
  if (call.Kind == "pocsag_call") {
    if (const auto f = object.find("function"); f != object.end() && f->is_number_integer()) {
      call.Function = f->get<int>();
    }
    call.Text = Utf8ToCp1252(TextOf(object, "alpha"));
  } else if (call.Kind == "fms_status") {
    if (const auto s = object.find("status"); s != object.end() && s->is_object()) {
      if (const auto n = s->find("number"); n != s->end() && n->is_number_integer()) {
        call.Function = n->get<int>();
      }
    }
  } else if (call.Kind == "fms_text") {
    call.Text = Utf8ToCp1252(TextOf(object, "text"));
  }
  if (const auto heard = object.find("heard_by"); heard != object.end() && heard->is_array()) {
    for (const auto& label : *heard) {
      if (label.is_string()) call.HeardBy.push_back(Utf8ToCp1252(label.get<std::string>()));
    }
  }
  if (const auto codes = object.find("addresses"); codes != object.end() && codes->is_array()) {
    for (std::size_t i = 1; i < codes->size(); ++i) {
      if ((*codes)[i].is_string()) call.GroupedCodes.push_back((*codes)[i].get<std::string>());
    }
  }
  nlohmann::json decoded = object;
  for (const char* member : kMonitorMembers) decoded.erase(member);
  call.EventJson = decoded.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return call;
}

MqttInput::MqttInput(InputConfig config, std::string clientId, std::string ownIdTag,
                     const EpochClock& clock)
    : config_(std::move(config)),
      clientId_(std::move(clientId)),
      ownIdTag_(std::move(ownIdTag)),
      clock_(clock) {}

MqttInput::~MqttInput() { Stop(); }

void MqttInput::Start() {
  thread_ = std::thread([this] { Run(); });
}

void MqttInput::Stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<MonitorCall> MqttInput::TakeCalls() {
  const std::lock_guard lock(mutex_);
  return std::exchange(calls_, {});
}

void MqttInput::Receive(const std::string& topic, const std::string& payload) {
  std::optional<MonitorCall> call = CallFromDeliveredJson(payload);
  // Statuses, foreign messages, and what this instance published itself.
  if (!call || (!ownIdTag_.empty() && call->Id.find("-" + ownIdTag_ + "-") != std::string::npos)) {
    ++ignored_;
    return;
  }
  (void)topic;
  call->At = clock_.Now();
  call->Id.clear();
  const std::lock_guard lock(mutex_);
  calls_.push_back(std::move(*call));
}

void MqttInput::Run() {
  const std::optional<BrokerUrl> broker = ParseBrokerUrl(config_.Url);
  if (!broker) return;
  MqttClient client(
      MqttClient::Settings{*broker,
                           clientId_ + "-in-" + config_.Label,
                           config_.Username,
                           config_.Password,
                           config_.CaFile.string(),
                           "",
                           {config_.Topic},
                           "input " + config_.Label},
      [this](const std::string& topic, const std::string& payload) { Receive(topic, payload); });
  while (!stopping_) {
    client.Loop(0.05);
    connected_ = client.Connected();
  }
  client.Disconnect();
}

}  // namespace tonlark::monitor
