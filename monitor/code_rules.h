#pragma once

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace tonlark::monitor {

struct MonitorCall;

// One entry of an allow or deny list: a single code, a range of codes (FROM-TO), either
// with a function digit (CODE:F, FROM-TO:F), any code with a function digit (function:F),
// or a regular expression on the text (re:PATTERN). Codes compare as numbers when both are
// decimal, otherwise as text of equal length (FMS codes are hexadecimal).
struct CodeRule {
  std::string From;
  std::string To;  // == From for a single code; empty with a function or text rule
  std::optional<int> Function;
  std::optional<std::regex> Text;

  bool Matches(const MonitorCall& call) const;
};

// Parses one entry; returns the reason it is refused in `error` and nullopt then.
std::optional<CodeRule> ParseCodeRule(const std::string& entry, std::string& error);

// Whether any rule of the list matches.
bool AnyMatches(const std::vector<CodeRule>& rules, const MonitorCall& call);

}  // namespace tonlark::monitor
