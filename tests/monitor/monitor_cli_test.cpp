/*
 * Runs the command-line monitor end to end on generated recordings and checks its exit code,
 * standard output, log and the files it leaves. Each test works in a temporary directory of its
 * own that holds the recordings, the TOML config, the name lists and the monitor's state, so no
 * test sees another's calls. Inputs from files or standard input come to an end, so those runs
 * finish by themselves and their whole output is checked afterwards. An input fed by a restarting
 * command has no end, so that monitor runs as a background process and is steered by signals.
 * Output is split into lines first, and string members are then picked out of the JSON.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "tests/monitor/monitor_rig.h"

namespace tonlark::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

CliRun Monitor(const TempDir& dir, const std::string& config) {
  // The config lies in the same directory the program is started in, so bare names such as
  // calls.wav or state in a config mean files of this test. A second call with the same directory
  // replaces the config but leaves the state directory as it was.
  WriteFile(dir.File("monitor.toml"), config);
  return RunCli("monitor --config '" + dir.File("monitor.toml") + "'", {.workingDir = dir.Path()});
}

TEST(MonitorRun, TwoReceiversGiveEachCallOnceNamedFilteredAndWithBothLabels) {
  const TempDir dir;
  // The first call ends up first in the file, after one second of silence. Two inputs read this
  // same file, which stands for two receivers hearing the same three calls.
  ASSERT_TRUE(PocsagRecording(
      dir, {"1234567:alpha:0:Brand Wohnhaus", "500:alpha:1:gefiltert", "1234568:alpha:2:THL"},
      dir.File("calls.wav")));
  ASSERT_EQ(RunCli("encode fms --org 6 --state 8 --place 21 --vehicle 1A2B --status 3 -o '" +
                   dir.File("fms.wav") + "'")
                .exitCode,
            0);
  WriteFile(dir.File("pocsag.csv"), "1234567,,Wache Nord\n");
  // The key is the encoder's fields written one after another: 6, 8, 21 and 1A2B give 68211A2B.
  WriteFile(dir.File("fms.csv"), "68211A2B,LF 1\n");
  const CliRun run = Monitor(dir, R"toml(state_dir = "state"
[[input]]
label = "nord"
file = "calls.wav"
[[input]]
label = "sued"
file = "calls.wav"
[[input]]
label = "fms"
file = "fms.wav"
channel = "both"
[names]
pocsag = "pocsag.csv"
fms = "fms.csv"
[filter]
pocsag_deny = ["0000000-0000999"]
[dedup]
merge_labels = true
[[output]]
type = "stdout"
)toml");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // Two receivers hear three POCSAG calls, six receptions. The deny range takes out both of
  // address 500, which counts as 0000500, and leaves four. The FMS call adds one for each channel.
  // These six merge into three lines. The assertion also ends the test before lines[0] to lines[2]
  // could reach past the end.
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_THAT(lines[0], HasSubstr("\"kind\":\"fms_status\""));
  EXPECT_THAT(lines[0], HasSubstr("\"code\":\"68211A2B\",\"name\":\"LF 1\","
                                  "\"heard_by\":[\"fms/left\",\"fms/right\"]"));
  EXPECT_THAT(lines[1], HasSubstr("\"address\":1234567"));
  // The closing quote is left out on purpose, as a decoded text may carry an end mark: the history
  // test below sees "eins<EOT>" for a call sent as "eins".
  EXPECT_THAT(lines[1], HasSubstr("\"alpha\":\"Brand Wohnhaus"));
  EXPECT_THAT(lines[1], HasSubstr("\"name\":\"Wache Nord\",\"heard_by\":[\"nord\",\"sued\"]"));
  EXPECT_THAT(lines[2], HasSubstr("\"address\":1234568"));
  // JsonText gives "" for an absent member as well as for an empty one, so either form passes.
  EXPECT_EQ(JsonText(lines[2], "name"), "");  // unknown: no name
  EXPECT_THAT(lines[2], HasSubstr("\"heard_by\":[\"nord\",\"sued\"]"));
  // The set drops duplicates, so three entries mean that no two calls share an id.
  std::set<std::string> ids;
  for (const std::string& line : lines) ids.insert(JsonText(line, "id"));
  EXPECT_EQ(ids.size(), 3u);
}

TEST(MonitorRun, ExecRunsOnlyTheProgramWhateverTheAirTextHolds) {
  const TempDir dir;
  const std::string marker = dir.File("pwned");
  // Each piece would act differently if a shell read the text: command substitution in both
  // spellings, a quote that closes a quoted word, a new line and a pipe. Every one of them would
  // create the marker file.
  const std::string hostile = "$(touch " + marker + ") `touch " + marker + "` ';touch " + marker +
                              "' \"x\"\n\x01\x1b[2J|touch " + marker;
  ASSERT_TRUE(PocsagRecording(dir, {"1234567:alpha:0:" + hostile}, dir.File("calls.wav")));
  // $0 is the path the script was started by, so its three result files land beside it as
  // alarm.stdin, alarm.text and alarm.fields. printf with '%s' writes the values unchanged and
  // adds no newline, which allows the exact comparison of the fields below.
  WriteFile(dir.File("alarm"),
            "#!/bin/sh\n"
            "cat > \"$0.stdin\"\n"
            "printf '%s' \"$TONLARK_TEXT\" > \"$0.text\"\n"
            "printf '%s|%s|%s|%s' \"$TONLARK_FORMAT\" \"$TONLARK_CODE\" \"$TONLARK_LABEL\" \"$1\" "
            "> \"$0.fields\"\n");
  ::chmod(dir.File("alarm").c_str(), 0755);
  const CliRun run = Monitor(dir, R"toml(state_dir = "state"
[[input]]
label = "nord"
file = "calls.wav"
formats = ["pocsag"]
[[output]]
type = "exec"
command = ["./alarm", "$(touch pwned)"]
timeout = 5
)toml");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // One check covers the call text and the configured argument: the relative name pwned in the
  // argument is this same file when resolved in the test's directory.
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The argument arrives as the very word it was configured as.
  EXPECT_EQ(ReadAll(dir.File("alarm.fields")), "pocsag|1234567|nord|$(touch pwned)");
  const std::string json = ReadAll(dir.File("alarm.stdin"));
  ASSERT_EQ(Lines(json).size(), 1u) << json;  // the newline of the text is escaped
  EXPECT_THAT(json, HasSubstr("$(touch " + marker + ")"));
  // In JSON the quotes around x carry backslashes, while the environment variable checked below
  // holds them plain. The control characters are spelled out by name in both.
  EXPECT_THAT(json, HasSubstr("\\\"x\\\"<LF><SOH><ESC>"));
  // The variable holds the text with the controls named, never raw.
  const std::string text = ReadAll(dir.File("alarm.text"));
  EXPECT_THAT(text, HasSubstr("';touch " + marker + "' \"x\"<LF><SOH><ESC>"));
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(MonitorRun, ExecOverItsTimeIsStoppedAndLogged) {
  const TempDir dir;
  ASSERT_TRUE(PocsagRecording(dir, {"1234567:alpha:0:a"}, dir.File("calls.wav")));
  WriteFile(dir.File("slow"), "#!/bin/sh\nsleep 30\n");
  ::chmod(dir.File("slow").c_str(), 0755);
  const auto started = std::chrono::steady_clock::now();
  const CliRun run = Monitor(dir, R"toml(state_dir = "state"
[[input]]
label = "nord"
file = "calls.wav"
[[output]]
type = "exec"
command = ["./slow"]
timeout = 0.5
)toml");
  EXPECT_EQ(run.exitCode, 0);
  // The script sleeps for 30 s, so a monitor that waited for it could not finish within 10 s. The
  // wide gap above the 0.5 s limit leaves room for decoding on a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_THAT(run.err, HasSubstr("./slow was stopped after 0.5 s"));
}

TEST(MonitorRun, TheHistoryKeepsEveryCallAndAnswersQueries) {
  const TempDir dir;
  ASSERT_TRUE(PocsagRecording(dir, {"1234567:alpha:0:eins", "1654321:alpha:3:zwei"},
                              dir.File("calls.wav")));
  // The literal is split before the d because a hex escape takes in every hex digit that follows,
  // so \xBC and d would otherwise be read as one escape.
  WriteFile(dir.File("pocsag.csv"),
            "1654321,,Wache S\xC3\xBC"
            "d\n");
  const std::string config = R"toml(state_dir = "state"
[[input]]
label = "nord"
file = "calls.wav"
[names]
pocsag = "pocsag.csv"
[[output]]
type = "sqlite"
)toml";
  ASSERT_EQ(Monitor(dir, config).exitCode, 0);
  const CliOptions here{.workingDir = dir.Path()};
  const CliRun all = RunCli("history --config monitor.toml", here);
  ASSERT_EQ(all.exitCode, 0) << all.err;
  const auto lines = Lines(all.out);
  ASSERT_EQ(lines.size(), 2u) << all.out;
  // The leading space stands after the time, which varies and is not checked. The name in brackets
  // appears only for the call that has one, as the next line shows.
  EXPECT_THAT(lines[0], HasSubstr(" nord pocsag 1234567:0 eins<EOT>"));
  EXPECT_THAT(lines[1], HasSubstr(" nord pocsag 1654321:3 [Wache S\xC3\xBC"
                                  "d] zwei<EOT>"));
  const CliRun one = RunCli("history --db state/history.db --code 1654321 --json --since 1h", here);
  ASSERT_EQ(one.exitCode, 0) << one.err;
  ASSERT_EQ(Lines(one.out).size(), 1u);
  EXPECT_EQ(JsonText(one.out, "code"), "1654321");
  EXPECT_EQ(JsonText(one.out, "name"),
            "Wache S\xC3\xBC"
            "d");
  // A query whose values look like SQL is only a value.
  const CliRun odd = RunCli("history --db state/history.db --code \"1' OR '1'='1\"", here);
  EXPECT_EQ(odd.exitCode, 0);
  EXPECT_EQ(odd.out, "");
  EXPECT_EQ(RunCli("history --db state/history.db --since 2099-01-01", here).out, "");
  // The word is neither a span such as 1h nor a date such as 2099-01-01, and is refused with exit
  // code 2 instead of giving an empty result.
  const CliRun bad = RunCli("history --db state/history.db --since yesterday", here);
  EXPECT_EQ(bad.exitCode, 2);
  // A second run over the same calls adds them again as new calls with new ids.
  ASSERT_EQ(Monitor(dir, config).exitCode, 0);
  // Two calls from each run make four: the merging of repeated calls does not reach back into an
  // earlier run, although both use the same state directory.
  EXPECT_EQ(Lines(RunCli("history --config monitor.toml", here).out).size(), 4u);
}

}  // namespace
}  // namespace tonlark::testing

namespace tonlark::testing {
namespace {

// Listening for ZVEI and CCIR, the sensitive receiver decodes both sets at once: each call
// comes once, in the set it was sent in, and never as a sequence of the other set (a CCIR
// decoder alone hears this ZVEI call as "E0D03").
TEST(MonitorRun, ZveiAndCcirCallsComeEachOnceInTheirOwnSet) {
  const TempDir dir;
  ASSERT_EQ(RunCli("encode zvei --symbols 08183 -o '" + dir.File("zvei.wav") + "'").exitCode, 0);
  ASSERT_EQ(
      RunCli("encode zvei --table ccir --symbols 67890 -o '" + dir.File("ccir.wav") + "'").exitCode,
      0);
  // The order of the parts fixes the order of the output lines. The second of silence between them
  // keeps the two sequences apart.
  ASSERT_TRUE(
      JoinRecordings({dir.File("zvei.wav"), dir.File("ccir.wav")}, 1.0, dir.File("calls.wav")));
  const CliRun run = Monitor(dir, R"toml(state_dir = "state"
[[input]]
label = "wache"
file = "calls.wav"
formats = ["zvei", "ccir"]
[[output]]
type = "stdout"
)toml");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_THAT(lines[0], HasSubstr("\"code\":\"08183\""));
  EXPECT_THAT(lines[0], HasSubstr("ZVEI"));
  EXPECT_THAT(lines[1], HasSubstr("\"code\":\"67890\""));
  EXPECT_THAT(lines[1], HasSubstr("CCIR"));
}

TEST(MonitorRun, RecordsTheAnnouncementAfterAFiveToneCallAndTellsTheOutputsAfterIt) {
  const TempDir dir;
  ASSERT_EQ(RunCli("encode zvei --symbols 12345 -o '" + dir.File("zvei.wav") + "'").exitCode, 0);
  // The spoken announcement after the alarm, as a tone of 800 Hz for three seconds.
  std::vector<short> tone(3 * 11025);
  // 33075 samples at 11025 Hz make the three seconds; the peak of 8000 is what the loudness check
  // at the end relies on.
  for (std::size_t n = 0; n < tone.size(); ++n) {
    tone[n] = static_cast<short>(8000 * std::sin(2 * 3.14159265358979 * 800 * n / 11025.0));
  }
  SF_INFO info{};
  info.samplerate = 11025;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(dir.File("speech.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  sf_writef_short(file, tone.data(), static_cast<sf_count_t>(tone.size()));
  sf_close(file);
  ASSERT_TRUE(
      JoinRecordings({dir.File("zvei.wav"), dir.File("speech.wav")}, 0.5, dir.File("alarm.wav")));
  // The order of the outputs matters here: the recorder stands between stdout and sqlite, so one
  // output is told before the recording exists and one after.
  WriteFile(dir.File("monitor.toml"), R"toml(state_dir = "state"
[[input]]
label = "wache 1"
file = "alarm.wav"
[[output]]
type = "stdout"
[[output]]
type = "record"
seconds = 2
[[output]]
type = "sqlite"
)toml");
  const CliRun run = RunCli("monitor --config monitor.toml", {.workingDir = dir.Path()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The output before the recorder does not know of it; the history after it does.
  ASSERT_EQ(Lines(run.out).size(), 1u) << run.out;
  EXPECT_EQ(JsonText(run.out, "recording"), "");
  const CliRun history = RunCli("history --db state/history.db --json", {.workingDir = dir.Path()});
  const std::string path = JsonText(history.out, "recording");
  ASSERT_FALSE(path.empty()) << history.out;
  // The space in the label "wache 1" becomes an underscore in the file name. The pattern must
  // match the whole path and wants a slash before state, so a bare relative path would fail.
  EXPECT_THAT(
      path, ::testing::MatchesRegex(".*/state/recordings/[0-9]{8}-[0-9]{6}_wache_1_12345\\.flac"));
  SF_INFO recorded{};
  SNDFILE* flac = sf_open(path.c_str(), SFM_READ, &recorded);
  ASSERT_NE(flac, nullptr) << path;
  EXPECT_EQ(recorded.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
  EXPECT_EQ(recorded.samplerate, 11025);
  EXPECT_EQ(recorded.frames, 2 * 11025);
  std::vector<short> samples(static_cast<std::size_t>(recorded.frames));
  sf_readf_short(flac, samples.data(), recorded.frames);
  sf_close(flac);
  // It holds the announcement: the tone at its level through most of the two seconds.
  int loud = 0;
  for (const short s : samples) loud += std::abs(s) > 4000 ? 1 : 0;
  // A sine with peak 8000 is beyond 4000 in either direction for two thirds of the time, about
  // 14700 of 22050 samples. The limit of 7350 is half of that, so roughly half of the recording
  // may be something other than the tone.
  EXPECT_GT(loud, static_cast<int>(samples.size()) / 3);
}

}  // namespace
}  // namespace tonlark::testing

