#include <fmt/core.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "apps/tonlark-cli/commands.h"
#include "apps/tonlark-cli/terminal_text.h"
#include "monitor/config.h"
#include "monitor/history.h"
#include "monitor/time_source.h"

namespace tonlark::cli {
namespace {

struct HistoryOptions {
  std::string database;
  std::string config;
  std::string since;
  std::string until;
  std::string code;
  std::string label;
  std::string format;
  int limit = 1000;
  bool json = false;
};

// "30m", "2h", "7d" back from now, or a local "YYYY-MM-DD[ HH:MM[:SS]]" (also with a T).
std::optional<double> ParseMoment(const std::string& text, double now) {
  if (text.empty()) return std::nullopt;
  const char unit = text.back();
  const std::string number = text.substr(0, text.size() - 1);
  if ((unit == 's' || unit == 'm' || unit == 'h' || unit == 'd') && !number.empty() &&
      number.find_first_not_of("0123456789") == std::string::npos) {
    const double factor = unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : 86400;
    return now - std::stod(number) * factor;
  }
  std::tm tm{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = ' ';
  const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &year, &month, &day,
                                 &separator, &hour, &minute, &second);
  if (fields != 3 && fields < 6) return std::nullopt;
  if (fields > 3 && separator != ' ' && separator != 'T') return std::nullopt;
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  const std::time_t at = std::mktime(&tm);
  if (at == static_cast<std::time_t>(-1) || month < 1 || month > 12 || day < 1 || day > 31) {
    return std::nullopt;
  }
  return static_cast<double>(at);
}

// The database an sqlite output of the configuration writes.
std::string DatabaseOf(const std::string& configFile, std::string& error) {
  auto loaded = monitor::LoadConfig(configFile);
  if (const auto* refused = std::get_if<monitor::ConfigError>(&loaded)) {
    error = configFile + ": " + (refused->Key.empty() ? "" : refused->Key + ": ") + refused->Reason;
    return "";
  }
  for (const auto& output : std::get<monitor::MonitorConfig>(loaded).Outputs) {
    if (output.Kind == monitor::OutputKind::kSqlite) return output.Path.string();
  }
  error = configFile + ": no sqlite output";
  return "";
}

int RunHistory(const HistoryOptions& options) {
  std::string error;
  const std::string database =
      !options.database.empty() ? options.database : DatabaseOf(options.config, error);
  if (database.empty()) {
    ReportLine(error);
    return 2;
  }
  const double now = monitor::SystemEpochClock().Now();
  monitor::HistoryQuery query;
  query.Since = ParseMoment(options.since, now);
  query.Until = ParseMoment(options.until, now);
  if ((!options.since.empty() && !query.Since) || (!options.until.empty() && !query.Until)) {
    ReportLine("--since/--until: give 30m, 2h, 7d or YYYY-MM-DD[ HH:MM[:SS]]");
    return 2;
  }
  query.Code = options.code;
  query.Label = options.label;
  query.Format = options.format;
  query.Limit = options.limit;
  monitor::HistoryStore store;
  if (std::string reason = store.Open(database, false); !reason.empty()) {
    ReportLine(database + ": " + reason);
    return 2;
  }
  const auto rows = store.Query(query, error);
  if (!error.empty()) {
    ReportLine(database + ": " + error);
    return 2;
  }
  for (const monitor::HistoryRow& row : rows) {
    if (options.json) {
      std::fputs((row.Json + "\n").c_str(), stdout);
      continue;
    }
    const CivilTime t = monitor::LocalTimeAt(row.At);
    std::string line =
        fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d} {} {} {}", t.Year, t.Month, t.Day,
                    t.Hour, t.Minute, t.Second, row.HeardBy, row.Format, row.Code);
    if (row.Function) line += fmt::format(":{}", *row.Function);
    if (!row.Name.empty()) line += " [" + row.Name + "]";
    if (!row.Text.empty()) line += " " + row.Text;
    std::fputs((TerminalText(line) + "\n").c_str(), stdout);
  }
  return 0;
}

}  // namespace

void AddHistoryCommand(CLI::App& app) {
  auto options = std::make_shared<HistoryOptions>();
  CLI::App* command =
      app.add_subcommand("history", "List the calls a monitor stored in its history database");
  auto* database = command->add_option("--db", options->database, "The history database");
  auto* config =
      command->add_option("--config", options->config,
                          "The monitor's configuration: the database of its sqlite output");
  database->excludes(config);
  command->add_option("--since", options->since,
                      "Calls from then on: 30m, 2h, 7d back, or YYYY-MM-DD[ HH:MM[:SS]]");
  command->add_option("--until", options->until, "Calls up to then (same forms)");
  command->add_option("--code", options->code, "Only this code (POCSAG address, FMS code, ...)");
  command->add_option("--label", options->label, "Only calls this input heard");
  command->add_option("--format", options->format, "Only this format")
      ->check(CLI::IsMember({"pocsag", "fms", "zvei", "ccir"}));
  command->add_option("--limit", options->limit, "At most this many, the newest")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  command->add_flag("--json", options->json, "One JSON object per line, as delivered");
  command->callback([options] {
    if (options->database.empty() && options->config.empty()) {
      ReportLine("history: give --db FILE or --config FILE");
      CommandExitCode() = 2;
      return;
    }
    CommandExitCode() = RunHistory(*options);
  });
}

}  // namespace tonlark::cli
