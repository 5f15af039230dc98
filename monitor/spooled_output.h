#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "monitor/output.h"
#include "monitor/spool.h"

namespace tonlark::monitor {

// An output whose calls first go into the on-disk spool; a thread of its own sends them in
// order and removes each only once its receiver has taken it, retrying with growing waits.
class SpooledOutput : public Output {
 public:
  ~SpooledOutput() override;
  std::string Start() override;
  void Deliver(const MonitorCall& call, const std::string& json) override;
  void Finish(double graceSeconds) override;
  std::int64_t Backlog() override;

 protected:
  SpooledOutput(OutputConfig config, std::filesystem::path spoolPath);

  enum class Sent { kDone, kRetry };
  // Sender thread: delivers one item; kRetry leaves it at the head of the spool.
  virtual Sent Send(const Spool::Item& item) = 0;
  // Sender thread: called between items and while waiting (a connection's work goes on
  // there); the default only waits.
  virtual void Idle(double seconds) { Wait(seconds); }
  // Sender thread: whether the receiver is back, so that the wait before the next try can end
  // early.
  virtual bool ReadyAgain() { return false; }
  // The MQTT topic of a call, empty for outputs without one.
  virtual std::string TargetOf(const MonitorCall& /*call*/) { return ""; }
  // Sleeps up to `seconds`, less when stopping or woken.
  void Wait(double seconds);
  bool Stopping() const { return stopping_.load(); }

 private:
  void Run();

  std::filesystem::path spoolPath_;
  Spool writer_;  // the monitor thread's connection
  std::thread sender_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> draining_{false};
  std::atomic<std::int64_t> depth_{0};
};

}  // namespace tonlark::monitor
