#include "apps/tonlark-cli/decode_input.h"

#include <filesystem>

namespace tonlark::cli {

std::string DecodeInput::ReceiverLabel(Channels channel) const {
  if (Channel != Channels::kBoth) return Label;
  return Label + (channel == Channels::kLeft ? "/left" : "/right");
}

bool ParseDecodeInput(std::string_view text, DecodeInput& entry, std::string& error) {
  entry = DecodeInput{};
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
      entry.Channel = DecodeInput::Channels::kLeft;
    } else if (channel == "right") {
      entry.Channel = DecodeInput::Channels::kRight;
    } else if (channel == "both") {
      entry.Channel = DecodeInput::Channels::kBoth;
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
    entry.Source = DecodeInput::Kind::kStdin;
    entry.Label = "stdin";
  } else if (rest.substr(0, kDevice.size()) == kDevice && rest.size() > kDevice.size()) {
    entry.Source = DecodeInput::Kind::kDevice;
    const std::string device(rest.substr(kDevice.size()));
    if (device.find_first_not_of("0123456789") == std::string::npos && device.size() < 9) {
      entry.DeviceNumber = std::stoi(device);
    } else {
      entry.DeviceName = device;
    }
    entry.Label = std::string(rest);
  } else {
    entry.Path = std::string(rest);
    entry.Label = std::filesystem::path(entry.Path).filename().string();
  }
  if (label) entry.Label = *label;
  return true;
}

}  // namespace tonlark::cli
