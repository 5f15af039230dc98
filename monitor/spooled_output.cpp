#include "monitor/spooled_output.h"

#include <fmt/core.h>

#include <chrono>

#include "base/cp1252.h"
#include "monitor/log.h"

namespace tonlark::monitor {

SpooledOutput::SpooledOutput(OutputConfig config, std::filesystem::path spoolPath)
    : Output(std::move(config)), spoolPath_(std::move(spoolPath)) {}

SpooledOutput::~SpooledOutput() { Finish(0); }

std::string SpooledOutput::Start() {
  if (std::string error = writer_.Open(spoolPath_); !error.empty()) {
    return fmt::format("spool {}: {}", spoolPath_.string(), error);
  }
  depth_ = writer_.Depth(Config().Name);
  if (depth_ > 0) {
    LogLine(fmt::format("output {}: {} calls wait in the spool from before", Config().Name,
                        depth_.load()));
  }
  sender_ = std::thread([this] { Run(); });
  return "";
}

void SpooledOutput::Deliver(const MonitorCall& call, const std::string& json) {
  if (!writer_.Push(Config().Name, TargetOf(call), json)) {
    LogLine(fmt::format("output {}: cannot spool call {}: {}", Config().Name, call.Id,
                        writer_.Error()));
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    ++depth_;
  }
  wake_.notify_all();
}

std::int64_t SpooledOutput::Backlog() { return depth_.load(); }

void SpooledOutput::Wait(double seconds) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_.load(); });
}

void SpooledOutput::Finish(double graceSeconds) {
  if (!sender_.joinable()) return;
  draining_ = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
  while (depth_ > 0 && std::chrono::steady_clock::now() < until) {
    wake_.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  sender_.join();
  if (depth_ > 0) {
    LogLine(fmt::format("output {}: {} calls stay in the spool for the next start", Config().Name,
                        depth_.load()));
  }
}

void SpooledOutput::Run() {
  Spool reader;
  if (std::string error = reader.Open(spoolPath_); !error.empty()) {
    LogLine(fmt::format("output {}: spool {}: {}", Config().Name, spoolPath_.string(), error));
    return;
  }
  double backoff = 0.5;
  while (!stopping_) {
    const std::optional<Spool::Item> item = reader.Oldest(Config().Name);
    if (!item) {
      Idle(0.05);
      // Counted under the lock that Deliver takes, so that a call spooled meanwhile wakes us.
      std::unique_lock lock(mutex_);
      depth_ = reader.Depth(Config().Name);
      if (!draining_) {
        wake_.wait_for(lock, std::chrono::seconds(1),
                       [this] { return stopping_.load() || depth_.load() > 0; });
      }
      continue;
    }
    if (Send(*item) == Sent::kDone) {
      reader.Remove(item->Sequence);
      depth_ = reader.Depth(Config().Name);
      backoff = 0.5;
      continue;
    }
    // The receiver is away: wait, longer each time, but keep the connection's work going.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(backoff);
    while (!stopping_ && std::chrono::steady_clock::now() < until && !ReadyAgain()) Idle(0.05);
    backoff = std::min(backoff * 2, 30.0);
  }
}

}  // namespace tonlark::monitor
