// What `tonlark-cli decode` prints and logs, byte for byte, for a corpus of recordings: the
// demo, clean and noisy mixes of every format at several rates, and POCSAG through a
// receiver's line output; both receive chains, both five-tone tables, text with both POCSAG
// logs, and JSON. The files in golden/decode/ were written by the tool and pin its output, so
// that a rework of how decoded calls leave the decoders cannot change a byte unnoticed.
// TONLARK_UPDATE_GOLDEN=1 rewrites them (only after a change of the output that was meant).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli_runner.h"

namespace tonlark::cli {
namespace {

using testing::CliRun;
using testing::ReadAll;
using testing::RunCli;
using testing::TempDir;

std::string SourceDir() {
  const char* source = std::getenv("TONLARK_SOURCE_DIR");
  return source != nullptr ? source : ".";
}

std::string GoldenDir() { return SourceDir() + "/tests/apps/tonlark-cli/golden/decode/"; }

struct Input {
  const char* name;   // golden file stem
  std::string path;   // the recording
  const char* extra;  // options the recording needs
};

std::vector<Input> Inputs() {
  const std::string corpus = GoldenDir();
  return {
      {"demo", SourceDir() + "/samples/demo.wav", ""},
      {"mixed_clean_11025", corpus + "mixed_clean_11025.wav", ""},
      {"mixed_noisy_11025", corpus + "mixed_noisy_11025.wav", ""},
      {"mixed_bad_11025", corpus + "mixed_bad_11025.wav", ""},
      {"mixed_noisier_22050", corpus + "mixed_noisier_22050.wav", ""},
      {"mixed_44100", corpus + "mixed_44100.wav", ""},
      {"line_11025", corpus + "line_11025.wav", "--characteristic line"},
  };
}

// A log file without its start line, which follows the system clock.
std::string LogWithoutStartTime(const std::string& path) {
  std::istringstream in(ReadAll(path));
  std::string kept;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Starttime", 0) == 0) continue;
    kept += line + '\n';
  }
  return kept;
}

// The one log in `dir` whose name starts with `prefix`.
std::string LogFile(const TempDir& dir, const std::string& prefix) {
  for (const std::string& name : dir.Names()) {
    if (name.rfind(prefix, 0) == 0) return dir.File(name);
  }
  return {};
}

void Compare(const std::string& file, const std::string& written, bool update) {
  const std::string path = GoldenDir() + file;
  if (update) {
    std::ofstream(path, std::ios::binary) << written;
    return;
  }
  std::ifstream probe(path);
  ASSERT_TRUE(probe.good()) << "missing " << path;
  const std::string golden = ReadAll(path);
  EXPECT_TRUE(written == golden) << file << " differs from what the tool printed before:\n"
                                 << written;
}

struct ChainRun {
  const char* receiver;
  const char* table;
};

const ChainRun kRuns[] = {{"exact", "zvei"}, {"exact", "ccir"}, {"sensitive", "zvei"},
                     {"sensitive", "ccir"}};

TEST(DecodeGolden, TextAndLogsAreTheSameByteForByte) {
  const bool update = std::getenv("TONLARK_UPDATE_GOLDEN") != nullptr;
  for (const Input& input : Inputs()) {
    for (const ChainRun& run : kRuns) {
      TempDir logs;
      const std::string stem =
          std::string(input.name) + "." + run.receiver + "." + run.table;
      const CliRun decoded =
          RunCli("decode '" + input.path + "' --clock file --seed 5 --receiver " + run.receiver +
                 " --table " + run.table + " " + input.extra + " --log-dir '" + logs.Path() + "'",
                 {.env = "LC_ALL=C.UTF-8"});
      ASSERT_EQ(decoded.exitCode, 0) << stem << ": " << decoded.err;
      Compare(stem + ".txt", decoded.out, update);
      Compare(stem + ".messages",
              LogWithoutStartTime(LogFile(logs, "POCSAG-Decoder-Messages-Log")), update);
      Compare(stem + ".stream", LogWithoutStartTime(LogFile(logs, "POCSAG-Decoder-Stream-Log")),
              update);
    }
  }
}

TEST(DecodeGolden, JsonIsTheSameByteForByte) {
  const bool update = std::getenv("TONLARK_UPDATE_GOLDEN") != nullptr;
  for (const Input& input : Inputs()) {
    for (const ChainRun& run : kRuns) {
      const std::string stem =
          std::string(input.name) + "." + run.receiver + "." + run.table;
      const CliRun decoded =
          RunCli("decode '" + input.path +
                     "' --json --clock file --start 2026-12-15T10:00:00Z --seed 5 --receiver " +
                 run.receiver + " --table " + run.table + " " + input.extra,
                 {.env = "LC_ALL=C.UTF-8 TZ=UTC"});
      ASSERT_EQ(decoded.exitCode, 0) << stem << ": " << decoded.err;
      Compare(stem + ".json", decoded.out, update);
    }
  }
}

}  // namespace
}  // namespace tonlark::cli
