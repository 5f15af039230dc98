#pragma once

#include <optional>
#include <string>

namespace tonlark::monitor {

// mqtt://[user[:password]@]host[:port] or mqtts://… (TLS; port 8883 unless given).
struct BrokerUrl {
  bool Tls = false;
  std::string Host;
  int Port = 1883;
  std::string Username;
  std::string Password;
};

std::optional<BrokerUrl> ParseBrokerUrl(const std::string& url);

// A topic from a template: {label}, {format}, {kind}, {code} and {client} are replaced;
// characters a topic level may not hold (+ # / and controls) in the values become '_'.
std::string ExpandTopic(const std::string& pattern, const std::string& label,
                        const std::string& format, const std::string& kind, const std::string& code,
                        const std::string& client);

}  // namespace tonlark::monitor
