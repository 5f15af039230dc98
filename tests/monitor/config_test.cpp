/*
 * Checks how configuration text becomes either a MonitorConfig or a ConfigError with the key and
 * the reason. Accepted texts are parsed with file checks off, so their paths need not exist;
 * refused ones with checks on, in a temporary folder that holds just the file the cases need. The
 * last test takes the same two outcomes through the command line, where they show as exit status
 * and error text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "monitor/config.h"
#include "tests/support/cli_runner.h"

namespace tonlark::monitor {
namespace {

using testing::TempDir;

// The configuration users start from, exactly as it is documented.
const char* const kDocumentedExample =
    R"(state_dir = "/var/lib/tonlark"          # spool and history live here unless an output says otherwise

[[input]]
label = "nord"
file = "calls-nord.wav"                 # or: device = "default" / device = 2, stdin = true, command = ["rtl_fm", "-f", "173.255M", "-s", "22050", "-"]
rate = 22050                            # for stdin and command
channel = "right"                       # left, right, both
formats = ["pocsag", "fms", "zvei"]     # zvei, ccir, zvei-wide, zvei-narrow as sets
receiver = "sensitive"

[names]
pocsag = "names-pocsag.csv"             # address,function,name   (function empty = any)
fms = "names-fms.csv"                   # code,name               (code: 8 hex digits service,country,place,vehicle)
zvei = "names-zvei.csv"                 # symbols,name

[filter]
pocsag_deny = ["0000000-0000999"]
pocsag_allow = []                       # empty = all

[dedup]
seconds = 10
compare_text = true
merge_labels = true

[[output]]
type = "mqtt"
url = "mqtt://127.0.0.1:1883"
topic = "tonlark/{label}/{format}"

[[output]]
type = "sqlite"
path = "history.db"

[[output]]
type = "exec"
command = ["/usr/local/bin/alarm", "--from-tonlark"]
timeout = 10
)";

// Unwraps a result that should be a configuration. On a ConfigError it records a failure and
// returns an empty configuration, so the caller runs on; the ASSERT macros cannot be used here
// because they return void. The folder is the base for relative paths.
MonitorConfig Accepted(const std::string& text, const std::string& folder, bool checkFiles) {
  auto result = ParseConfig(text, folder, checkFiles);
  if (const auto* error = std::get_if<ConfigError>(&result)) {
    ADD_FAILURE() << error->Key << ": " << error->Reason;
    return {};
  }
  return std::get<MonitorConfig>(result);
}

TEST(MonitorConfig, TakesTheDocumentedExampleAsWritten) {
  const MonitorConfig config = Accepted(kDocumentedExample, "/etc/tonlark", false);
  EXPECT_EQ(config.StateDir, "/var/lib/tonlark");
  ASSERT_EQ(config.Inputs.size(), 1u);
  const InputConfig& input = config.Inputs[0];
  EXPECT_EQ(input.Label, "nord");
  EXPECT_EQ(input.Kind, InputKind::kFile);
  // Relative input and names files are taken from the configuration's folder, while the sqlite
  // path further down is taken from state_dir: history.db becomes /var/lib/tonlark/history.db.
  EXPECT_EQ(input.File, "/etc/tonlark/calls-nord.wav");
  EXPECT_EQ(input.Rate, 22050);
  EXPECT_EQ(input.Channel, InputChannel::kRight);
  EXPECT_TRUE(input.Pocsag);
  EXPECT_TRUE(input.Fms);
  // The set name zvei selects tone table 0.
  EXPECT_EQ(input.ToneTables, std::vector<int>{0});
  EXPECT_EQ(input.Receiver, decoder::Receiver::kSensitive);
  // The example has no characteristic key, so this is the default.
  EXPECT_EQ(input.Characteristic, decoder::InputCharacteristic::kAuto);
  EXPECT_EQ(config.Names.Pocsag, "/etc/tonlark/names-pocsag.csv");
  EXPECT_EQ(config.Names.FiveTone, "/etc/tonlark/names-zvei.csv");
  ASSERT_EQ(config.Filter.Deny.at("pocsag").size(), 1u);
  // at() throws for a missing key, so the empty allow list has to be stored as an entry and not
  // dropped.
  EXPECT_TRUE(config.Filter.Allow.at("pocsag").empty());
  EXPECT_DOUBLE_EQ(config.Dedup.Seconds, 10);
  EXPECT_TRUE(config.Dedup.MergeLabels);
  ASSERT_EQ(config.Outputs.size(), 3u);
  EXPECT_EQ(config.Outputs[0].Kind, OutputKind::kMqtt);
  EXPECT_EQ(config.Outputs[0].Topic, "tonlark/{label}/{format}");
  EXPECT_EQ(config.Outputs[1].Path, "/var/lib/tonlark/history.db");
  EXPECT_EQ(config.Outputs[2].Command,
            (std::vector<std::string>{"/usr/local/bin/alarm", "--from-tonlark"}));
  EXPECT_DOUBLE_EQ(config.Outputs[2].Timeout, 10);
}

TEST(MonitorConfig, TheInstalledExampleIsValid) {
  // TONLARK_EXAMPLE_CONFIG is a path fixed at compile time; the assertion stops the test before an
  // unreadable file would be parsed as empty text.
  std::ifstream in(TONLARK_EXAMPLE_CONFIG);
  ASSERT_TRUE(in) << "monitor.example.toml";
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const MonitorConfig config = Accepted(text, "/etc/tonlark", false);
  EXPECT_FALSE(config.Inputs.empty());
  EXPECT_FALSE(config.Outputs.empty());
}

struct Refused {
  const char* what;
  std::string text;
  // Tables are counted from 1, as in input[1].channel. The key is empty when the text has a syntax
  // error, as no key can be named then.
  std::string key;
  std::string reason;  // a part of it
};

TEST(MonitorConfig, RefusesWithTheKeyAndTheReason) {
  const TempDir dir;
  // An empty file is enough, since the check asks whether it exists and not whether it holds
  // audio.
  std::ofstream(dir.File("a.wav")) << "";
  // A valid base for the cases that add one fault to it. Its text ends inside the [[input]] table,
  // so appended keys belong to that input; a top-level key such as colour has to come before it.
  const std::string input = "[[input]]\nlabel = \"a\"\nfile = \"a.wav\"\n";
  // The case with two sources names input[1] without a member, as neither key alone is wrong. The
  // one with two passwords points at a.wav so that the file exists and only the clash is left.
  const std::vector<Refused> cases = {
      {"unknown top-level key", "colour = 1\n" + input, "colour", "unknown key"},
      {"unknown input key", input + "chanel = \"left\"\n", "input[1].chanel", "unknown key"},
      {"bad channel", input + "channel = \"middle\"\n", "input[1].channel", "\"middle\""},
      {"bad characteristic", input + "characteristic = \"flat\"\n", "input[1].characteristic",
       "not auto, discriminator or line"},
      {"bad format", input + "formats = [\"pocsag\", \"dtmf\"]\n", "input[1].formats", "dtmf"},
      {"rate as text", input + "rate = \"fast\"\n", "input[1].rate", "whole number"},
      {"rate too low", input + "rate = 10\n", "input[1].rate", "outside"},
      {"missing file", "[[input]]\nlabel = \"a\"\nfile = \"none.wav\"\n", "input[1].file",
       "no file"},
      {"two sources", input + "stdin = true\n", "input[1]", "exactly one"},
      {"no input", "state_dir = \"x\"\n", "input", "at least one"},
      {"label twice", input + input, "input[2].label", "twice"},
      {"missing names file", input + "[names]\npocsag = \"none.csv\"\n", "names.pocsag", "no file"},
      {"bad filter range", input + "[filter]\npocsag_deny = [\"900-100\"]\n", "filter.pocsag_deny",
       "ends before"},
      {"bad filter regex", input + "[filter]\npocsag_deny = [\"re:(\"]\n", "filter.pocsag_deny",
       "regular expression"},
      {"unknown filter key", input + "[filter]\ndtmf_deny = []\n", "filter.dtmf_deny", "unknown"},
      {"negative dedup", input + "[dedup]\nseconds = -1\n", "dedup.seconds", "outside"},
      {"unknown output", input + "[[output]]\ntype = \"fax\"\n", "output[1].type", "\"fax\""},
      {"mqtt without url", input + "[[output]]\ntype = \"mqtt\"\n", "output[1].url", "needs a url"},
      {"mqtt bad url", input + "[[output]]\ntype = \"mqtt\"\nurl = \"http://x\"\n", "output[1].url",
       "mqtt://"},
      {"exec missing program",
       input + "[[output]]\ntype = \"exec\"\ncommand = [\"/nonexistent/alarm\"]\n",
       "output[1].command", "cannot run"},
      {"exec key on stdout", input + "[[output]]\ntype = \"stdout\"\ncommand = [\"x\"]\n",
       "output[1].command", "unknown key"},
      {"login on a file input", input + "username = \"u\"\n", "input[1].username", "unknown"},
      {"missing password file",
       "[[input]]\nlabel = \"c\"\nurl = \"mqtt://127.0.0.1\"\npassword_file = \"none\"\n",
       "input[1].password_file", "no file"},
      {"password twice",
       input + "[[output]]\ntype = \"mqtt\"\nurl = \"mqtt://h\"\npassword = \"p\"\n"
               "password_file = \"a.wav\"\n",
       "output[1].password_file", "not both"},
      {"syntax", input + "[dedup\n", "", "line"},
  };
  for (const Refused& c : cases) {
    // get_if returns a pointer into result, which therefore has to be a named variable that lives
    // through the checks. A case accepted by mistake ends the test at the assertion, before error
    // is used.
    auto result = ParseConfig(c.text, dir.Path(), true);
    const auto* error = std::get_if<ConfigError>(&result);
    ASSERT_NE(error, nullptr) << c.what;
    EXPECT_EQ(error->Key, c.key) << c.what << ": " << error->Reason;
    EXPECT_NE(error->Reason.find(c.reason), std::string::npos) << c.what << ": " << error->Reason;
  }
}

TEST(MonitorConfig, CheckOnTheCommandLineNamesTheKeyOnOneLine) {
  const TempDir dir;
  std::ofstream(dir.File("a.wav")) << "";
  std::ofstream(dir.File("good.toml")) << "[[input]]\nlabel = \"a\"\nfile = \"a.wav\"\n";
  std::ofstream(dir.File("bad.toml"))
      << "[[input]]\nlabel = \"a\"\nfile = \"a.wav\"\n[dedup]\nsecond = 3\n";
  const auto good = testing::RunCli("monitor --check --config '" + dir.File("good.toml") + "'");
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(good.err, "");
  // The misspelt key must be refused with status 2 and a single line giving program, file, key and
  // reason. A valid file gives status 0 and no error text at all.
  const auto bad = testing::RunCli("monitor --check --config '" + dir.File("bad.toml") + "'");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.err, "tonlark-cli: " + dir.File("bad.toml") + ": dedup.second: unknown key\n");
  // Refused at the start of a real run alike, before anything is opened.
  const auto run = testing::RunCli("monitor --config '" + dir.File("bad.toml") + "'");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, bad.err);
}

}  // namespace
}  // namespace tonlark::monitor
