#pragma once

// Helpers for the tests that run against the private sound server of tests/soundserver/
// with-pulse: programs started in the background with their outputs in files, signals and
// bounded waits, questions to the server through pactl, and the level envelope of a recording
// with which playback continuity is measured.

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tonlark::testing {

// The sink with-pulse made; empty when the test does not run under it.
inline std::string PulseSink() {
  const char* sink = std::getenv("TONLARK_PULSE_SINK");
  return sink != nullptr ? sink : "";
}

// Kills the private server as a crash would (SIGKILL), by its process id. False when there is
// none to kill.
inline bool KillSoundServer() {
  const char* pid = std::getenv("TONLARK_PULSE_PID");
  return pid != nullptr && std::atoi(pid) > 0 && ::kill(std::atoi(pid), SIGKILL) == 0;
}

// Why the test cannot run here, or empty: without with-pulse's private server the test would
// play into whatever server the user has.
inline std::string SoundServerMissing() {
  if (PulseSink().empty() || std::getenv("PULSE_SERVER") == nullptr) {
    return "not started through tests/soundserver/with-pulse (no private sound server)";
  }
  return {};
}

// A program running in the background; its stdout and stderr go to the given files.
class Background {
 public:
  Background(const std::vector<std::string>& args, const std::string& outPath,
             const std::string& errPath) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || null < 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ~Background() {
    if (Running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  bool Running() const { return pid_ > 0 && !ended_; }
  void Signal(int signal) const {
    if (Running()) ::kill(pid_, signal);
  }

  // Waits at most `limit` for the program to end. Its exit status; -1 when it did not end in
  // time, 128 + the signal when a signal ended it.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (ended_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      int raw = 0;
      const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) {
        ended_ = true;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status_;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

// Starts a new private server in place of one that was killed, on the same socket with the
// same sink, and makes its sink and monitor the defaults again; the server runs as long as
// the returned program (it is killed with it). Null when it did not come up within 10 s.
inline std::unique_ptr<Background> RestartSoundServer(const std::string& logPath);

// Runs a shell command and returns what it printed on stdout.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

// The lines of `pactl list short KIND` (sink-inputs, source-outputs, ...).
inline std::vector<std::string> PulseList(const std::string& kind) {
  std::vector<std::string> lines;
  const std::string out = CommandOutput("pactl list short " + kind + " 2>/dev/null");
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end == std::string::npos ? end : end - start);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Waits at most `limit` for `done`.
template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Decoder output as compared between the device and a file: empty lines go, and so does
// what depends on when the signal arrived rather than on what it was: the time of day (or
// file position) in front of a call, and in a POCSAG transmission summary its time range,
// the bit count (from where in the preamble the bit clock locked on) and the measured speed.
// Idles, syncs, failed and corrected codewords stay.
inline std::vector<std::string> CallLines(const std::string& output) {
  static const std::regex time(R"(^\d\d:\d\d:\d\d( - \d\d:\d\d:\d\d)?\t)");
  // The speed is printed in the user's number format (a decimal comma in German).
  static const std::regex timing(R"(counts: \d+\s+speed: [0-9.,]+\s+)");
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    line = std::regex_replace(line, time, "");
    lines.push_back(std::regex_replace(line, timing, ""));
  }
  return lines;
}

inline void Sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The first channel of an audio file as floats, and its rate.
struct Audio {
  std::vector<float> Samples;
  int Rate = 0;
};

inline Audio ReadAudio(const std::string& path) {
  Audio audio;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return audio;
  std::vector<float> frames(static_cast<std::size_t>(info.frames) * info.channels);
  const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  audio.Rate = info.samplerate;
  for (sf_count_t f = 0; f < got; ++f) audio.Samples.push_back(frames[f * info.channels]);
  return audio;
}

// The level of a recording in windows of kEnvelopeMs: each window's largest magnitude,
// relative to the loudest window. Every signal the encoders make keeps its level in every
// such window (the lowest tone is near 1 kHz, FSK and NRZ never rest at zero), so a window far
// below the level is a dropout.
inline constexpr double kEnvelopeMs = 2.0;

inline std::vector<double> Envelope(const Audio& audio) {
  const std::size_t window =
      std::max<std::size_t>(1, static_cast<std::size_t>(audio.Rate * kEnvelopeMs / 1000.0));
  std::vector<double> envelope;
  for (std::size_t start = 0; start + window <= audio.Samples.size(); start += window) {
    float peak = 0.0f;
    for (std::size_t k = start; k < start + window; ++k) {
      peak = std::max(peak, std::abs(audio.Samples[k]));
    }
    envelope.push_back(peak);
  }
  const double loudest =
      envelope.empty() ? 0.0 : *std::max_element(envelope.begin(), envelope.end());
  if (loudest > 0.0) {
    for (double& value : envelope) value /= loudest;
  }
  return envelope;
}

// A stretch of sound in an envelope: windows [First, Last], with the longest run of windows
// below kDropoutLevel inside it.
struct SoundSpan {
  std::size_t First = 0;
  std::size_t Last = 0;
  std::size_t LongestDip = 0;
  double Milliseconds() const { return (Last - First + 1) * kEnvelopeMs; }
  double DipMilliseconds() const { return LongestDip * kEnvelopeMs; }
};

inline constexpr double kDropoutLevel = 0.2;

// The sounds of an envelope, separated by at least `pauseMs` below kDropoutLevel; shorter
// dips belong to the sound they are in (and are what continuity measures).
inline std::vector<SoundSpan> Sounds(const std::vector<double>& envelope, double pauseMs) {
  const auto pause = static_cast<std::size_t>(pauseMs / kEnvelopeMs);
  std::vector<SoundSpan> sounds;
  std::size_t quiet = 0;
  for (std::size_t k = 0; k < envelope.size(); ++k) {
    if (envelope[k] <= kDropoutLevel) {
      ++quiet;
      continue;
    }
    if (sounds.empty() || quiet >= pause) {
      sounds.push_back({k, k, 0});
    } else {
      sounds.back().LongestDip = std::max(sounds.back().LongestDip, quiet);
      sounds.back().Last = k;
    }
    sounds.back().Last = k;
    quiet = 0;
  }
  return sounds;
}

inline std::unique_ptr<Background> RestartSoundServer(const std::string& logPath) {
  const std::string socket = std::string(std::getenv("PULSE_SERVER")).substr(5);  // "unix:"
  const std::string sink = PulseSink();
  const std::string rate = std::getenv("TONLARK_PULSE_RATE");
  const std::string channels = std::getenv("TONLARK_PULSE_CHANNELS");
  auto server = std::make_unique<Background>(
      std::vector<std::string>{
          "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
          "--system=no", "--disable-shm=yes", "--log-target=stderr", "--log-level=error",
          "--load=module-null-sink sink_name=" + sink + " rate=" + rate + " channels=" + channels,
          "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
      logPath + ".out", logPath);
  const bool up = WaitFor([] { return std::system("pactl info >/dev/null 2>&1") == 0; },
                          std::chrono::seconds(10));
  if (!up || std::system(("pactl set-default-sink " + sink + " && pactl set-default-source " +
                          sink + ".monitor")
                             .c_str()) != 0) {
    return nullptr;
  }
  return server;
}

}  // namespace tonlark::testing
