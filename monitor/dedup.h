#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "monitor/call.h"
#include "monitor/config.h"

namespace tonlark::monitor {

// Drops the copies of a call: the same call (format, code, function and, unless switched
// off, text) within the window is delivered once, whichever receiver heard it first. With
// merge_labels a new call waits for the merge window so that copies from other receivers
// join its heard_by; with group_addresses a POCSAG text sent to several addresses within a
// second becomes one call with all of them. Time is the calls' own (seconds since the
// epoch), so recordings deduplicate the same way however fast they are decoded.
class Deduplicator {
 public:
  explicit Deduplicator(DedupConfig config) : config_(config) {}

  // Takes a call heard at call.At (calls come in time order).
  void Offer(MonitorCall call);
  // The calls whose wait is over at `now`, in the order they were first heard.
  std::vector<MonitorCall> Release(double now);
  // Everything still waiting (at the end of a run).
  std::vector<MonitorCall> ReleaseAll();

  std::int64_t Duplicates() const { return duplicates_; }
  std::int64_t Grouped() const { return grouped_; }

 private:
  std::string KeyOf(const MonitorCall& call, const std::string& code) const;
  double HoldSeconds() const;
  void Forget(double now);

  struct Waiting {
    MonitorCall Call;
    double ReleaseAt = 0.0;
  };

  DedupConfig config_;
  std::deque<Waiting> waiting_;
  // Keys of calls delivered, with the time they were first heard.
  std::map<std::string, double> recent_;
  std::int64_t duplicates_ = 0;
  std::int64_t grouped_ = 0;
};

}  // namespace tonlark::monitor
