#include "apps/tonlark-cli/input_spec.h"

#include <filesystem>

namespace tonlark::cli {

std::string InputSpec::ReceiverLabel(Channels channel) const {
  if (Channel != Channels::kBoth) return Label;
  return Label + (channel == Channels::kLeft ? "/left" : "/right");
}

bool ParseInputSpec(std::string_view text, InputSpec& spec, std::string& error) {
  spec = InputSpec{};
  std::string_view rest = text;
  // The label is everything after the last '='; a file name that holds one needs a label.
  std::optional<std::string> label;
  if (const auto equals = rest.rfind('='); equals != std::string_view::npos) {
    label = std::string(rest.substr(equals + 1));
    rest = rest.substr(0, equals);
    if (label->empty()) {
      error = "the label after '=' is empty";
      return false;
    }
  }
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view channel = rest.substr(at + 1);
    if (channel == "left") {
      spec.Channel = InputSpec::Channels::kLeft;
    } else if (channel == "right") {
      spec.Channel = InputSpec::Channels::kRight;
    } else if (channel == "both") {
      spec.Channel = InputSpec::Channels::kBoth;
    } else {
      error = "unknown channel '@" + std::string(channel) + "' (left, right or both)";
      return false;
    }
    rest = rest.substr(0, at);
  }
  if (rest.empty()) {
    error = "the input name is empty";
    return false;
  }
  constexpr std::string_view kDevice = "device:";
  if (rest == "-") {
    spec.Source = InputSpec::Kind::kStdin;
    spec.Label = "stdin";
  } else if (rest.substr(0, kDevice.size()) == kDevice && rest.size() > kDevice.size()) {
    spec.Source = InputSpec::Kind::kDevice;
    const std::string device(rest.substr(kDevice.size()));
    if (device.find_first_not_of("0123456789") == std::string::npos && device.size() < 9) {
      spec.DeviceNumber = std::stoi(device);
    } else {
      spec.DeviceName = device;
    }
    spec.Label = std::string(rest);
  } else {
    spec.Path = std::string(rest);
    spec.Label = std::filesystem::path(spec.Path).filename().string();
  }
  if (label) spec.Label = *label;
  return true;
}

}  // namespace tonlark::cli
