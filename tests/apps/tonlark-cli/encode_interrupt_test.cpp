// `tonlark-cli encode … -o FILE` stopped by Ctrl-C or SIGTERM while it writes: nothing is left
// under the final name or beside it, a file that was there stays as it was, and the exit
// status says which signal stopped it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli_runner.h"

namespace tonlark::cli {
namespace {

using testing::ReadAll;
using testing::TempDir;

// Starts the built tool with `args` in `folder`, its stderr going to `errPath`.
pid_t Start(const std::vector<std::string>& args, const std::string& folder,
            const std::string& errPath) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(folder.c_str()) != 0) ::_exit(127);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null = ::open("/dev/null", O_RDWR);
  if (err < 0 || null < 0) ::_exit(127);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(err, 2);
  // A tool that ignored the signal would write the whole long transmission; this bounds it.
  const rlimit size{std::uint64_t{256} << 20, std::uint64_t{256} << 20};
  ::setrlimit(RLIMIT_FSIZE, &size);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(TONLARK_CLI_PATH));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(TONLARK_CLI_PATH, argv.data());
  ::_exit(127);
}

// True once a file whose name starts with `prefix` appears in `folder` (waits at most 30 s).
bool AwaitFile(const TempDir& folder, const std::string& prefix) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : folder.Names()) {
      if (name.rfind(prefix, 0) == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(EncodeInterruptTest, InterruptedFileLeavesNothingAndExitsWithTheSignalsStatus) {
  struct Case {
    int signal;
    int status;
    bool fileExisted;
  };
  // Every signal that would end the process by default leaves nothing behind either.
  const Case cases[] = {{SIGINT, 130, true},  {SIGTERM, 143, false}, {SIGHUP, 129, false},
                        {SIGUSR1, 138, true}, {SIGALRM, 142, false}, {SIGPIPE, 141, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "signal " << c.signal);
    const TempDir folder;
    const TempDir logs;
    if (c.fileExisted) std::ofstream(folder.File("out.wav")) << "old";
    // About 1000 s of signal at 96 kHz: seconds of work, far more than it takes to interrupt.
    const pid_t pid = Start({"encode", "pocsag", "--rate", "10", "--preamble", "10000", "--call",
                             "1234:numeric:0:123", "--sample-rate", "96000", "-o", "out.wav"},
                            folder.Path(), logs.File("stderr.txt"));
    ASSERT_GT(pid, 0);
    // The temporary file exists once the tool has started writing.
    const bool writing = AwaitFile(folder, ".out.wav.");
    ::kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(writing);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status);

    const std::vector<std::string> expected =
        c.fileExisted ? std::vector<std::string>{"out.wav"} : std::vector<std::string>{};
    EXPECT_EQ(folder.Names(), expected);
    if (c.fileExisted) {
      EXPECT_EQ(ReadAll(folder.File("out.wav")), "old");
    }
    EXPECT_EQ(ReadAll(logs.File("stderr.txt")),
              "tonlark-cli: encode pocsag: interrupted, out.wav not written\n");
  }
}

}  // namespace
}  // namespace tonlark::cli
