#include <CLI/CLI.hpp>
#include <csignal>
#include <memory>
#include <string>

#include "apps/tonlark-cli/commands.h"
#include "apps/tonlark-cli/terminal_text.h"
#include "monitor/config.h"
#include "monitor/service.h"

namespace tonlark::cli {
namespace {

struct MonitorOptions {
  std::string config;
  bool check = false;
};

monitor::ServiceSignals serviceSignals;

extern "C" void OnStopSignal(int) { serviceSignals.Stop = 1; }
extern "C" void OnReloadSignal(int) { serviceSignals.Reload = 1; }
extern "C" void OnHealthSignal(int) { serviceSignals.Health = 1; }

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

int RunMonitor(const MonitorOptions& options) {
  auto loaded = monitor::LoadConfig(options.config);
  if (const auto* error = std::get_if<monitor::ConfigError>(&loaded)) {
    ReportLine(options.config + ": " + (error->Key.empty() ? "" : error->Key + ": ") +
               error->Reason);
    return 2;
  }
  if (options.check) return 0;
  // A receiver of the output that went away must not end the service.
  std::signal(SIGPIPE, SIG_IGN);
  Handle(SIGINT, OnStopSignal);
  Handle(SIGTERM, OnStopSignal);
  Handle(SIGHUP, OnReloadSignal);
  Handle(SIGUSR1, OnHealthSignal);
  const monitor::SystemEpochClock clock;
  monitor::MonitorService service(std::move(std::get<monitor::MonitorConfig>(loaded)), clock);
  if (const std::string reason = service.Start(); !reason.empty()) {
    ReportLine(options.config + ": " + reason);
    return 2;
  }
  return service.Run(serviceSignals);
}

}  // namespace

void AddMonitorCommand(CLI::App& app) {
  auto options = std::make_shared<MonitorOptions>();
  CLI::App* command = app.add_subcommand(
      "monitor",
      "Run as an alerting receiver: decode the configured inputs, name, filter and "
      "deduplicate the calls and deliver them to the configured outputs");
  command->add_option("--config", options->config, "The monitor's configuration (TOML)")
      ->required();
  command->add_flag("--check", options->check,
                    "Only check the configuration: status 0 when it is good, else 2 and the "
                    "key at fault");
  command->callback([options] { CommandExitCode() = RunMonitor(*options); });
}

}  // namespace tonlark::cli
