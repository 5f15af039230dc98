#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tonlark::cli {

// One input of `decode --input INPUT`: a file, "-" (raw samples on stdin), "device:N" or
// "device:NAME", optionally followed by "@left", "@right" or "@both" (a stereo input decoded
// as two receivers) and "=LABEL".
struct DecodeInput {
  enum class Kind { kFile, kStdin, kDevice };
  enum class Channels { kRight, kLeft, kBoth };

  Kind Source = Kind::kFile;
  std::string Path;                  // the file
  std::optional<int> DeviceNumber;   // device:N
  std::string DeviceName;            // device:NAME
  Channels Channel = Channels::kRight;
  std::string Label;                 // as given, or what the input is called

  // The label of the receiver on `channel` (NAME/left and NAME/right for both channels).
  std::string ReceiverLabel(Channels channel) const;
};

// Reads one --input text; false with `error` saying why for an empty file name, an empty label or an
// unknown channel.
bool ParseDecodeInput(std::string_view text, DecodeInput& entry, std::string& error);

}  // namespace tonlark::cli
