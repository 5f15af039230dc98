#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "decoder/session/engine.h"
#include "monitor/code_rules.h"

namespace tonlark::monitor {

enum class InputKind { kFile, kDevice, kStdin, kCommand, kMqtt };
enum class InputChannel { kLeft, kRight, kBoth };

struct InputConfig {
  std::string Label;
  InputKind Kind = InputKind::kFile;
  std::filesystem::path File;
  std::string Device;  // a number or a name, as `devices` lists them
  std::vector<std::string> Command;
  int Rate = 22050;  // stdin and command
  InputChannel Channel = InputChannel::kRight;
  bool Pocsag = true;
  bool Fms = true;
  // Five-tone sets to decode (decoder::ToneTableChoice indices), each with its own receiver.
  std::vector<int> ToneTables{0};
  decoder::Receiver Receiver = decoder::Receiver::kSensitive;
  // Told from each preamble by the sensitive chain; the exact one takes the discriminator.
  decoder::InputCharacteristic Characteristic = decoder::InputCharacteristic::kAuto;
  // An mqtt input: the broker and the topic filter of other monitors' events.
  std::string Url;
  std::string Topic = "tonlark/#";
  std::string Username;
  std::string Password;
  std::filesystem::path CaFile;
};

struct NamesConfig {
  std::filesystem::path Pocsag;
  std::filesystem::path Fms;
  std::filesystem::path FiveTone;
};

// Allow and deny lists per format ("pocsag", "fms", "zvei"; five-tone covers ZVEI and CCIR).
struct FilterConfig {
  std::map<std::string, std::vector<CodeRule>> Allow;
  std::map<std::string, std::vector<CodeRule>> Deny;
};

struct DedupConfig {
  double Seconds = 10.0;
  bool CompareText = true;
  bool MergeLabels = false;
  bool GroupAddresses = false;
  // How long a call waits for copies from other receivers before it goes out, when labels
  // are merged.
  double MergeWindow = 0.5;
};

enum class OutputKind { kStdout, kExec, kSqlite, kMqtt, kHttp, kRecord };

struct OutputConfig {
  OutputKind Kind = OutputKind::kStdout;
  // Stable name of the output; spooled events belong to it across restarts.
  std::string Name;
  // Which calls it takes: formats (empty = all) and names (empty = all).
  std::vector<std::string> Formats;
  std::vector<std::string> Names;
  // stdout
  std::string Format = "json";
  // exec
  std::vector<std::string> Command;
  double Timeout = 10.0;  // exec, http
  // sqlite and record
  std::filesystem::path Path;
  // record
  double Seconds = 30.0;
  // mqtt and http
  std::string Url;
  std::string Topic = "tonlark/{label}/{format}";
  std::string Username;
  std::string Password;
  std::filesystem::path CaFile;
};

struct MonitorConfig {
  std::filesystem::path StateDir = "/var/lib/tonlark";
  std::string ClientId;  // the instance's name in MQTT topics and client ids
  double HealthSeconds = 60.0;
  // How long the outputs may go on sending at a stop before the rest stays in the spool.
  double StopSeconds = 5.0;
  std::vector<InputConfig> Inputs;
  NamesConfig Names;
  FilterConfig Filter;
  DedupConfig Dedup;
  std::vector<OutputConfig> Outputs;
};

struct ConfigError {
  std::string Key;  // e.g. input[1].channel; empty for the file as a whole
  std::string Reason;
};

// Reads and checks a whole configuration: unknown keys, bad values and missing files are
// refused. Relative paths are taken from the configuration file's folder, an output's
// database or recordings folder from state_dir.
std::variant<MonitorConfig, ConfigError> LoadConfig(const std::filesystem::path& file);
// The same for a text (`folder` stands in for the file's folder); without `checkFiles` the
// files and programs it names need not exist.
std::variant<MonitorConfig, ConfigError> ParseConfig(const std::string& text,
                                                     const std::filesystem::path& folder,
                                                     bool checkFiles);

std::string OutputKindName(OutputKind kind);

}  // namespace tonlark::monitor
