// The monitor under load: 16 receivers of 11025 Hz audio, each with its own POCSAG calls,
// with every output on (MQTT, HTTP, SQLite, exec and stdout), against a local Mosquitto
// broker and HTTP server. Prints the CPU the monitor used per receiver (as a share of one
// core for live audio) and the calls per second that went through MQTT.
//   monitor_load [calls per receiver] [receivers]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/monitor/monitor_rig.h"

using namespace tonlark::testing;

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 20;
  const int receivers = argc > 2 ? std::atoi(argv[2]) : 16;
  const TempDir dir;
  std::string inputs;
  double audioSeconds = 0;
  for (int r = 0; r < receivers; ++r) {
    std::vector<std::string> texts;
    for (int c = 0; c < calls; ++c) {
      texts.push_back(std::to_string(100000 + r * 1000 + c) + ":alpha:" + std::to_string(c % 4) +
                      ":Einsatz " + std::to_string(c) + " Brand Wohnhaus");
    }
    const std::string file = dir.File("r" + std::to_string(r) + ".wav");
    if (!PocsagRecording(dir, texts, file)) {
      std::fprintf(stderr, "cannot make the recordings\n");
      return 1;
    }
    int rate = 0;
    audioSeconds = static_cast<double>(ReadMono(file, rate).size()) / rate;
    inputs += "[[input]]\nlabel = \"rx" + std::to_string(r) + "\"\nfile = \"" + file +
              "\"\nformats = [\"pocsag\", \"fms\", \"zvei\"]\n";
  }
  Broker broker(dir);
  HttpRecorder http(dir);
  if (!broker.Start() || !http.Start()) {
    std::fprintf(stderr, "cannot start the broker or the HTTP server\n");
    return 1;
  }
  Subscriber subscriber(broker.Port(), "tonlark/+/pocsag");
  subscriber.WaitConnected();
  WriteFile(dir.File("load.toml"), "state_dir = \"" + dir.File("state") +
                                       "\"\nstop_seconds = 120\n" + inputs +
                                       "[[output]]\ntype = \"mqtt\"\nurl = \"" + broker.Url() +
                                       "\"\n"
                                       "[[output]]\ntype = \"http\"\nurl = \"" +
                                       http.Url() +
                                       "\"\n"
                                       "[[output]]\ntype = \"sqlite\"\n"
                                       "[[output]]\ntype = \"exec\"\ncommand = [\"/bin/true\"]\n"
                                       "[[output]]\ntype = \"stdout\"\n");
  const std::size_t expected = static_cast<std::size_t>(calls) * receivers;
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);  // the encoder runs that made the recordings
  const auto start = std::chrono::steady_clock::now();
  Process monitor({TONLARK_CLI_PATH, "monitor", "--config", dir.File("load.toml")}, "/dev/null",
                  dir.File("load.err"));
  monitor.WaitFor(600);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  subscriber.WaitFor(expected, 30);
  const double delivered =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);  // the monitor, /bin/true runs, the encoder runs
  const double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime) - Seconds(before.ru_utime) -
                     Seconds(before.ru_stime);
  std::printf("receivers %d, %.1f s of audio each, %zu calls\n", receivers, audioSeconds, expected);
  std::printf("monitor wall time %.2f s; MQTT messages %zu of %zu after %.2f s: %.0f calls/s\n",
              wall, subscriber.Messages().size(), expected, delivered,
              static_cast<double>(subscriber.Messages().size()) / delivered);
  std::printf(
      "CPU of the monitor and its /bin/true runs %.2f s: %.3f %% of a core per live "
      "receiver\n",
      cpu, 100.0 * cpu / (audioSeconds * receivers));
  std::printf("HTTP posts %zu\n", http.Posted().size());
  const bool allThrough = subscriber.Messages().size() == expected;

  // MQTT alone: the calls of a run without the broker wait in the spool; the next start sends
  // them as fast as the broker acknowledges them.
  broker.Stop();
  WriteFile(dir.File("spool.toml"),
            "state_dir = \"" + dir.File("spool") + "\"\nstop_seconds = 0\n" + inputs +
                "[[output]]\ntype = \"mqtt\"\nurl = \"" + broker.Url() + "\"\n");
  RunCli("monitor --config '" + dir.File("spool.toml") + "'");
  broker.Start();
  subscriber.WaitConnected(2);
  const std::size_t already = subscriber.Messages().size();
  const std::string quiet = dir.File("quiet.wav");
  PocsagRecording(dir, {}, quiet);
  WriteFile(dir.File("drain.toml"), "state_dir = \"" + dir.File("spool") +
                                        "\"\nstop_seconds = 120\n[[input]]\nlabel = "
                                        "\"q\"\nfile = \"" +
                                        quiet + "\"\n[[output]]\ntype = \"mqtt\"\nurl = \"" +
                                        broker.Url() + "\"\n");
  const auto drainStart = std::chrono::steady_clock::now();
  RunCli("monitor --config '" + dir.File("drain.toml") + "'");
  subscriber.WaitFor(already + expected, 60);
  const double drain =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - drainStart).count();
  const std::size_t drained = subscriber.Messages().size() - already;
  std::printf("MQTT from the spool: %zu calls in %.2f s (with the monitor's start): %.0f calls/s\n",
              drained, drain, static_cast<double>(drained) / drain);
  return allThrough && drained == expected ? 0 : 1;
}
