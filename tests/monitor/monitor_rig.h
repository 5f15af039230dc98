#pragma once

// What the monitor's end-to-end tests start and talk to: test recordings made with the
// encoders, the monitor as a background process, a Mosquitto broker on a free localhost port,
// an MQTT subscriber and an HTTP server that records what is posted to it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli_runner.h"

namespace tonlark::testing {

// Waits up to `seconds` for `done`, checking every 20 ms.
inline bool WaitUntil(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Samples of a mono file at its own rate; the rate in `rate`.
inline std::vector<short> ReadMono(const std::string& path, int& rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<short> samples;
  if (file == nullptr) return samples;
  std::vector<short> frames(static_cast<std::size_t>(info.frames) * info.channels);
  sf_readf_short(file, frames.data(), info.frames);
  sf_close(file);
  for (sf_count_t f = 0; f < info.frames; ++f) samples.push_back(frames[f * info.channels]);
  rate = info.samplerate;
  return samples;
}

// The encoded transmissions one after another, each after `gapSeconds` of silence, as one
// mono WAV (all encoders write 11025 Hz).
inline bool JoinRecordings(const std::vector<std::string>& parts, double gapSeconds,
                           const std::string& out) {
  std::vector<short> all;
  int rate = 11025;
  for (const std::string& part : parts) {
    all.insert(all.end(), static_cast<std::size_t>(gapSeconds * rate), 0);
    const std::vector<short> samples = ReadMono(part, rate);
    if (samples.empty()) return false;
    all.insert(all.end(), samples.begin(), samples.end());
  }
  all.insert(all.end(), static_cast<std::size_t>(gapSeconds * rate), 0);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(out.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  const bool ok = sf_writef_short(file, all.data(), static_cast<sf_count_t>(all.size())) ==
                  static_cast<sf_count_t>(all.size());
  sf_close(file);
  return ok;
}

// A recording of POCSAG calls ("ADDRESS:alpha:F:TEXT" each), a second apart.
inline bool PocsagRecording(const TempDir& dir, const std::vector<std::string>& calls,
                            const std::string& out) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string part = dir.File("part" + std::to_string(i) + ".wav");
    // The call goes to the shell in single quotes; a quote inside ends and restarts them.
    std::string quoted;
    for (const char c : calls[i]) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    if (RunCli("encode pocsag --call '" + quoted + "' -o '" + part + "'").exitCode != 0) {
      return false;
    }
    parts.push_back(part);
  }
  return JoinRecordings(parts, 1.0, out);
}

inline int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

inline bool PortAccepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return ok;
}

// A program started in the background with its outputs in files; stopped by its process id.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
          const std::string& workingDir = "") {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) ::_exit(127);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = ::open("/dev/null", O_RDONLY);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::dup2(in, 0);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Process() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void Signal(int signal) const { ::kill(pid_, signal); }
  // The exit status, -1 when it did not exit by itself; waits for it.
  int Wait() {
    if (status_ >= 0 || pid_ <= 0) return exit_;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = status;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_;
  }
  // Waits up to `seconds`; false when it is still running.
  bool WaitFor(double seconds) {
    return WaitUntil(
        [&] {
          if (status_ >= 0) return true;
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
          status_ = status;
          exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          return true;
        },
        seconds);
  }
  int ExitCode() const { return exit_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  int exit_ = -1;
};

