#include "monitor/service.h"

#include <fmt/core.h>
#include <systemd/sd-daemon.h>

#include <chrono>
#include <random>
#include <thread>

#include "decoder/sinks/event_json.h"
#include "monitor/log.h"

namespace tonlark::monitor {
namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CallIds::CallIds() {
  std::random_device random;
  tag_ = fmt::format("{:08x}", random());
}

std::string CallIds::Next(double at) {
  const CivilTime t = UtcTimeAt(at);
  const int millis = static_cast<int>((at - std::floor(at)) * 1000.0);
  return fmt::format("{:04d}{:02d}{:02d}T{:02d}{:02d}{:02d}{:03d}-{}-{}", t.Year, t.Month, t.Day,
                     t.Hour, t.Minute, t.Second, std::min(millis, 999), tag_, ++count_);
}

MonitorService::MonitorService(MonitorConfig config, const EpochClock& clock)
    : config_(std::move(config)),
      clock_(clock),
      filter_(config_.Filter),
      dedup_(config_.Dedup),
      inputs_(clock) {}

MonitorService::~MonitorService() {
  inputs_.Stop();
  for (auto& output : outputs_) output->Finish(0);
}

std::string MonitorService::Start() {
  if (std::string error = names_.Load(config_.Names); !error.empty()) return error;
  std::error_code error;
  std::filesystem::create_directories(config_.StateDir, error);
  if (error) return fmt::format("state_dir {}: {}", config_.StateDir.string(), error.message());
  const OutputContext context{config_.StateDir / "spool.db", config_.ClientId};
  for (const OutputConfig& config : config_.Outputs) {
    if (config.Kind == OutputKind::kRecord) {
      std::unique_ptr<RecordOutput> recorder = MakeRecordOutput(config);
      if (std::string reason = recorder->Start(); !reason.empty()) {
        return fmt::format("output {}: {}", config.Name, reason);
      }
      recorders_.push_back(recorder.get());
      outputs_.push_back(std::move(recorder));
      continue;
    }
    std::unique_ptr<Output> output = MakeOutput(config, context);
    if (!output) return fmt::format("output {}: cannot be set up", config.Name);
    if (std::string reason = output->Start(); !reason.empty()) {
      return fmt::format("output {}: {}", config.Name, reason);
    }
    outputs_.push_back(std::move(output));
  }
  BlockTap tap;
  if (!recorders_.empty()) {
    tap = [recorders = recorders_](int receiver, const platform::DecoderBlock& block) {
      for (RecordOutput* recorder : recorders) recorder->TakeBlock(receiver, block);
    };
  }
  if (std::string reason = inputs_.Open(config_.Inputs, tap); !reason.empty()) return reason;
  for (const InputConfig& input : config_.Inputs) {
    if (input.Kind != InputKind::kMqtt) continue;
    remote_.push_back(std::make_unique<MqttInput>(input, config_.ClientId, ids_.Tag(), clock_));
    remote_.back()->Start();
  }
  counts_.resize(inputs_.ReceiverCount() + remote_.size());
  return "";
}

void MonitorService::Offer(MonitorCall call, std::size_t receiver) {
  call.Name = names_.NameOf(call);
  if (!filter_.Passes(call)) {
    ++counts_[receiver].Filtered;
    return;
  }
  ++counts_[receiver].Calls;
  dedup_.Offer(std::move(call));
}

void MonitorService::Take(std::vector<HeardEvent> heard) {
  for (HeardEvent& event : heard) {
    std::optional<MonitorCall> call = CallFromEvent(event.Event);
    if (!call) continue;
    call->Receiver = event.Receiver;
    call->Label = inputs_.LabelOf(event.Receiver);
    call->At = event.At;
    Offer(std::move(*call), static_cast<std::size_t>(event.Receiver));
  }
}

void MonitorService::TakeRemote() {
  for (std::size_t r = 0; r < remote_.size(); ++r) {
    for (MonitorCall& call : remote_[r]->TakeCalls()) {
      Offer(std::move(call), static_cast<std::size_t>(inputs_.ReceiverCount()) + r);
    }
  }
}

double MonitorService::HeardUpTo() const {
  const double local = inputs_.HeardUpTo();
  return remote_.empty() ? local : std::min(local, clock_.Now());
}

void MonitorService::Deliver(std::vector<MonitorCall> calls) {
  for (MonitorCall& call : calls) {
    call.Id = ids_.Next(call.At);
    std::string json = DeliveredJson(call);
    for (auto& output : outputs_) {
      if (!OutputTakes(output->Config(), call)) continue;
      if (output->Config().Kind == OutputKind::kRecord) {
        // The outputs after it learn where the recording goes.
        const std::string path = static_cast<RecordOutput&>(*output).StartRecording(call);
        if (!path.empty()) {
          call.Recording = path;
          json = DeliveredJson(call);
        }
        continue;
      }
      output->Deliver(call, json);
    }
    ++delivered_;
  }
}

void MonitorService::ReportHealth() {
  std::int64_t backlog = 0;
  for (auto& output : outputs_) backlog += output->Backlog();
  const std::vector<ReceiverHealth> health = inputs_.Health();
  for (std::size_t r = 0; r < health.size(); ++r) {
    const ReceiverHealth& h = health[r];
    const ReceiverCounts& c = counts_[r];
    LogLine(fmt::format(
        "input {}: {}, level {:.1f} dBFS, {} blocks, {} missing, calls {}, "
        "filtered {}, restarts {}; duplicates {}, delivered {}, spool {}",
        h.Label, h.Running ? "running" : "stopped", h.LevelDbfs, h.Blocks, h.MissingBlocks, c.Calls,
        c.Filtered, h.Restarts, dedup_.Duplicates(), delivered_, backlog));
    decoder::JsonBuilder json;
    json.BeginObject().Key("label").String(h.Label).Key("running").Bool(h.Running);
    json.Key("level_dbfs").Number(h.LevelDbfs, 1).Key("blocks").Integer(h.Blocks);
    json.Key("calls").Integer(c.Calls).Key("filtered").Integer(c.Filtered);
    json.Key("missing_blocks").Integer(h.MissingBlocks);
    json.Key("restarts").Integer(h.Restarts).Key("duplicates").Integer(dedup_.Duplicates());
    json.Key("delivered").Integer(delivered_).Key("spool").Integer(backlog);
    json.Key("utc").String(IsoUtc(clock_.Now())).EndObject();
    for (auto& output : outputs_) output->PublishStatus(h.Label, json.Text());
  }
  for (std::size_t r = 0; r < remote_.size(); ++r) {
    const ReceiverCounts& c = counts_[health.size() + r];
    LogLine(fmt::format(
        "input {}: {}, calls {}, filtered {}, passed over {}; duplicates {}, "
        "delivered {}, spool {}",
        remote_[r]->Label(), remote_[r]->Connected() ? "connected" : "not connected", c.Calls,
        c.Filtered, remote_[r]->Ignored(), dedup_.Duplicates(), delivered_, backlog));
  }
}

int MonitorService::Run(ServiceSignals& signals) {
  sd_notify(0, "READY=1");
  std::uint64_t watchdogMicros = 0;
  const bool watchdog = sd_watchdog_enabled(0, &watchdogMicros) > 0;
  double nextWatchdog = 0.0;
  double nextHealth = SteadySeconds() + config_.HealthSeconds;
  while (signals.Stop == 0) {
    const bool worked = inputs_.Step();
    Take(inputs_.TakeEvents());
    TakeRemote();
    Deliver(dedup_.Release(HeardUpTo()));
    if (signals.Reload != 0) {
      signals.Reload = 0;
      const std::string error = names_.Load(config_.Names);
      LogLine(error.empty() ? fmt::format("names read again: {} names", names_.Size())
                            : fmt::format("names not read again, the old ones stay: {}", error));
    }
    const double now = SteadySeconds();
    if (signals.Health != 0 || now >= nextHealth) {
      signals.Health = 0;
      nextHealth = now + config_.HealthSeconds;
      ReportHealth();
    }
    if (watchdog && now >= nextWatchdog) {
      sd_notify(0, "WATCHDOG=1");
      nextWatchdog = now + static_cast<double>(watchdogMicros) / 2e6;
    }
    if (inputs_.Ended() && remote_.empty()) break;
    if (!worked) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  sd_notify(0, "STOPPING=1");
  inputs_.Stop();
  for (auto& remote : remote_) remote->Stop();
  Take(inputs_.TakeEvents());
  TakeRemote();
  Deliver(dedup_.ReleaseAll());
  for (auto& output : outputs_) output->Finish(config_.StopSeconds);
  return 0;
}

}  // namespace tonlark::monitor
