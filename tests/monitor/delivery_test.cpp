/*
 * Runs the monitor program on recordings with known calls and checks what reaches MQTT, HTTP and
 * standard output. Calls for a broker or server pass through a spool in state_dir, and the tests
 * interrupt that path with a stopped broker, a server not yet listening or SIGTERM, then start
 * again on the same state. Waiting is mostly polling with a time limit; fixed sleeps are for
 * things that leave no sign, such as a repeat that must not come.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/monitor/monitor_rig.h"

namespace tonlark::testing {
namespace {

using ::testing::HasSubstr;

// Settings shared by several runs: state_dir is the same each time, client_id gives the status
// topic tonlark/station/status, and the label gives tonlark/nord/pocsag. The outputs text is
// appended last, after the keys of the input, so it has to begin with its own table header.
std::string MonitorConfig(const std::string& recording, const std::string& outputs) {
  return "state_dir = \"state\"\nclient_id = \"station\"\nstop_seconds = 1\n"
         "[[input]]\nlabel = \"nord\"\nfile = \"" +
         recording + "\"\nformats = [\"pocsag\"]\n" + outputs;
}

// Runs the monitor over a recording to its end.
CliRun MonitorOnce(const TempDir& dir, const std::string& config) {
  // Overwrites the configuration of the run before but leaves the state directory beside it, which
  // is how one run finds the calls another left in its spool.
  WriteFile(dir.File("monitor.toml"), config);
  return RunCli("monitor --config monitor.toml", {.workingDir = dir.Path()});
}

// Keeps the order of arrival, so a test can compare order as well as content.
std::vector<std::string> Codes(const std::vector<std::pair<std::string, std::string>>& messages,
                               const std::string& topic) {
  std::vector<std::string> codes;
  for (const auto& [t, payload] : messages) {
    if (t == topic) codes.push_back(JsonText(payload, "code"));
  }
  return codes;
}

TEST(MqttDelivery, EveryCallArrivesOnceAndInOrderAcrossABrokerOutageAndARestart) {
  const TempDir dir;
  ASSERT_TRUE(PocsagRecording(dir, {"1000001:alpha:0:a", "1000002:alpha:0:b"}, dir.File("1.wav")));
  ASSERT_TRUE(PocsagRecording(dir, {"1000003:alpha:0:c", "1000004:alpha:0:d"}, dir.File("2.wav")));
  ASSERT_TRUE(PocsagRecording(dir, {"1000005:alpha:0:e"}, dir.File("3.wav")));
  Broker broker(dir);
  ASSERT_TRUE(broker.Start());
  Subscriber subscriber(broker.Port(), "tonlark/#");
  ASSERT_TRUE(subscriber.WaitConnected());
  // Built once for all three runs, so the broker has to come back at the same URL after its stop.
  const std::string output = "[[output]]\ntype = \"mqtt\"\nurl = \"" + broker.Url() + "\"\n";

  ASSERT_EQ(MonitorOnce(dir, MonitorConfig("1.wav", output)).exitCode, 0);
  ASSERT_TRUE(WaitUntil(
      [&] { return Codes(subscriber.Messages(), "tonlark/nord/pocsag").size() >= 2; }, 10));
  // While the broker is away the calls wait in the spool, also when the monitor stops.
  broker.Stop();
  const CliRun away = MonitorOnce(dir, MonitorConfig("2.wav", output));
  ASSERT_EQ(away.exitCode, 0) << away.err;
  EXPECT_THAT(away.err, HasSubstr("output mqtt-1: 2 calls stay in the spool for the next start"));
  // The next start sends them first, then what it hears itself.
  ASSERT_TRUE(broker.Start());
  // Waits for the subscriber's second connection. It must be back before the monitor starts, or
  // the spooled calls could pass through the broker unseen.
  ASSERT_TRUE(subscriber.WaitConnected(2));
  const CliRun back = MonitorOnce(dir, MonitorConfig("3.wav", output));
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_THAT(back.err, HasSubstr("output mqtt-1: 2 calls wait in the spool from before"));
  ASSERT_TRUE(WaitUntil(
      [&] { return Codes(subscriber.Messages(), "tonlark/nord/pocsag").size() >= 5; }, 15))
      << back.err << ::testing::PrintToString(subscriber.Messages());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a repeat would come now

  const auto messages = subscriber.Messages();
  EXPECT_EQ(Codes(messages, "tonlark/nord/pocsag"),
            (std::vector<std::string>{"1000001", "1000002", "1000003", "1000004", "1000005"}));
  // A set drops equal ids, so five entries mean that each of the five calls has its own.
  std::set<std::string> ids;
  for (const auto& [topic, payload] : messages) {
    if (topic == "tonlark/nord/pocsag") ids.insert(JsonText(payload, "id"));
  }
  EXPECT_EQ(ids.size(), 5u);
  // The instance's status: online while connected, offline once it has gone.
  std::vector<std::string> statuses;
  for (const auto& [topic, payload] : messages) {
    if (topic == "tonlark/station/status") statuses.push_back(payload);
  }
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front(), "online");
  EXPECT_EQ(statuses.back(), "offline");
}

TEST(HttpDelivery, SigtermWhileRetryingLosesNothing) {
  const TempDir dir;
  ASSERT_TRUE(PocsagRecording(dir, {"1000001:alpha:0:a", "1000002:alpha:0:b"}, dir.File("1.wav")));
  // A recording without calls, so the later run has only the spool to deliver.
  ASSERT_TRUE(PocsagRecording(dir, {}, dir.File("quiet.wav")));
  // Raw samples for a command input that then stays on, as a receiver does.
  int rate = 0;
  // ReadMono also gives the sample rate, which the configuration has to state because raw samples
  // carry no header.
  const std::vector<short> samples = ReadMono(dir.File("1.wav"), rate);
  WriteFile(dir.File("1.raw"), std::string(reinterpret_cast<const char*>(samples.data()),
                                           samples.size() * sizeof(short)));
  HttpRecorder server(dir);  // not started yet: nothing listens on its port
  // Used by both configurations, so the later run has the same http output and, with the same
  // state_dir, finds its spool.
  const std::string output = "[[output]]\ntype = \"http\"\nurl = \"" + server.Url() +
                             "\"\n[[output]]\ntype = \"stdout\"\nformat = \"json\"\n";
  // The command writes the samples and then sleeps for 60 seconds, so the input is still open when
  // the signals arrive. The long health interval leaves the health line to SIGUSR1.
  WriteFile(dir.File("live.toml"),
            "state_dir = \"state\"\nstop_seconds = 1\nhealth_seconds = 3600\n"
            "[[input]]\nlabel = \"nord\"\nrate = " +
                std::to_string(rate) +
                "\ncommand = [\"python3\", \"-c\", \"import sys, time; "
                "sys.stdout.buffer.write(open('1.raw', 'rb').read()); sys.stdout.flush(); "
                "time.sleep(60)\"]\n" +
                output);
  Process monitor({TONLARK_CLI_PATH, "monitor", "--config", "live.toml"}, dir.File("live.out"),
                  dir.File("live.err"), dir.Path());
  ASSERT_TRUE(WaitUntil([&] { return Lines(ReadAll(dir.File("live.out"))).size() >= 2; }, 20))
      << ReadAll(dir.File("live.err"));
  // Health on request: a line per input.
  monitor.Signal(SIGUSR1);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ReadAll(dir.File("live.err")).find("input nord: running") != std::string::npos;
      },
      5));
  monitor.Signal(SIGTERM);
  ASSERT_TRUE(monitor.WaitFor(10));
  EXPECT_EQ(monitor.ExitCode(), 0);
  const std::string log = ReadAll(dir.File("live.err"));
  EXPECT_THAT(log, HasSubstr("input nord: running, level "));
  EXPECT_THAT(log, HasSubstr("calls 2, filtered 0"));
  EXPECT_THAT(log, HasSubstr("output http-1: 2 calls stay in the spool for the next start"));

  ASSERT_TRUE(server.Start());
  const CliRun later = MonitorOnce(dir, MonitorConfig("quiet.wav", output));
  ASSERT_EQ(later.exitCode, 0) << later.err;
  ASSERT_TRUE(WaitUntil([&] { return server.Posted().size() >= 2; }, 10));
  const std::vector<std::string> posted = server.Posted();
  const std::vector<std::string> printed = Lines(ReadAll(dir.File("live.out")));
  ASSERT_EQ(posted.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // The recorder puts the content type before the body. The rest has to equal the line printed
    // in the first run byte for byte, id included, so a call keeps its identity through the spool
    // and the restart.
    EXPECT_EQ(posted[i], "application/json " + printed[i]);
  }
}

}  // namespace
}  // namespace tonlark::testing

namespace tonlark::testing {
namespace {

// Two site monitors hear the same recording and publish through one broker; a central monitor
// subscribes, merges the copies and names the calls.
TEST(SeveralSites, ACentralMonitorDeliversEachCallOnceWithTheLabelsOfEverySite) {
  const TempDir dir;
  ASSERT_TRUE(PocsagRecording(dir, {"1200001:alpha:0:Brand", "1200002:alpha:1:THL"},
                              dir.File("calls.wav")));
  WriteFile(dir.File("names.csv"), "1200001,,Wache Mitte\n");
  Broker broker(dir);
  ASSERT_TRUE(broker.Start());
  // The topic tonlark/+/+ takes tonlark/nord/pocsag but also a site's tonlark/nord/status, so
  // online and offline messages must not turn into calls. The merge window of 2 seconds allows for
  // copies that arrive apart, as the sites are started one after the other.
  WriteFile(dir.File("central.toml"),
            "state_dir = \"central\"\nclient_id = \"central\"\n"
            "[[input]]\nlabel = \"sites\"\nurl = \"" +
                broker.Url() +
                "\"\ntopic = \"tonlark/+/+\"\n"
                "[names]\npocsag = \"names.csv\"\n"
                "[dedup]\nmerge_labels = true\nmerge_window = 2\n"
                "[[output]]\ntype = \"stdout\"\n");
  Process central({TONLARK_CLI_PATH, "monitor", "--config", "central.toml"},
                  dir.File("central.out"), dir.File("central.err"), dir.Path());
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ReadAll(dir.File("central.err")).find("input sites: connected") != std::string::npos;
      },
      10))
      << ReadAll(dir.File("central.err"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its subscription

  for (const std::string site : {"nord", "sued"}) {
    // Each site has its own state_dir and client_id, as both run at the same time in one folder.
    WriteFile(dir.File(site + ".toml"), "state_dir = \"" + site + "\"\nclient_id = \"" + site +
                                            "\"\n"
                                            "[[input]]\nlabel = \"" +
                                            site +
                                            "\"\nfile = \"calls.wav\"\n"
                                            "[[output]]\ntype = \"mqtt\"\nurl = \"" +
                                            broker.Url() + "\"\n");
  }
  Process north({TONLARK_CLI_PATH, "monitor", "--config", "nord.toml"}, dir.File("nord.out"),
                dir.File("nord.err"), dir.Path());
  Process south({TONLARK_CLI_PATH, "monitor", "--config", "sued.toml"}, dir.File("sued.out"),
                dir.File("sued.err"), dir.Path());
  ASSERT_TRUE(north.WaitFor(20));
  ASSERT_TRUE(south.WaitFor(20));
  ASSERT_TRUE(WaitUntil([&] { return Lines(ReadAll(dir.File("central.out"))).size() >= 2; }, 10));
  // Longer than the merge window, so a copy that was not merged would have been printed by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // no third line may follow
  central.Signal(SIGTERM);
  ASSERT_TRUE(central.WaitFor(10));
  EXPECT_EQ(central.ExitCode(), 0);

  const auto lines = Lines(ReadAll(dir.File("central.out")));
  ASSERT_EQ(lines.size(), 2u) << ReadAll(dir.File("central.out"));
  EXPECT_EQ(JsonText(lines[0], "code"), "1200001");
  EXPECT_EQ(JsonText(lines[0], "name"), "Wache Mitte");  // named by the central monitor
  EXPECT_EQ(JsonText(lines[1], "code"), "1200002");
  for (const std::string& line : lines) {
    // The site whose copy arrives first is listed first, so both orders are right.
    const bool both = line.find("\"heard_by\":[\"nord\",\"sued\"]") != std::string::npos ||
                      line.find("\"heard_by\":[\"sued\",\"nord\"]") != std::string::npos;
    EXPECT_TRUE(both) << line;
    EXPECT_THAT(line, HasSubstr("\"kind\":\"pocsag_call\""));
    // Searches again from one character past the first id. The object from the site already has
    // one, and the central monitor must not put a second beside it.
    EXPECT_EQ(line.find("\"id\":\"", line.find("\"id\":\"") + 1), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace tonlark::testing

namespace tonlark::testing {
namespace {

TEST(MqttDelivery, HealthOnRequestIsARetainedStatusPerInput) {
  const TempDir dir;
  Broker broker(dir);
  ASSERT_TRUE(broker.Start());
  Subscriber subscriber(broker.Port(), "tonlark/station/#");
  ASSERT_TRUE(subscriber.WaitConnected());
  // A receiver that is on but quiet.
  WriteFile(dir.File("monitor.toml"),
            "state_dir = \"state\"\nclient_id = \"station\"\nhealth_seconds = 3600\n"
            "[[input]]\nlabel = \"nord\"\ncommand = [\"sleep\", \"30\"]\n"
            "[[output]]\ntype = \"mqtt\"\nurl = \"" +
                broker.Url() + "\"\n");
  Process monitor({TONLARK_CLI_PATH, "monitor", "--config", "monitor.toml"}, dir.File("out"),
                  dir.File("err"), dir.Path());
  // Returns the newest payload for a topic, or an empty string while there is none. Online and
  // offline use the same topic, so the last one counts.
  auto status = [&](const std::string& topic) {
    std::string last;
    for (const auto& [t, payload] : subscriber.Messages()) {
      if (t == topic) last = payload;
    }
    return last;
  };
  ASSERT_TRUE(WaitUntil([&] { return status("tonlark/station/status") == "online"; }, 10));
  // The sleep command never writes samples, so time has to pass before a block counts as missing;
  // without the pause missing_blocks could still be 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // audio that never came
  monitor.Signal(SIGUSR1);
  ASSERT_TRUE(WaitUntil([&] { return !status("tonlark/station/status/nord").empty(); }, 10))
      << ReadAll(dir.File("err"));
  const std::string health = status("tonlark/station/status/nord");
  EXPECT_EQ(JsonText(health, "label"), "nord");
  EXPECT_THAT(health, HasSubstr("\"running\":true"));
  EXPECT_THAT(health, HasSubstr("\"calls\":0"));
  EXPECT_THAT(health, HasSubstr("\"spool\":0"));
  EXPECT_THAT(health, ::testing::ContainsRegex("\"missing_blocks\":[1-9]"));
  EXPECT_THAT(ReadAll(dir.File("err")), HasSubstr("input nord: running, level "));
  monitor.Signal(SIGTERM);
  ASSERT_TRUE(monitor.WaitFor(10));
  EXPECT_EQ(monitor.ExitCode(), 0);
  // Polled because the subscriber may get the offline message only after the process has ended.
  EXPECT_TRUE(WaitUntil([&] { return status("tonlark/station/status") == "offline"; }, 5));
}

}  // namespace
}  // namespace tonlark::testing