inline std::string MosquittoProgram() {
  for (const char* path : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "mosquitto";
}

// A Mosquitto broker on a localhost port, keeping its sessions and queued messages on disk
// across a restart.
class Broker {
 public:
  explicit Broker(const TempDir& dir) : dir_(dir), port_(FreePort()) {
    WriteFile(dir.File("mosquitto.conf"), "listener " + std::to_string(port_) +
                                              " 127.0.0.1\nallow_anonymous true\n"
                                              "persistence true\npersistence_location " +
                                              dir.Path() + "/\n");
  }
  bool Start() {
    process_ = std::make_unique<Process>(
        std::vector<std::string>{MosquittoProgram(), "-c", dir_.File("mosquitto.conf")},
        dir_.File("broker.out"), dir_.File("broker.err"));
    return WaitUntil([&] { return PortAccepts(port_); }, 10);
  }
  void Stop() {
    if (!process_) return;
    process_->Signal(SIGTERM);
    process_->Wait();
    process_.reset();
  }
  ~Broker() { Stop(); }
  int Port() const { return port_; }
  std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

 private:
  const TempDir& dir_;
  int port_;
  std::unique_ptr<Process> process_;
};

// Subscribes with a session the broker keeps, so that what is published while it is away
// waits for it.
class Subscriber {
 public:
  Subscriber(int port, const std::string& topic) {
    mosquitto_lib_init();
    client_ = mosquitto_new("tonlark-test-subscriber", false, this);
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto& me = *static_cast<Subscriber*>(self);
      const std::lock_guard lock(me.mutex_);
      me.messages_.emplace_back(m->topic,
                                std::string(static_cast<const char*>(m->payload), m->payloadlen));
    });
    mosquitto_connect_callback_set(client_, [](mosquitto* m, void* self, int rc) {
      if (rc == 0) {
        auto& me = *static_cast<Subscriber*>(self);
        mosquitto_subscribe(m, nullptr, me.topic_.c_str(), 1);
        ++me.connections_;
      }
    });
    topic_ = topic;
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    mosquitto_connect(client_, "127.0.0.1", port, 30);
    mosquitto_loop_start(client_);
  }
  ~Subscriber() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
  }
  // Waits for the `count`th connection (reconnections count too).
  bool WaitConnected(int count = 1) {
    return WaitUntil([&] { return connections_.load() >= count; }, 10);
  }
  std::vector<std::pair<std::string, std::string>> Messages() {
    const std::lock_guard lock(mutex_);
    return messages_;
  }
  bool WaitFor(std::size_t count, double seconds) {
    return WaitUntil([&] { return Messages().size() >= count; }, seconds);
  }

 private:
  mosquitto* client_ = nullptr;
  std::string topic_;
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> messages_;
};

// An HTTP server on a localhost port that appends every POST body as a line to a file and
// answers 200.
class HttpRecorder {
 public:
  explicit HttpRecorder(const TempDir& dir) : dir_(dir), port_(FreePort()) {
    WriteFile(
        dir.File("recorder.py"),
        "import http.server, sys\n"
        "class Recorder(http.server.BaseHTTPRequestHandler):\n"
        "    def do_POST(self):\n"
        "        body = self.rfile.read(int(self.headers['Content-Length']))\n"
        "        with open(sys.argv[2], 'ab') as f:\n"
        "            f.write(self.headers.get('Content-Type', '').encode() + b' ' + body + "
        "b'\\n')\n"
        "        self.send_response(200)\n"
        "        self.end_headers()\n"
        "    def log_message(self, *args):\n"
        "        pass\n"
        "http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), Recorder).serve_forever()\n");
  }
  bool Start() {
    process_ = std::make_unique<Process>(
        std::vector<std::string>{"python3", dir_.File("recorder.py"), std::to_string(port_),
                                 dir_.File("posted.txt")},
        dir_.File("recorder.out"), dir_.File("recorder.err"));
    return WaitUntil([&] { return PortAccepts(port_); }, 10);
  }
  ~HttpRecorder() {
    if (process_) process_->Signal(SIGTERM);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/alarm"; }
  int Port() const { return port_; }
  std::vector<std::string> Posted() const {
    std::ifstream in(dir_.File("posted.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  const TempDir& dir_;
  int port_;
  std::unique_ptr<Process> process_;
};

// The value of a string member of a JSON line ("" when absent).
inline std::string JsonText(const std::string& json, const std::string& key) {
  std::smatch match;
  if (std::regex_search(json, match, std::regex("\"" + key + "\":\"((?:[^\"\\\\]|\\\\.)*)\""))) {
    return match[1];
  }
  return "";
}

// The non-empty lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace tonlark::testing
