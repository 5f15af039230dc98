/*
 * Decides from configured lists whether a call goes on, for the filter and for a single output,
 * keeping no state between calls.
 */
#include "monitor/filters.h"

#include <algorithm>

#include "base/cp1252.h"

namespace tonlark::monitor {
namespace {

// Five-tone calls of every set share the zvei lists.
std::string ListFormat(const MonitorCall& call) {
  return call.Format == "ccir" ? "zvei" : call.Format;
}

}  // namespace

bool CallFilter::Passes(const MonitorCall& call) const {
  // A "ccir" call is looked up under "zvei"; OutputTakes compares the unmapped format instead.
  const std::string format = ListFormat(call);
  if (const auto deny = config_.Deny.find(format);
      deny != config_.Deny.end() && AnyMatches(deny->second, call)) {
    return false;
  }
  const auto allow = config_.Allow.find(format);
  // A format with no entry passes just like one with an empty list.
  return allow == config_.Allow.end() || allow->second.empty() || AnyMatches(allow->second, call);
}

bool OutputTakes(const OutputConfig& output, const MonitorCall& call) {
  auto contains = [](const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  if (!output.Formats.empty() && !contains(output.Formats, call.Format)) return false;
  // Call names are held in CP1252, so they are converted before the comparison.
  return output.Names.empty() || contains(output.Names, Cp1252ToUtf8(call.Name));
}

}  // namespace tonlark::monitor
