// Failures that must not end in silence or a hang: standard output that cannot take what is
// written to it, and inputs or outputs that wait on a FIFO or pipe when a signal comes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/cli_runner.h"
#include "tests/support/file_size_limit.h"

namespace tonlark::testing {
namespace {

std::string Demo() { return std::string(std::getenv("TONLARK_SOURCE_DIR")) + "/samples/demo.wav"; }

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Where stdout goes: set up in the test, handed to the tool, closed here after the start.
struct Destination {
  std::string name;
  std::function<int(const TempDir&)> open;  // the descriptor for the tool's stdout
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

int DevFull(const TempDir&) { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }

// A file on a disk that is full after 300 bytes (the demo prints about 900).
int SmallDisk(const TempDir& dir) {
  return ::open(dir.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// A pipe whose reader has gone before the first line is written.
int ClosedPipe(const TempDir&) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  ::close(ends[0]);
  return ends[1];
}

TEST(CliStandardOutput, AWriteThatFailsEndsTheRunWithOneLineAndStatusTwo) {
  const Destination destinations[] = {
      {"/dev/full", DevFull}, {"full disk", SmallDisk, 300}, {"closed pipe", ClosedPipe}};
  const std::vector<std::vector<std::string>> decodes = {
      {"decode", Demo()},
      {"decode", "--json", Demo()},
  };
  // Short outputs: a disk that is full after 300 bytes takes them, the others do not.
  const std::vector<std::vector<std::string>> others = {
      {"encode", "zvei", "--symbols", "12345", "-o", "x.wav"},  // the summary line
      {"--version"},
  };
  for (const Destination& destination : destinations) {
    std::vector<std::vector<std::string>> commands = decodes;
    if (destination.fileSizeLimit == RLIM_INFINITY) {
      commands.insert(commands.end(), others.begin(), others.end());
    }
    for (const auto& args : commands) {
      std::string shown = destination.name + ":";
      for (const std::string& arg : args) shown += " " + arg;
      SCOPED_TRACE(shown);
      const TempDir dir;
      const int out = destination.open(dir);
      ASSERT_GE(out, 0);
      CliEnd end;
      {
        const FileSizeLimit limit(destination.fileSizeLimit);
        // SIGPIPE ignored: the write then fails with EPIPE instead of ending the process.
        CliProcess tool(args, {.workingDir = dir.Path(),
                               .stdoutDescriptor = out,
                               .stderrPath = dir.File("err.txt"),
                               .ignoreSigpipe = true});
        ::close(out);
        end = tool.Wait();
      }
      ASSERT_TRUE(end.ended);
      EXPECT_EQ(end.signal, 0);
      EXPECT_EQ(end.exitCode, 2);
      const std::string err = ReadAll(dir.File("err.txt"));
      EXPECT_EQ(Lines(err), 1) << err;
      EXPECT_NE(err.find("cannot write standard output"), std::string::npos) << err;
    }
  }
}

// The status lines were asked for: losing them is a failure too, told by the status alone
// (the stream that would carry the line is the one that failed).
TEST(CliStandardOutput, StatusLinesThatCannotBeWrittenEndTheRunWithStatusTwo) {
  CliProcess tool({"decode", "--status", Demo()}, {.stderrPath = "/dev/full"});
  const CliEnd end = tool.Wait();
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.exitCode, 2);
}

TEST(CliDecode, AnEmptyInputNameIsRefused) {
  // The guard ends a tool that took the empty name for "the sound card" and kept listening.
  const CliRun run = RunCli("decode ''", {.stdinPath = "/dev/null", .launcher = "timeout 20"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(Lines(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("empty"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
}

// The first `bytes` of the demo recording, as a writer that then stalls would have sent.
std::string DemoStart(std::size_t bytes) { return ReadAll(Demo()).substr(0, bytes); }

// A decode whose input waits on a writer ends on Ctrl-C and SIGTERM like one of a device:
// at once, with status 0.
TEST(CliDecode, InputThatWaitsOnAStalledWriterEndsOnInterrupt) {
  struct Case {
    std::string name;
    std::string sent;  // what the writer sends before it stalls; none: it never opens
    bool namedFifo;    // else a pipe on stdin, read as raw samples
    int signal;
  };
  const Case cases[] = {
      {"FIFO without a writer", "", true, SIGTERM},
      {"FIFO, stalled within the header", DemoStart(30), true, SIGINT},
      {"FIFO, stalled within the samples", DemoStart(40000), true, SIGTERM},
      {"pipe on stdin, stalled", std::string(40000, '\0'), false, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string fifo = dir.File("input.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writer keeps its end open until the tool has ended, as a stalled one would.
    int writer = -1;
    std::thread opener([&] {
      if (c.sent.empty() && c.namedFifo) return;
      writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      if (writer >= 0) ::write(writer, c.sent.data(), c.sent.size());
    });
    const std::vector<std::string> args =
        c.namedFifo ? std::vector<std::string>{"decode", "input.fifo"}
                    : std::vector<std::string>{"decode", "--rate", "11025", "-"};
    CliProcess tool(args, {.workingDir = dir.Path(),
                           .stdinPath = c.namedFifo ? "/dev/null" : fifo,
                           .stderrPath = dir.File("err.txt")});
    opener.join();
    ASSERT_TRUE(tool.AwaitHandlerFor(c.signal));
    // Time to reach the wait; the outcome does not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tool.Signal(c.signal);
    const CliEnd end = tool.Wait(std::chrono::seconds(10));
    if (writer >= 0) ::close(writer);
    ASSERT_TRUE(end.ended) << "still waiting 10 s after the signal";
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(ReadAll(dir.File("err.txt")), "");
  }
}

// An encode into a FIFO ends on SIGTERM whether the FIFO has no reader yet or one that has
// stopped reading (the file, about 190 kB, is more than the FIFO holds).
TEST(CliEncode, OutputFifoWithoutAWillingReaderEndsOnSigtermAndLeavesNothing) {
  for (const bool readerStalls : {false, true}) {
    SCOPED_TRACE(readerStalls ? "reader that does not read" : "no reader");
    const TempDir dir;
    const std::string fifo = dir.File("out.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Non-blocking: a reader end opens at once and is then simply never read.
    const int reader = readerStalls ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    const TempDir logs;
    CliProcess tool(
        {"encode", "pocsag", "--preamble", "10000", "--call", "1:tone:0", "-o", "out.wav"},
        {.workingDir = dir.Path(), .stderrPath = logs.File("err.txt")});
    ASSERT_TRUE(tool.AwaitHandlerFor(SIGTERM));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tool.Signal(SIGTERM);
    const CliEnd end = tool.Wait(std::chrono::seconds(10));
    if (reader >= 0) ::close(reader);
    ASSERT_TRUE(end.ended) << "still waiting on the FIFO 10 s after SIGTERM";
    EXPECT_EQ(end.exitCode, 143);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.wav"});
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(ReadAll(logs.File("err.txt")),
              "tonlark-cli: encode pocsag: interrupted, out.wav not written\n");
  }
}

}  // namespace
}  // namespace tonlark::testing
