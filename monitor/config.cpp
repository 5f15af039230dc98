#include "monitor/config.h"

#include "monitor/broker_url.h"

#include <fmt/core.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <fstream>
#include <set>
#include <sstream>

namespace tonlark::monitor {
namespace {

namespace fs = std::filesystem;

struct Refusal {
  ConfigError Error;
};

[[noreturn]] void Refuse(const std::string& key, const std::string& reason) {
  throw Refusal{{key, reason}};
}

// One table of the file: its members are read by name, and whatever was not read is an
// unknown key.
class TableReader {
 public:
  TableReader(const toml::table& table, std::string path) : table_(table), path_(std::move(path)) {}

  std::string KeyPath(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }

  const toml::node* Find(std::string_view key) {
    known_.insert(std::string(key));
    return table_.get(key);
  }
  bool Has(std::string_view key) { return Find(key) != nullptr; }

  std::optional<std::string> String(std::string_view key) {
    const toml::node* node = Find(key);
    if (node == nullptr) return std::nullopt;
    if (!node->is_string()) Refuse(KeyPath(key), "must be a text in quotes");
    return node->as_string()->get();
  }
  std::optional<std::int64_t> Integer(std::string_view key, std::int64_t min, std::int64_t max) {
    const toml::node* node = Find(key);
    if (node == nullptr) return std::nullopt;
    if (!node->is_integer()) Refuse(KeyPath(key), "must be a whole number");
    const std::int64_t value = node->as_integer()->get();
    if (value < min || value > max) {
      Refuse(KeyPath(key), fmt::format("{} is outside {} to {}", value, min, max));
    }
    return value;
  }
  std::optional<double> Seconds(std::string_view key, double min, double max) {
    const toml::node* node = Find(key);
    if (node == nullptr) return std::nullopt;
    double value = 0;
    if (node->is_integer()) {
      value = static_cast<double>(node->as_integer()->get());
    } else if (node->is_floating_point()) {
      value = node->as_floating_point()->get();
    } else {
      Refuse(KeyPath(key), "must be a number of seconds");
    }
    if (!(value >= min && value <= max)) {
      Refuse(KeyPath(key), fmt::format("{} is outside {} to {} seconds", value, min, max));
    }
    return value;
  }
  std::optional<bool> Bool(std::string_view key) {
    const toml::node* node = Find(key);
    if (node == nullptr) return std::nullopt;
    if (!node->is_boolean()) Refuse(KeyPath(key), "must be true or false");
    return node->as_boolean()->get();
  }
  std::optional<std::vector<std::string>> Strings(std::string_view key) {
    const toml::node* node = Find(key);
    if (node == nullptr) return std::nullopt;
    if (!node->is_array()) Refuse(KeyPath(key), "must be a list of texts in quotes");
    std::vector<std::string> values;
    for (const toml::node& item : *node->as_array()) {
      if (!item.is_string()) Refuse(KeyPath(key), "must be a list of texts in quotes");
      values.push_back(item.as_string()->get());
    }
    return values;
  }

  // Refuses the first member that no one asked for.
  void RefuseUnknown() const {
    for (const auto& [key, node] : table_) {
      if (known_.count(std::string(key.str())) == 0) Refuse(KeyPath(key.str()), "unknown key");
    }
  }

 private:
  const toml::table& table_;
  std::string path_;
  std::set<std::string> known_;
};

fs::path Resolved(const fs::path& folder, const std::string& path) {
  const fs::path p(path);
  return p.is_absolute() ? p : folder / p;
}

// What the values are checked against: the configuration's folder, and whether the files
// and programs it names must exist (not when only the text is being checked).
struct Surroundings {
  fs::path Folder;
  bool CheckFiles = true;
};

void RequireReadableFile(const std::string& key, const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) Refuse(key, fmt::format("no file {}", path.string()));
  if (::access(path.c_str(), R_OK) != 0) Refuse(key, fmt::format("cannot read {}", path.string()));
}

// A program given by path, or by name on PATH, that can be run.
void RequireProgram(const std::string& key, const std::string& program) {
  if (program.empty()) Refuse(key, "the program is empty");
  if (program.find('/') != std::string::npos) {
    if (::access(program.c_str(), X_OK) != 0) Refuse(key, fmt::format("cannot run {}", program));
    return;
  }
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0) return;
  }
  Refuse(key, fmt::format("no program {} on the PATH", program));
}

