#include "apps/tonlark-cli/pocsag_call.h"

#include <vector>

#include "base/convert.h"
#include "base/cp1252.h"

namespace tonlark::cli {

std::optional<encoders::PocsagCall> ParseCall(const std::string& callText, std::string& error) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (fields.size() < 3) {
    const std::size_t colon = callText.find(':', start);
    if (colon == std::string::npos) break;
    fields.push_back(callText.substr(start, colon - start));
    start = colon + 1;
  }
  const bool hasTextField = fields.size() == 3;
  fields.push_back(callText.substr(start));
  if (fields.size() < 3) {
    error = "--call \"" + callText + "\" is not ADDRESS:MODE:FUNCTION[:TEXT]";
    return std::nullopt;
  }
  encoders::PocsagCall call;
  const std::optional<std::int32_t> address = StrToInt(fields[0]);
  if (!address) {
    error = "address \"" + fields[0] + "\" is not a number";
    return std::nullopt;
  }
  call.Address = *address;
  if (fields[1] == "alpha") {
    call.Mode = encoders::PocsagCallMode::kAlpha;
  } else if (fields[1] == "numeric") {
    call.Mode = encoders::PocsagCallMode::kNumeric;
  } else if (fields[1] == "tone") {
    call.Mode = encoders::PocsagCallMode::kTone;
  } else {
    error = "mode \"" + fields[1] + "\" is not alpha, numeric or tone";
    return std::nullopt;
  }
  const std::optional<std::int32_t> function = StrToInt(fields[2]);
  if (!function) {
    error = "function \"" + fields[2] + "\" is not a number";
    return std::nullopt;
  }
  call.Function = *function;
  if (hasTextField) {
    if (call.Mode == encoders::PocsagCallMode::kTone && !fields[3].empty()) {
      error = "the tone-only call to " + fields[0] + " cannot carry a text";
      return std::nullopt;
    }
    call.Text = Utf8ToCp1252(fields[3]);
  }
  return call;
}

}  // namespace tonlark::cli
