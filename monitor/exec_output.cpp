#include <fcntl.h>
#include <fmt/core.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "base/cp1252.h"
#include "monitor/exec_output.h"
#include "monitor/log.h"

extern char** environ;

namespace tonlark::monitor {
namespace {

// What the program learns besides the JSON on its standard input. Values are UTF-8 with
// every control character replaced, so they can be printed or logged as they are.
std::vector<std::string> CallEnvironment(const MonitorCall& call) {
  auto clean = [](const std::string& cp1252) {
    std::string text = Cp1252ToUtf8(cp1252);
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return text;
  };
  std::string heardBy;
  for (const std::string& label : call.HeardBy) heardBy += (heardBy.empty() ? "" : ",") + label;
  std::string codes = call.Code;
  for (const std::string& code : call.GroupedCodes) codes += "," + code;
  return {
      "TONLARK_ID=" + call.Id,
      "TONLARK_KIND=" + call.Kind,
      "TONLARK_FORMAT=" + call.Format,
      "TONLARK_CODE=" + clean(codes),
      "TONLARK_FUNCTION=" + (call.Function ? std::to_string(*call.Function) : std::string()),
      "TONLARK_NAME=" + clean(call.Name),
      "TONLARK_TEXT=" + clean(call.Text),
      "TONLARK_LABEL=" + clean(call.Label),
      "TONLARK_HEARD_BY=" + clean(heardBy),
      "TONLARK_RECORDING=" + clean(call.Recording),
  };
}

struct Job {
  MonitorCall Call;
  std::string Json;
};

class ExecOutput final : public Output {
 public:
  explicit ExecOutput(const OutputConfig& config) : Output(config) {}
  ~ExecOutput() override { Finish(0); }

  std::string Start() override {
    runner_ = std::thread([this] { Run(); });
    return "";
  }

  void Deliver(const MonitorCall& call, const std::string& json) override {
    {
      const std::lock_guard lock(mutex_);
      jobs_.push_back({call, json});
    }
    wake_.notify_all();
  }

  // Waits for the queued runs (each within its time limit) up to the grace.
  void Finish(double graceSeconds) override {
    if (!runner_.joinable()) return;
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
    while (Backlog() > 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    runner_.join();
    if (!jobs_.empty()) {
      LogLine(fmt::format("output {}: {} calls not run at the stop", Config().Name, jobs_.size()));
    }
  }

  std::int64_t Backlog() override {
    const std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(jobs_.size()) + (running_ ? 1 : 0);
  }
  std::int64_t Failures() const override { return failures_.load(); }

 private:
  void Run() {
    while (true) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
      }
      if (const std::string failure = RunOnce(job); !failure.empty()) {
        ++failures_;
        LogLine(fmt::format("output {}: call {}: {} {}", Config().Name, job.Call.Id,
                            Config().Command.front(), failure));
      }
      const std::lock_guard lock(mutex_);
      running_ = false;
    }
  }

  // Runs the program once; "" when it ended with status 0, else what went wrong.
  std::string RunOnce(const Job& job) {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
      return fmt::format("cannot be started ({})", std::strerror(errno));
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, "TONLARK_", 8) != 0) environment.emplace_back(*entry);
    }
    for (std::string& variable : CallEnvironment(job.Call))
      environment.push_back(std::move(variable));
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& word : Config().Command)
      argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that a run over time is stopped with all it started.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGUSR1);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    const int failed =
        posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    if (failed != 0) {
      ::close(input[1]);
      return fmt::format("cannot be started ({})", std::strerror(failed));
    }
    const std::string line = job.Json + "\n";
    // The program may ignore its input; a full pipe must not hold the monitor up.
    ::fcntl(input[1], F_SETFL, O_NONBLOCK);
    const ssize_t written = ::write(input[1], line.data(), line.size());
    (void)written;
    ::close(input[1]);

    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(Config().Timeout);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        ::kill(-child, SIGKILL);
        ::waitpid(child, &status, 0);
        return fmt::format("was stopped after {} s", Config().Timeout);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (WIFEXITED(status)) return fmt::format("ended with status {}", WEXITSTATUS(status));
    return fmt::format("was killed by signal {}", WTERMSIG(status));
  }

  std::thread runner_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool running_ = false;
  bool stopping_ = false;
  std::atomic<std::int64_t> failures_{0};
};

}  // namespace

std::unique_ptr<Output> MakeExecOutput(const OutputConfig& config) {
  return std::make_unique<ExecOutput>(config);
}

}  // namespace tonlark::monitor
