#include "monitor/code_rules.h"

#include <algorithm>
#include <cctype>

#include "monitor/call.h"

namespace tonlark::monitor {
namespace {

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValidCode(const std::string& text) {
  return !text.empty() && text.size() <= 16 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// -1, 0, 1 as a is below, equal to or above b: decimal codes by value, others as text.
int CompareCodes(const std::string& a, const std::string& b) {
  if (AllDigits(a) && AllDigits(b)) {
    const std::string::size_type za = std::min(a.find_first_not_of('0'), a.size() - 1);
    const std::string::size_type zb = std::min(b.find_first_not_of('0'), b.size() - 1);
    const std::string sa = a.substr(za), sb = b.substr(zb);
    if (sa.size() != sb.size()) return sa.size() < sb.size() ? -1 : 1;
    return sa.compare(sb) < 0 ? -1 : (sa == sb ? 0 : 1);
  }
  const int order = a.compare(b);
  return order < 0 ? -1 : (order == 0 ? 0 : 1);
}

std::optional<int> ParseFunction(const std::string& text) {
  if (text.size() != 1 || !AllDigits(text)) return std::nullopt;
  return text[0] - '0';
}

}  // namespace

bool CodeRule::Matches(const MonitorCall& call) const {
  if (Text) return std::regex_search(call.Text, *Text);
  if (Function && call.Function != Function) return false;
  if (From.empty()) return true;
  return CompareCodes(call.Code, From) >= 0 && CompareCodes(call.Code, To) <= 0;
}

std::optional<CodeRule> ParseCodeRule(const std::string& entry, std::string& error) {
  CodeRule rule;
  if (entry.rfind("re:", 0) == 0) {
    try {
      rule.Text = std::regex(entry.substr(3), std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
      error = std::string("not a regular expression (") + e.what() + ")";
      return std::nullopt;
    }
    return rule;
  }
  std::string codes = entry;
  if (const auto colon = entry.find(':'); colon != std::string::npos) {
    rule.Function = ParseFunction(entry.substr(colon + 1));
    if (!rule.Function) {
      error = "the function after ':' must be one digit";
      return std::nullopt;
    }
    codes = entry.substr(0, colon);
    if (codes == "function") return rule;
  }
  std::transform(codes.begin(), codes.end(), codes.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const auto dash = codes.find('-');
  rule.From = codes.substr(0, dash);
  rule.To = dash == std::string::npos ? rule.From : codes.substr(dash + 1);
  if (!ValidCode(rule.From) || !ValidCode(rule.To)) {
    error = "not a code, a range FROM-TO, function:F, CODE:F or re:PATTERN";
    return std::nullopt;
  }
  if (CompareCodes(rule.From, rule.To) > 0) {
    error = "the range ends before it begins";
    return std::nullopt;
  }
  return rule;
}

bool AnyMatches(const std::vector<CodeRule>& rules, const MonitorCall& call) {
  return std::any_of(rules.begin(), rules.end(),
                     [&](const CodeRule& rule) { return rule.Matches(call); });
}

}  // namespace tonlark::monitor