namespace tonlark::testing {
namespace {

// Raw 16-bit samples of a recording, as a receiver's pipe delivers them.
std::string RawSamples(const std::string& wav, int& rate) {
  // ReadMono sets the rate, and leaves it untouched when the file cannot be opened; the result is
  // then empty. The explicit byte count, two per sample, keeps the zero bytes that silence
  // consists of.
  const std::vector<short> samples = ReadMono(wav, rate);
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

TEST(MonitorRun, DecodesRawAudioOnStandardInputToItsEnd) {
  const TempDir dir;
  ASSERT_TRUE(PocsagRecording(dir, {"1234567:alpha:0:eins", "1234568:alpha:1:zwei"},
                              dir.File("calls.wav")));
  int rate = 0;
  // Raw samples carry no header, so the config has to name the rate. This call fills it in and
  // must come before the config text is built.
  WriteFile(dir.File("calls.raw"), RawSamples(dir.File("calls.wav"), rate));
  WriteFile(dir.File("monitor.toml"),
            "state_dir = \"state\"\n[[input]]\nlabel = \"pipe\"\n"
            "stdin = true\nrate = " +
                std::to_string(rate) + "\n[[output]]\ntype = \"stdout\"\nformat = \"text\"\n");
  const CliRun run = RunCli("monitor --config monitor.toml",
                            {.workingDir = dir.Path(), .stdinPath = dir.File("calls.raw")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_THAT(lines[0], ::testing::MatchesRegex("[0-9:]{8} pipe pocsag 1234567:0 eins.*"));
  EXPECT_THAT(lines[1], ::testing::MatchesRegex("[0-9:]{8} pipe pocsag 1234568:1 zwei.*"));
}

TEST(MonitorRun, ACommandThatEndsIsStartedAgainAndSighupReadsTheNamesAgain) {
  const TempDir dir;
  ASSERT_TRUE(PocsagRecording(dir, {"1234567:alpha:0:Alarm"}, dir.File("call.wav")));
  int rate = 0;
  WriteFile(dir.File("call.raw"), RawSamples(dir.File("call.wav"), rate));
  WriteFile(dir.File("names.csv"), "1234567,,Alter Name\n");
  // cat ends once the file is delivered, and each restart sends the same call again. The merge
  // window of 0.2 s is shorter than the 1 s pause before a restart, so every pass gives a new line
  // rather than being taken for a repeat.
  WriteFile(dir.File("monitor.toml"),
            "state_dir = \"state\"\n[[input]]\nlabel = \"rtl\"\nrate = " + std::to_string(rate) +
                "\ncommand = [\"cat\", \"call.raw\"]\n[names]\npocsag = \"names.csv\"\n"
                "[dedup]\nseconds = 0.2\n[[output]]\ntype = \"stdout\"\n");
  // When an assertion below ends the test early, the destructor kills and reaps the monitor, which
  // would otherwise go on restarting its command.
  Process monitor({TONLARK_CLI_PATH, "monitor", "--config", "monitor.toml"}, dir.File("out"),
                  dir.File("err"), dir.Path());
  auto names = [&] {
    std::vector<std::string> seen;
    for (const std::string& line : Lines(ReadAll(dir.File("out")))) {
      seen.push_back(JsonText(line, "name"));
    }
    return seen;
  };
  // The first line shows that the monitor is up before it is signalled; SIGHUP ends a process that
  // does not handle it yet. It also makes sure that names() is not empty when back() is used
  // below.
  ASSERT_TRUE(WaitUntil([&] { return !names().empty(); }, 10)) << ReadAll(dir.File("err"));
  EXPECT_EQ(names().front(), "Alter Name");
  WriteFile(dir.File("names.csv"), "1234567,,Neuer Name\n");
  monitor.Signal(SIGHUP);
  // The new name shows only on a call decoded after the reload, so this waits for a further pass
  // of the command.
  ASSERT_TRUE(WaitUntil([&] { return names().back() == "Neuer Name"; }, 15))
      << ReadAll(dir.File("err"));
  monitor.Signal(SIGTERM);
  // ExitCode only returns what a wait has stored and is -1 until then. It stays -1 for a process
  // killed by a signal, so the 0 below means that the monitor handled SIGTERM and exited normally.
  ASSERT_TRUE(monitor.WaitFor(10));
  EXPECT_EQ(monitor.ExitCode(), 0);
  const std::string log = ReadAll(dir.File("err"));
  EXPECT_THAT(log,
              HasSubstr("input rtl: the command ended with status 0; starting it again in 1 s"));
  EXPECT_THAT(log, HasSubstr("names read again: 1 names"));
}

}  // namespace
}  // namespace tonlark::testing
