#include <fmt/core.h>

#include <cstdio>

#include "base/cp1252.h"
#include "monitor/exec_output.h"
#include "monitor/history.h"
#include "monitor/log.h"
#include "monitor/network_outputs.h"
#include "monitor/output.h"
#include "monitor/time_source.h"

namespace tonlark::monitor {
namespace {

// One line per call on standard output, flushed: the JSON object, or a text line.
class StdoutOutput final : public Output {
 public:
  explicit StdoutOutput(const OutputConfig& config) : Output(config) {}

  void Deliver(const MonitorCall& call, const std::string& json) override {
    const std::string line = Config().Format == "text" ? TextLine(call) : json;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  // time, first label, format, code[:function], name in brackets, text; UTF-8 with the
  // controls of air text shown as blanks so that it cannot steer a terminal.
  static std::string TextLine(const MonitorCall& call) {
    const CivilTime t = LocalTimeAt(call.At);
    std::string code = call.Code;
    for (const std::string& other : call.GroupedCodes) code += "," + other;
    if (call.Function) code += fmt::format(":{}", *call.Function);
    std::string line = fmt::format("{:02d}:{:02d}:{:02d} {} {} {}", t.Hour, t.Minute, t.Second,
                                   call.Label, call.Format, code);
    if (!call.Name.empty()) line += " [" + call.Name + "]";
    if (!call.Text.empty()) line += " " + call.Text;
    if (call.HeardBy.size() > 1) {
      line += " (heard by";
      for (const std::string& label : call.HeardBy) line += " " + label;
      line += ")";
    }
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return Cp1252ToUtf8(line);
  }
};

class SqliteOutput final : public Output {
 public:
  explicit SqliteOutput(const OutputConfig& config) : Output(config) {}

  std::string Start() override {
    std::error_code ignored;
    std::filesystem::create_directories(Config().Path.parent_path(), ignored);
    if (std::string error = store_.Open(Config().Path, true); !error.empty()) {
      return fmt::format("history {}: {}", Config().Path.string(), error);
    }
    return "";
  }

  void Deliver(const MonitorCall& call, const std::string& json) override {
    if (std::string error = store_.Insert(call, json); !error.empty()) {
      ++failures_;
      LogLine(fmt::format("output {}: cannot store call {}: {}", Config().Name, call.Id, error));
    }
  }
  std::int64_t Failures() const override { return failures_; }

 private:
  HistoryStore store_;
  std::int64_t failures_ = 0;
};

}  // namespace

std::unique_ptr<Output> MakeOutput(const OutputConfig& config, const OutputContext& context) {
  switch (config.Kind) {
    case OutputKind::kStdout:
      return std::make_unique<StdoutOutput>(config);
    case OutputKind::kExec:
      return MakeExecOutput(config);
    case OutputKind::kSqlite:
      return std::make_unique<SqliteOutput>(config);
    case OutputKind::kMqtt:
      return MakeMqttOutput(config, context);
    case OutputKind::kHttp:
      return MakeHttpOutput(config, context);
    case OutputKind::kRecord:
      return nullptr;
  }
  return nullptr;
}

}  // namespace tonlark::monitor
