#include "monitor/dedup.h"

#include <algorithm>

namespace tonlark::monitor {
namespace {

// The span in which one express alarm reaches all of its addresses.
constexpr double kGroupSeconds = 1.0;

void AddLabel(MonitorCall& call, const std::string& label) {
  if (std::find(call.HeardBy.begin(), call.HeardBy.end(), label) == call.HeardBy.end()) {
    call.HeardBy.push_back(label);
  }
}

}  // namespace

std::string Deduplicator::KeyOf(const MonitorCall& call, const std::string& code) const {
  std::string key = call.Kind + '\x1f' + code + '\x1f' +
                    (call.Function ? std::to_string(*call.Function) : std::string("-"));
  if (config_.CompareText) key += '\x1f' + call.Text;
  return key;
}

double Deduplicator::HoldSeconds() const {
  double hold = config_.MergeLabels ? config_.MergeWindow : 0.0;
  if (config_.GroupAddresses) hold = std::max(hold, kGroupSeconds);
  return hold;
}

void Deduplicator::Forget(double now) {
  for (auto it = recent_.begin(); it != recent_.end();) {
    it = now - it->second > config_.Seconds ? recent_.erase(it) : std::next(it);
  }
}

void Deduplicator::Offer(MonitorCall call) {
  if (call.HeardBy.empty()) call.HeardBy.push_back(call.Label);
  const std::string key = KeyOf(call, call.Code);
  if (const auto seen = recent_.find(key);
      seen != recent_.end() && call.At - seen->second <= config_.Seconds) {
    ++duplicates_;
    return;
  }
  for (Waiting& waiting : waiting_) {
    MonitorCall& held = waiting.Call;
    const bool sameCode = KeyOf(held, held.Code) == key ||
                          std::any_of(held.GroupedCodes.begin(), held.GroupedCodes.end(),
                                      [&](const std::string& c) { return KeyOf(held, c) == key; });
    if (sameCode && call.At - held.At <= config_.Seconds) {
      ++duplicates_;
      if (config_.MergeLabels) {
        for (const std::string& label : call.HeardBy) AddLabel(held, label);
      }
      return;
    }
  }
  if (config_.GroupAddresses && call.Kind == "pocsag_call" && !call.Text.empty()) {
    for (Waiting& waiting : waiting_) {
      MonitorCall& held = waiting.Call;
      if (held.Kind == call.Kind && held.Text == call.Text && held.Function == call.Function &&
          call.At - held.At <= kGroupSeconds) {
        held.GroupedCodes.push_back(call.Code);
        if (config_.MergeLabels) AddLabel(held, call.Label);
        ++grouped_;
        return;
      }
    }
  }
  const double releaseAt = call.At + HoldSeconds();
  waiting_.push_back({std::move(call), releaseAt});
}

std::vector<MonitorCall> Deduplicator::Release(double now) {
  std::vector<MonitorCall> ready;
  while (!waiting_.empty() && waiting_.front().ReleaseAt <= now) {
    MonitorCall& call = waiting_.front().Call;
    recent_[KeyOf(call, call.Code)] = call.At;
    for (const std::string& code : call.GroupedCodes) recent_[KeyOf(call, code)] = call.At;
    ready.push_back(std::move(call));
    waiting_.pop_front();
  }
  Forget(now);
  return ready;
}

std::vector<MonitorCall> Deduplicator::ReleaseAll() {
  double last = 0.0;
  for (const Waiting& waiting : waiting_) last = std::max(last, waiting.ReleaseAt);
  return Release(last);
}

}  // namespace tonlark::monitor
