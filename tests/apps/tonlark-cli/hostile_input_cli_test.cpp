// tonlark-cli against hostile but fair use: odd destinations, links that loop, FIFOs, a
// full log disk, lying file headers, control codes in what it echoes and odd numbers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/audio_test_files.h"
#include "tests/support/cli_runner.h"
#include "tests/support/pocsag_signal.h"

namespace tonlark::testing {
namespace {

namespace fs = std::filesystem;

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class HostileCliTest : public ::testing::Test {
 protected:
  CliRun Run(const std::string& args, CliOptions options = {}) {
    if (options.workingDir.empty()) options.workingDir = dir_.Path();
    if (options.stdinPath.empty()) options.stdinPath = "/dev/null";
    return RunCli(args, options);
  }

  // A second of quiet noise at 11025 Hz.
  std::string QuietWav(const std::string& name) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(
        WriteAudioFile(path, 11025, 1, 11025, [](int, long n) { return (n * 7919) % 5 - 2.0; }));
    return path;
  }

  TempDir dir_;
};

const std::string kZvei = "encode zvei --symbols 12345 --seed 5 ";

// -o writes through to what is not a regular file and replaces a regular file only once the
// new one is complete, under a name nobody can plant a link on beforehand.
TEST_F(HostileCliTest, OutputWritesThroughFifosLinksAndStandardOutput) {
  ASSERT_EQ(Run(kZvei + "-o reference.wav").exitCode, 0);
  const std::string reference = ReadAll(dir_.File("reference.wav"));
  ASSERT_GT(reference.size(), 44u);

  const CliRun toStdout = Run(kZvei + "-o -");
  EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err;
  EXPECT_TRUE(toStdout.out == reference);
  EXPECT_NE(toStdout.err.find("standard output"), std::string::npos) << toStdout.err;

  // A link to a file elsewhere stays a link; the file it names gets the new content.
  fs::create_directory(dir_.File("elsewhere"));
  std::ofstream(dir_.File("elsewhere/real.wav")) << "old";
  fs::create_symlink("elsewhere/real.wav", dir_.File("link.wav"));
  const CliRun throughLink = Run(kZvei + "-o link.wav");
  EXPECT_EQ(throughLink.exitCode, 0) << throughLink.err;
  EXPECT_TRUE(fs::is_symlink(dir_.File("link.wav")));
  EXPECT_TRUE(ReadAll(dir_.File("elsewhere/real.wav")) == reference);
  EXPECT_EQ(fs::status(dir_.File("elsewhere/real.wav")).permissions(),
            fs::status(dir_.File("reference.wav")).permissions());

  // A FIFO stays a FIFO and its reader gets the whole file.
  const std::string fifo = dir_.File("fifo.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadAll(fifo); });
  const CliRun throughFifo = Run(kZvei + "-o fifo.wav");
  reader.join();
  EXPECT_EQ(throughFifo.exitCode, 0) << throughFifo.err;
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(received == reference);
}

TEST_F(HostileCliTest, LinkPlantedOnATemporaryNameIsNotFollowed) {
  ASSERT_EQ(Run(kZvei + "-o reference.wav").exitCode, 0);
  std::ofstream(dir_.File("victim.txt")) << "precious";
  // The shell plants links on the names the tool used to write under (the target with
  // ".part" and the process number, which `exec` keeps), then becomes the tool.
  const CliRun run =
      Run(kZvei + "-o out.wav", {.launcher = "ln -s victim.txt out.wav.part$$ && exec"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadAll(dir_.File("victim.txt")), "precious");
  EXPECT_TRUE(ReadAll(dir_.File("out.wav")) == ReadAll(dir_.File("reference.wav")));
  // Nothing else is left behind: the reference, the victim, the output and the link.
  EXPECT_EQ(dir_.Names().size(), 4u);
}

// A sticky folder everyone may write to (/tmp): a link planted there by another user is not
// followed, whether it leads to a file that would be replaced or to a FIFO or device that
// would be written through; links of the writer's own or of the folder's owner are.
TEST_F(HostileCliTest, LinksOfOtherUsersInSharedFoldersAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give links and folders other owners";
  constexpr uid_t kOther = 4321;
  constexpr uid_t kFolderOwner = 4322;
  ASSERT_EQ(Run(kZvei + "-o reference.wav").exitCode, 0);
  const std::string reference = ReadAll(dir_.File("reference.wav"));
  ASSERT_EQ(::mkfifo(dir_.File("victim.fifo").c_str(), 0666), 0);
  struct Case {
    std::string name;
    uid_t linkOwner;
    std::string target;  // relative to the shared folder
    bool followed;
  };
  const Case cases[] = {
      {"another user's link to a file", kOther, "../victim.wav", false},
      {"another user's link to a FIFO", kOther, "../victim.fifo", false},
      {"another user's link to a device", kOther, "/dev/null", false},
      {"the folder owner's link", kFolderOwner, "../victim.wav", true},
      {"our own link", ::geteuid(), "../victim.wav", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shared = dir_.File("shared");
    fs::remove_all(shared);
    ASSERT_TRUE(fs::create_directory(shared));
    ASSERT_EQ(::chown(shared.c_str(), kFolderOwner, kFolderOwner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    std::ofstream(dir_.File("victim.wav")) << "precious";
    const std::string link = shared + "/planted.wav";
    fs::create_symlink(c.target, link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

    const CliRun run = Run(kZvei + "-o shared/planted.wav", {.launcher = "timeout -k 5 20"});
    EXPECT_TRUE(fs::is_symlink(link));
    if (c.followed) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_TRUE(ReadAll(dir_.File("victim.wav")) == reference);
    } else {
      EXPECT_EQ(run.exitCode, 2) << run.err;
      EXPECT_EQ(Lines(run.err), 1) << run.err;
      EXPECT_NE(run.err.find("planted.wav"), std::string::npos) << run.err;
      EXPECT_EQ(ReadAll(dir_.File("victim.wav")), "precious");
    }
    EXPECT_EQ(fs::directory_iterator(shared)->path().filename(), "planted.wav");
  }
}

TEST_F(HostileCliTest, FilesystemFailuresAreOneLineAndExitTwo) {
  const std::string input = QuietWav("in.wav");
  fs::create_symlink("loop", dir_.File("loop"));
  const char* cases[] = {
      "decode --log-dir loop in.wav",
      "decode --log-dir loop/sub in.wav",
      "decode loop",
      "encode pocsag --call 1:tone:0 -o x.wav --language-file loop",
      "encode pocsag --call 1:tone:0 -o x.wav --language-file loop/language.df",
      "encode pocsag --call 1:tone:0 -o loop",
      "encode zvei --symbols 12345 -o loop/x.wav",
  };
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    const CliRun run = Run(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("loop"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir_.File("loop")));
  }
  EXPECT_EQ(dir_.Names().size(), 2u);  // in.wav and the link
}

// The input is opened once: a FIFO whose writer comes and goes without a word is read to
// its end instead of being waited on by a second open that no writer will ever answer.
TEST_F(HostileCliTest, FifoWhoseWriterLeavesAtOnceEndsTheDecoder) {
  const std::string fifo = dir_.File("input.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    // Opens for writing as soon as the tool has it open for reading, and leaves.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // A guard against a hang, not a speed goal: timeout ends a stuck tool with 124.
  const CliRun run = Run("decode input.fifo", {.launcher = "timeout 60"});
  writer.join();
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_EQ(Lines(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("input.fifo"), std::string::npos) << run.err;
}

// A log disk that fills up mid-run: the tool says so once, decodes to the end, leaves the
// log with whole lines only and ends non-zero. The file-size limit makes any file of the
// tool's fail past its size just as a full disk would.
TEST_F(HostileCliTest, LogWriteFailureIsReportedOnceAndTheRunEndsNonZero) {
  namespace sig = pocsag_signal;
  std::vector<sig::Call> calls;
  for (std::uint32_t address = 1000; address <= 6000; address += 1000) {
    calls.push_back(sig::ToneCall(address, 0));
  }
  sig::NrzOptions options;
  options.LeadingSilence = 5000;
  options.TrailingSilence = 11025;
  const auto samples = sig::NrzSamples(sig::TransmissionBits(sig::LayOutCalls(calls)), options);
  ASSERT_TRUE(WriteAudioFile(dir_.File("calls.wav"), 11025, 1, static_cast<long>(samples.size()),
                             [&](int, long n) { return samples[n]; }));
  // The header (about 170 bytes) and three of the six 78-byte lines fit; the summary and
  // the six short lines on stdout, and the stream log with its one line, stay below.
  constexpr int kLimit = 420;
  const CliRun run =
      Run("decode --pocsag --log-dir logs calls.wav",
          {.env = "LC_ALL=C", .launcher = "prlimit --fsize=" + std::to_string(kLimit) + " --"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(Lines(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("messages log"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(std::strerror(EFBIG)), std::string::npos) << run.err;
  for (const char* address : {"0001000", "0006000"}) {
    EXPECT_NE(run.out.find(std::string(address) + ":\t0\tBeep"), std::string::npos) << run.out;
  }
  std::string messages;
  for (const auto& entry : fs::directory_iterator(dir_.File("logs"))) {
    if (entry.path().filename().string().starts_with("POCSAG-Decoder-Messages-Log")) {
      messages = ReadAll(entry.path().string());
    }
  }
  const std::string columns = "message\r\n\r\n";
  ASSERT_NE(messages.find(columns), std::string::npos) << messages;
  // Whole lines only, and fewer than the six calls: the cut one went again.
  const std::string lines = messages.substr(messages.find(columns) + columns.size());
  const std::regex line(
      " \\d\\d:\\d\\d:\\d\\d  \\d\\d:\\d\\d:\\d\\d   000\\d000          0           0   Beep "
      "{14}\r\n");
  constexpr std::size_t kLineLength = 75;
  EXPECT_LE(messages.size(), static_cast<std::size_t>(kLimit));
  EXPECT_GE(lines.size(), kLineLength) << lines;
  EXPECT_LT(lines.size(), 6 * kLineLength) << lines;
  EXPECT_EQ(lines.size() % kLineLength, 0u) << lines;
  for (std::size_t at = 0; at + kLineLength <= lines.size(); at += kLineLength) {
    EXPECT_TRUE(std::regex_match(lines.substr(at, kLineLength), line)) << lines;
  }
}

TEST_F(HostileCliTest, HeaderRatesOutsideTheDecodersRangeAreRefused) {
  // A WAV header whose rate fields are rewritten after the fact: the data stays 64 samples.
  auto withRate = [&](std::uint32_t rate) {
    const std::string path = dir_.File("rate" + std::to_string(rate) + ".wav");
    EXPECT_TRUE(WriteAudioFile(path, 8000, 1, 64, [](int, long n) { return n * 100.0; }));
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::uint32_t byteRate = rate * 2;
    char fields[8];
    for (int i = 0; i < 4; ++i) {
      fields[i] = static_cast<char>(rate >> (8 * i));
      fields[4 + i] = static_cast<char>(byteRate >> (8 * i));
    }
    file.seekp(24);
    file.write(fields, sizeof fields);
    return path;
  };
  struct Case {
    std::uint32_t rate;
    int exitCode;
  };
  for (const Case c : {Case{1, 2}, Case{999, 2}, Case{1000001, 2}, Case{2000000000, 2},
                       Case{1000, 0}, Case{1000000, 0}}) {
    SCOPED_TRACE(c.rate);
    const CliRun run = Run("decode '" + withRate(c.rate) + "'");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode == 0) continue;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(std::to_string(c.rate) + " Hz"), std::string::npos) << run.err;
  }
}

// Only the final line end is a control code; everything echoed shows its codes by name.
void ExpectCleanOneLine(const std::string& err) {
  EXPECT_EQ(Lines(err), 1) << err;
  for (std::size_t i = 0; i + 1 < err.size(); ++i) {
    const auto c = static_cast<unsigned char>(err[i]);
    EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << i << " of " << err;
  }
  EXPECT_NE(err.find("<ESC>"), std::string::npos) << err;
}

TEST_F(HostileCliTest, EchoedTextReachesTheTerminalWithItsControlCodesNamed) {
  std::ofstream(dir_.File("language.df")) << "LANGUAGE=Evil\x1b]0;owned\x07\r\nLANGUAGE=Two\n";
  const char* cases[] = {
      "encode pocsag --call 1:alpha:0:x --language 'a\x1b[2J' -o x.wav",
      "encode pocsag --call 1:alpha:0:x --language 'a' -o x.wav",
      "encode pocsag --call '1\x1b[2J:alpha:0:x' -o x.wav",
      "encode zvei --symbols '\x1b[2J1' -o x.wav",
      "encode fms --org 1 --state 1 --place '\x1b[31m' --vehicle 1 --status 1 -o x.wav",
      "encode fms --org 1 --state 1 --place 1 --vehicle '\x1b\n' --status 1 -o x.wav",
      "decode 'missing\x1b[2J.wav'",
      "decode --rate '\x1b[31m' -",
      "decode --table '\x1b[31m' -",
  };
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    const CliRun run = Run(args);
    EXPECT_EQ(run.exitCode, 2);
    ExpectCleanOneLine(run.err);
  }
}

TEST_F(HostileCliTest, NumbersAreCheckedAndClampsAreSaid) {
  const std::string input = QuietWav("in.wav");
  const std::string fms = "encode fms --org 1 --state 1 --place 1 --vehicle 1 --status 1 ";
  const std::string pocsag = "encode pocsag --call 1:tone:0 ";
  struct Case {
    std::string args;
    int exitCode;
    std::string mention;  // in the one line on stderr
  };
  const Case cases[] = {
      {kZvei + "--seed=-1 -o x.wav", 2, "--seed"},
      {kZvei + "--seed '' -o x.wav", 2, "--seed"},
      {kZvei + "--seed 18446744073709551616 -o x.wav", 2, "--seed"},
      {"decode --seed=-1 in.wav", 2, "--seed"},
      {"decode --seed 99999999999999999999999 in.wav", 2, "--seed"},
      {pocsag + "--preamble '' -o x.wav", 2, "--preamble"},
      {pocsag + "--preamble=-5 -o x.wav", 0, "sending 0 bits"},
      {pocsag + "--preamble 20000 -o x.wav", 0, "sending 10000 bits"},
      {fms + "--cutoff '' -o x.wav", 2, "--cutoff"},
      {fms + "--cutoff inf -o x.wav", 2, "finite"},
      {pocsag + "--filter --cutoff inf -o x.wav", 2, "finite"},
      {pocsag + "--rate '' -o x.wav", 2, "--rate"},
      {"encode pocsag --call 1:tone:0: -o x.wav", 0, ""},
      {pocsag + "--language-file /proc/self/mem -o x.wav", 2, "cannot read language file"},
      {pocsag + "--language-file . -o x.wav", 2, "cannot read language file"},
      {"decode --device -1", 2, "-1"},
      {kZvei + "--play --device -1", 2, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove(dir_.File("x.wav"));
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(fs::exists(dir_.File("x.wav")), c.exitCode == 0);
    if (c.mention.empty()) {
      EXPECT_EQ(run.err, "");
      continue;
    }
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_LT(run.err.size(), 200u) << run.err;
    EXPECT_NE(run.err.find(c.mention), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tonlark::testing
