// The WAV files `tonlark-cli encode ... -o` writes, byte for byte: every format, plain and
// band-limited, at several rates. The files in golden/ were written by the tool and pin its
// output, so that a rework of the synthesis or of the way it reaches the file cannot change a
// sample or the header unnoticed. TONLARK_UPDATE_GOLDEN=1 rewrites them (only after a change
// of the signal that was meant).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/cli_runner.h"

namespace tonlark::cli {
namespace {

using testing::CliRun;
using testing::ReadAll;
using testing::RunCli;
using testing::TempDir;

struct GoldenCase {
  const char* file;
  const char* args;
};

const GoldenCase kCases[] = {
    {"zvei_11025.wav", "zvei --symbols 12345"},
    {"ccir_ramped_48000.wav",
     "zvei --table ccir --symbols 5590a --ramped --level 6 --sample-rate 48000"},
    {"fms_11025.wav", "fms --org 6 --state 9 --place 21 --vehicle 1A2B --status 5"},
    {"fms_filtered_text_22050.wav",
     "fms --org 6 --state 9 --place 21 --vehicle 1A2B --status 5 --tki 2 --direction 1 "
     "--text 'Grüße' --filter --cutoff 3000 --sample-rate 22050"},
    {"pocsag_1200_11025.wav", "pocsag --call 12345:alpha:0:Testnachricht"},
    {"pocsag_512_filtered_inverted_22050.wav",
     "pocsag --rate 512 --preamble 100 --call 8:numeric:1:0123 --filter --invert "
     "--sample-rate 22050"},
    {"pocsag_2400_48000.wav",
     "pocsag --rate 2400 --preamble 64 --call 2097151:tone:3 --call 7:alpha:2:x "
     "--level 8 --sample-rate 48000"},
};

std::string GoldenPath(const std::string& file) {
  const char* source = std::getenv("TONLARK_SOURCE_DIR");
  return std::string(source != nullptr ? source : ".") + "/tests/apps/tonlark-cli/golden/" + file;
}

TEST(EncodeGolden, FilesAreTheSameByteForByte) {
  const bool update = std::getenv("TONLARK_UPDATE_GOLDEN") != nullptr;
  for (const GoldenCase& c : kCases) {
    TempDir dir;
    const CliRun run = RunCli(std::string("encode ") + c.args + " --seed 77 -o out.wav",
                              {.workingDir = dir.Path()});
    ASSERT_EQ(run.exitCode, 0) << c.args << ": " << run.err;
    const std::string written = ReadAll(dir.File("out.wav"));
    ASSERT_GT(written.size(), 44u) << c.args;
    if (update) {
      std::ofstream(GoldenPath(c.file), std::ios::binary) << written;
      continue;
    }
    const std::string golden = ReadAll(GoldenPath(c.file));
    ASSERT_FALSE(golden.empty()) << "missing " << GoldenPath(c.file);
    EXPECT_EQ(written.size(), golden.size()) << c.file;
    EXPECT_TRUE(written == golden) << c.file << " differs from what the tool wrote before";
  }
}

}  // namespace
}  // namespace tonlark::cli