void ReadFormats(TableReader& reader, InputConfig& input) {
  const auto formats = reader.Strings("formats");
  if (!formats) return;
  if (formats->empty()) Refuse(reader.KeyPath("formats"), "names no format");
  input.Pocsag = input.Fms = false;
  input.ToneTables.clear();
  for (const std::string& name : *formats) {
    if (name == "pocsag") {
      input.Pocsag = true;
    } else if (name == "fms") {
      input.Fms = true;
    } else if (name == "zvei" || name == "zvei-wide" || name == "zvei-narrow" || name == "ccir") {
      const int table = name == "zvei"          ? 0
                        : name == "zvei-wide"   ? 1
                        : name == "zvei-narrow" ? 2
                                                : 3;
      if (std::find(input.ToneTables.begin(), input.ToneTables.end(), table) ==
          input.ToneTables.end()) {
        input.ToneTables.push_back(table);
      }
    } else {
      Refuse(reader.KeyPath("formats"),
             fmt::format("\"{}\" is not pocsag, fms, zvei, zvei-wide, zvei-narrow or ccir", name));
    }
  }
}

// The login to a broker or web server: a user, a password given or read from a file (which
// keeps it out of a configuration that others may read), and the authority for TLS.
void ReadBrokerLogin(TableReader& reader, const Surroundings& around, std::string& username,
                     std::string& password, fs::path& caFile) {
  if (const auto user = reader.String("username")) username = *user;
  if (const auto given = reader.String("password")) password = *given;
  if (const auto file = reader.String("password_file")) {
    if (reader.Has("password")) {
      Refuse(reader.KeyPath("password_file"), "give password or password_file, not both");
    }
    const fs::path passwordFile = Resolved(around.Folder, *file);
    if (around.CheckFiles) {
      RequireReadableFile(reader.KeyPath("password_file"), passwordFile);
      std::ifstream in(passwordFile);
      std::getline(in, password);
    }
  }
  if (const auto ca = reader.String("ca_file")) {
    caFile = Resolved(around.Folder, *ca);
    if (around.CheckFiles) RequireReadableFile(reader.KeyPath("ca_file"), caFile);
  }
}

