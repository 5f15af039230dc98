#pragma once

// The built tonlark-cli started in the background with standard streams of the test's
// choosing, for what a shell redirection cannot set up: a pipe whose reader has gone, an
// ignored SIGPIPE, a signal sent while the tool waits. Needs TONLARK_CLI_PATH.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tonlark::testing {

struct CliStreams {
  std::string workingDir = {};           // empty: the caller's folder
  std::string stdinPath = "/dev/null";   // opened for reading
  std::string stdoutPath = "/dev/null";  // opened for writing (created, truncated)
  int stdoutDescriptor = -1;             // used instead of stdoutPath when set
  std::string stderrPath = "/dev/null";  // opened for writing (created, truncated)
  bool ignoreSigpipe = false;
};

struct CliEnd {
  bool ended = false;  // false: still running at the deadline
  int exitCode = -1;   // when it exited
  int signal = 0;      // when a signal ended it
};

class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const CliStreams& streams) {
    // Built before the fork: the child of a process with threads may only exec.
    std::vector<char*> argv{const_cast<char*>(TONLARK_CLI_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (!streams.workingDir.empty() && ::chdir(streams.workingDir.c_str()) != 0) ::_exit(127);
    const int in = ::open(streams.stdinPath.c_str(), O_RDONLY);
    const int out = streams.stdoutDescriptor >= 0
                        ? streams.stdoutDescriptor
                        : ::open(streams.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(streams.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (streams.ignoreSigpipe) ::signal(SIGPIPE, SIG_IGN);
    ::execv(TONLARK_CLI_PATH, argv.data());
    ::_exit(127);
  }
  ~CliProcess() {
    if (pid_ > 0 && !end_.ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // True once the tool has a handler of its own for `signal` (waits at most 30 s), so that
  // a signal sent now tests the tool's handling and not its start-up.
  bool AwaitHandlerFor(int signal) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
        if ((caught >> (signal - 1)) & 1) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void Signal(int signal) const {
    if (pid_ > 0 && !end_.ended) ::kill(pid_, signal);
  }

  // Waits at most `limit` for the tool to end.
  CliEnd Wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!end_.ended && std::chrono::steady_clock::now() < deadline) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        end_.ended = true;
        if (WIFEXITED(raw)) end_.exitCode = WEXITSTATUS(raw);
        if (WIFSIGNALED(raw)) end_.signal = WTERMSIG(raw);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return end_;
  }

 private:
  pid_t pid_ = -1;
  CliEnd end_;
};

}  // namespace tonlark::testing
