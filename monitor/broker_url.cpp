#include "monitor/broker_url.h"

#include <charconv>

namespace tonlark::monitor {

std::optional<BrokerUrl> ParseBrokerUrl(const std::string& url) {
  BrokerUrl broker;
  std::string rest;
  if (url.rfind("mqtts://", 0) == 0) {
    broker.Tls = true;
    broker.Port = 8883;
    rest = url.substr(8);
  } else if (url.rfind("mqtt://", 0) == 0) {
    rest = url.substr(7);
  } else {
    return std::nullopt;
  }
  if (const auto slash = rest.find('/'); slash != std::string::npos) rest.resize(slash);
  if (const auto at = rest.rfind('@'); at != std::string::npos) {
    const std::string user = rest.substr(0, at);
    rest = rest.substr(at + 1);
    const auto colon = user.find(':');
    broker.Username = user.substr(0, colon);
    if (colon != std::string::npos) broker.Password = user.substr(colon + 1);
  }
  const auto colon = rest.rfind(':');
  if (colon != std::string::npos && rest.find(']') == std::string::npos) {
    const std::string port = rest.substr(colon + 1);
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
      return std::nullopt;
    }
    broker.Port = value;
    rest.resize(colon);
  }
  if (rest.empty()) return std::nullopt;
  broker.Host = rest;
  return broker;
}

std::string ExpandTopic(const std::string& pattern, const std::string& label,
                        const std::string& format, const std::string& kind, const std::string& code,
                        const std::string& client) {
  auto level = [](std::string value) {
    for (char& c : value) {
      if (c == '+' || c == '#' || c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
    }
    return value.empty() ? std::string("_") : value;
  };
  std::string topic;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      const auto close = pattern.find('}', i);
      if (close != std::string::npos) {
        const std::string name = pattern.substr(i + 1, close - i - 1);
        const std::string* value = name == "label"    ? &label
                                   : name == "format" ? &format
                                   : name == "kind"   ? &kind
                                   : name == "code"   ? &code
                                   : name == "client" ? &client
                                                      : nullptr;
        if (value != nullptr) {
          topic += level(*value);
          i = close;
          continue;
        }
      }
    }
    topic += pattern[i];
  }
  return topic;
}

}  // namespace tonlark::monitor