InputConfig ReadInput(const toml::table& table, const std::string& path,
                      const Surroundings& around) {
  const fs::path& folder = around.Folder;
  TableReader reader(table, path);
  InputConfig input;
  const auto label = reader.String("label");
  if (!label || label->empty()) Refuse(reader.KeyPath("label"), "every input needs a label");
  for (const unsigned char c : *label) {
    if (c < 0x20 || c == '/' || c == '+' || c == '#' || c == 0x7F) {
      Refuse(reader.KeyPath("label"), "may not hold control characters, / + or #");
    }
  }
  input.Label = *label;

  int sources = 0;
  if (const auto file = reader.String("file")) {
    ++sources;
    input.Kind = InputKind::kFile;
    input.File = Resolved(folder, *file);
    if (around.CheckFiles) RequireReadableFile(reader.KeyPath("file"), input.File);
  }
  if (const toml::node* device = reader.Find("device")) {
    ++sources;
    input.Kind = InputKind::kDevice;
    if (device->is_integer() && device->as_integer()->get() >= 0) {
      input.Device = std::to_string(device->as_integer()->get());
    } else if (device->is_string() && !device->as_string()->get().empty()) {
      input.Device = device->as_string()->get();
    } else {
      Refuse(reader.KeyPath("device"), "must be a device number or a name in quotes");
    }
  }
  if (const auto useStdin = reader.Bool("stdin"); useStdin && *useStdin) {
    ++sources;
    input.Kind = InputKind::kStdin;
  }
  if (const auto command = reader.Strings("command")) {
    ++sources;
    input.Kind = InputKind::kCommand;
    if (command->empty()) Refuse(reader.KeyPath("command"), "names no program");
    if (around.CheckFiles) RequireProgram(reader.KeyPath("command"), command->front());
    input.Command = *command;
  }
  if (const auto url = reader.String("url")) {
    ++sources;
    input.Kind = InputKind::kMqtt;
    if (!ParseBrokerUrl(*url)) {
      Refuse(reader.KeyPath("url"), "must be mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    }
    input.Url = *url;
  }
  if (const auto topic = reader.String("topic")) {
    if (input.Kind != InputKind::kMqtt) Refuse(reader.KeyPath("topic"), "only for an mqtt input");
    input.Topic = *topic;
  }
  if (input.Kind == InputKind::kMqtt) {
    ReadBrokerLogin(reader, around, input.Username, input.Password, input.CaFile);
  }
  if (sources != 1) {
    Refuse(path, "needs exactly one of file, device, stdin = true, command or url");
  }
  if (const auto rate = reader.Integer("rate", 1000, 1000000)) input.Rate = static_cast<int>(*rate);
  if (const auto channel = reader.String("channel")) {
    if (*channel == "left") {
      input.Channel = InputChannel::kLeft;
    } else if (*channel == "right") {
      input.Channel = InputChannel::kRight;
    } else if (*channel == "both") {
      input.Channel = InputChannel::kBoth;
    } else {
      Refuse(reader.KeyPath("channel"), fmt::format("\"{}\" is not left, right or both", *channel));
    }
    if (input.Kind == InputKind::kDevice && input.Channel != InputChannel::kRight) {
      Refuse(reader.KeyPath("channel"), "a sound device is heard on its right channel only");
    }
    if ((input.Kind == InputKind::kStdin || input.Kind == InputKind::kCommand) &&
        input.Channel == InputChannel::kBoth) {
      Refuse(reader.KeyPath("channel"), "raw audio has one channel");
    }
  }
  ReadFormats(reader, input);
  if (const auto receiver = reader.String("receiver")) {
    if (*receiver == "sensitive") {
      input.Receiver = decoder::Receiver::kSensitive;
    } else if (*receiver == "exact") {
      input.Receiver = decoder::Receiver::kExact;
    } else {
      Refuse(reader.KeyPath("receiver"),
             fmt::format("\"{}\" is not sensitive or exact", *receiver));
    }
  }
  if (const auto characteristic = reader.String("characteristic")) {
    if (*characteristic == "discriminator") {
      input.Characteristic = decoder::InputCharacteristic::kDiscriminator;
    } else if (*characteristic == "line") {
      input.Characteristic = decoder::InputCharacteristic::kLine;
    } else if (*characteristic == "auto") {
      input.Characteristic = decoder::InputCharacteristic::kAuto;
    } else {
      Refuse(reader.KeyPath("characteristic"),
             fmt::format("\"{}\" is not auto, discriminator or line", *characteristic));
    }
  }
  reader.RefuseUnknown();
  return input;
}

void ReadNames(TableReader& reader, const Surroundings& around, NamesConfig& names) {
  auto read = [&](std::string_view key, fs::path& into) {
    if (const auto file = reader.String(key)) {
      into = Resolved(around.Folder, *file);
      if (around.CheckFiles) RequireReadableFile(reader.KeyPath(key), into);
    }
  };
  read("pocsag", names.Pocsag);
  read("fms", names.Fms);
  read("zvei", names.FiveTone);
  reader.RefuseUnknown();
}

void ReadFilter(TableReader& reader, FilterConfig& filter) {
  for (const char* format : {"pocsag", "fms", "zvei"}) {
    for (const bool allow : {true, false}) {
      const std::string key = std::string(format) + (allow ? "_allow" : "_deny");
      const auto entries = reader.Strings(key);
      if (!entries) continue;
      std::vector<CodeRule> rules;
      for (const std::string& entry : *entries) {
        std::string error;
        auto rule = ParseCodeRule(entry, error);
        if (!rule) Refuse(reader.KeyPath(key), fmt::format("\"{}\": {}", entry, error));
        rules.push_back(std::move(*rule));
      }
      (allow ? filter.Allow : filter.Deny)[format] = std::move(rules);
    }
  }
  reader.RefuseUnknown();
}

void ReadDedup(TableReader& reader, DedupConfig& dedup) {
  if (const auto seconds = reader.Seconds("seconds", 0, 86400)) dedup.Seconds = *seconds;
  if (const auto compare = reader.Bool("compare_text")) dedup.CompareText = *compare;
  if (const auto merge = reader.Bool("merge_labels")) dedup.MergeLabels = *merge;
  if (const auto group = reader.Bool("group_addresses")) dedup.GroupAddresses = *group;
  if (const auto window = reader.Seconds("merge_window", 0, 10)) dedup.MergeWindow = *window;
  reader.RefuseUnknown();
}

std::optional<OutputKind> OutputKindFromName(const std::string& name) {
  for (const OutputKind kind : {OutputKind::kStdout, OutputKind::kExec, OutputKind::kSqlite,
                                OutputKind::kMqtt, OutputKind::kHttp, OutputKind::kRecord}) {
    if (OutputKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

OutputConfig ReadOutput(const toml::table& table, const std::string& path, int number,
                        const Surroundings& around, const fs::path& stateDir) {
  TableReader reader(table, path);
  OutputConfig output;
  const auto type = reader.String("type");
  if (!type) Refuse(reader.KeyPath("type"), "every output needs a type");
  const auto kind = OutputKindFromName(*type);
  if (!kind) {
    Refuse(reader.KeyPath("type"),
           fmt::format("\"{}\" is not stdout, exec, sqlite, mqtt, http or record", *type));
  }
  output.Kind = *kind;
  output.Name = reader.String("name").value_or(fmt::format("{}-{}", *type, number));
  if (const auto formats = reader.Strings("formats")) {
    for (const std::string& format : *formats) {
      if (format != "pocsag" && format != "fms" && format != "zvei" && format != "ccir") {
        Refuse(reader.KeyPath("formats"),
               fmt::format("\"{}\" is not pocsag, fms, zvei or ccir", format));
      }
    }
    output.Formats = *formats;
  } else if (output.Kind == OutputKind::kRecord) {
    output.Formats = {"zvei", "ccir"};
  }
  if (const auto names = reader.Strings("names")) output.Names = *names;

  auto requireUrl = [&](bool mqtt) {
    const auto url = reader.String("url");
    if (!url) Refuse(reader.KeyPath("url"), "this output needs a url");
    const bool ok = mqtt ? ParseBrokerUrl(*url).has_value()
                         : (url->rfind("http://", 0) == 0 || url->rfind("https://", 0) == 0);
    if (!ok) {
      Refuse(reader.KeyPath("url"),
             mqtt ? "must start with mqtt:// or mqtts://" : "must start with http:// or https://");
    }
    output.Url = *url;
  };

  switch (output.Kind) {
    case OutputKind::kStdout:
      if (const auto format = reader.String("format")) {
        if (*format != "json" && *format != "text") {
          Refuse(reader.KeyPath("format"), fmt::format("\"{}\" is not json or text", *format));
        }
        output.Format = *format;
      }
      break;
    case OutputKind::kExec: {
      const auto command = reader.Strings("command");
      if (!command || command->empty()) Refuse(reader.KeyPath("command"), "names no program");
      if (around.CheckFiles) RequireProgram(reader.KeyPath("command"), command->front());
      output.Command = *command;
      if (const auto timeout = reader.Seconds("timeout", 0.1, 3600)) output.Timeout = *timeout;
      break;
    }
    case OutputKind::kSqlite:
      output.Path = stateDir / reader.String("path").value_or("history.db");
      break;
    case OutputKind::kRecord:
      output.Path = stateDir / reader.String("path").value_or("recordings");
      if (const auto seconds = reader.Seconds("seconds", 1, 3600)) output.Seconds = *seconds;
      break;
    case OutputKind::kMqtt:
    case OutputKind::kHttp: {
      const bool mqtt = output.Kind == OutputKind::kMqtt;
      requireUrl(mqtt);
      if (mqtt) {
        if (const auto topic = reader.String("topic")) output.Topic = *topic;
      } else if (const auto timeout = reader.Seconds("timeout", 0.1, 3600)) {
        output.Timeout = *timeout;
      }
      ReadBrokerLogin(reader, around, output.Username, output.Password, output.CaFile);
      break;
    }
  }
  reader.RefuseUnknown();
  return output;
}

MonitorConfig ReadConfig(const toml::table& root, const Surroundings& around) {
  const fs::path& folder = around.Folder;
  TableReader reader(root, "");
  MonitorConfig config;
  if (const auto stateDir = reader.String("state_dir"))
    config.StateDir = Resolved(folder, *stateDir);
  if (const auto client = reader.String("client_id")) {
    if (client->empty() || client->find_first_of("/+#") != std::string::npos) {
      Refuse("client_id", "may not be empty nor hold / + or #");
    }
    config.ClientId = *client;
  } else {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    config.ClientId = std::string("tonlark-") + host;
  }
  if (const auto health = reader.Seconds("health_seconds", 1, 86400))
    config.HealthSeconds = *health;
  if (const auto grace = reader.Seconds("stop_seconds", 0, 600)) config.StopSeconds = *grace;

  const toml::node* inputs = reader.Find("input");
  if (inputs == nullptr) Refuse("input", "at least one [[input]] is needed");
  if (!inputs->is_array_of_tables()) Refuse("input", "must be written as [[input]] tables");
  std::set<std::string> labels;
  int number = 0;
  int stdinInputs = 0;
  for (const toml::node& node : *inputs->as_array()) {
    const std::string path = fmt::format("input[{}]", ++number);
    config.Inputs.push_back(ReadInput(*node.as_table(), path, around));
    if (config.Inputs.back().Kind == InputKind::kStdin && ++stdinInputs > 1) {
      Refuse(path + ".stdin", "only one input can read standard input");
    }
    if (!labels.insert(config.Inputs.back().Label).second) {
      Refuse(path + ".label", fmt::format("\"{}\" is used twice", config.Inputs.back().Label));
    }
  }
  if (const toml::node* names = reader.Find("names")) {
    if (!names->is_table()) Refuse("names", "must be a [names] table");
    TableReader namesReader(*names->as_table(), "names");
    ReadNames(namesReader, around, config.Names);
  }
  if (const toml::node* filter = reader.Find("filter")) {
    if (!filter->is_table()) Refuse("filter", "must be a [filter] table");
    TableReader filterReader(*filter->as_table(), "filter");
    ReadFilter(filterReader, config.Filter);
  }
  if (const toml::node* dedup = reader.Find("dedup")) {
    if (!dedup->is_table()) Refuse("dedup", "must be a [dedup] table");
    TableReader dedupReader(*dedup->as_table(), "dedup");
    ReadDedup(dedupReader, config.Dedup);
  }
  if (const toml::node* outputs = reader.Find("output")) {
    if (!outputs->is_array_of_tables()) Refuse("output", "must be written as [[output]] tables");
    std::set<std::string> names;
    number = 0;
    for (const toml::node& node : *outputs->as_array()) {
      const std::string path = fmt::format("output[{}]", ++number);
      config.Outputs.push_back(ReadOutput(*node.as_table(), path, number, around, config.StateDir));
      if (!names.insert(config.Outputs.back().Name).second) {
        Refuse(path + ".name", fmt::format("\"{}\" is used twice", config.Outputs.back().Name));
      }
    }
  }
  reader.RefuseUnknown();
  return config;
}

}  // namespace

std::string OutputKindName(OutputKind kind) {
  switch (kind) {
    case OutputKind::kStdout:
      return "stdout";
    case OutputKind::kExec:
      return "exec";
    case OutputKind::kSqlite:
      return "sqlite";
    case OutputKind::kMqtt:
      return "mqtt";
    case OutputKind::kHttp:
      return "http";
    case OutputKind::kRecord:
      return "record";
  }
  return "";
}

std::variant<MonitorConfig, ConfigError> ParseConfig(const std::string& text,
                                                     const fs::path& folder, bool checkFiles) {
  try {
    const toml::table root = toml::parse(text);
    return ReadConfig(root, Surroundings{folder, checkFiles});
  } catch (const toml::parse_error& error) {
    return ConfigError{"", fmt::format("line {}: {}", error.source().begin.line,
                                       std::string(error.description()))};
  } catch (const Refusal& refusal) {
    return refusal.Error;
  }
}

std::variant<MonitorConfig, ConfigError> LoadConfig(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return ConfigError{"", "cannot be read"};
  std::stringstream text;
  text << in.rdbuf();
  // Absolute, so that the paths the outputs report mean the same to every reader.
  std::error_code ignored;
  const fs::path folder =
      fs::absolute(file.has_parent_path() ? file.parent_path() : fs::path("."), ignored)
          .lexically_normal();
  return ParseConfig(text.str(), folder, true);
}

}  // namespace tonlark::monitor
