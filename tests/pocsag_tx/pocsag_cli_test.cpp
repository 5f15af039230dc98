// `tonlark-cli encode pocsag` as a user runs it: refusals, and WAV files that hold exactly
// the samples a sound card would have been given.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "encoders/common/waveoutput.h"
#include "encoders/pocsag_tx/pocsend.h"
#include "platform/audio_file.h"
#include "platform/wave_output_memory.h"

namespace tonlark::encoders {
namespace {

namespace fs = std::filesystem;

class CliPocsagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pocsag_cli_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Run {
    int exit = -1;
    std::string err;
  };

  // Runs the built tool in the temporary folder, so no language.df of the caller is seen.
  Run Encode(const std::string& args) {
    const std::string err = (dir_ / "stderr.txt").string();
    const std::string command = "cd '" + dir_.string() + "' && '" + TONLARK_CLI_PATH +
                                "' encode pocsag " + args + " >/dev/null 2>'" + err + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove(err);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
  }

  std::vector<std::string> FilesLeft() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    return names;
  }

  fs::path dir_;
};

TEST_F(CliPocsagTest, BadValuesGiveOneErrorLineAndWriteNothing) {
  const std::string tooLong(286, 'x');
  const char* cases[] = {
      "--call 2097152:alpha:0:x",
      "--call=-1:alpha:0:x",
      "--call 12:beep:0",
      "--call 12:alpha:4:x",
      "--call 12:alpha",
      "--call 12:alpha:0:x --language Klingon",
      "--call 12:numeric:0:x --rate 0",
      "--call 12:numeric:0:x --rate=-1200",
      "--call 12:numeric:0:x --filter --cutoff=-1",
      "--call 1:tone:0 --call 2:tone:0 --call 3:tone:0 --call 4:tone:0 --call 5:tone:0 "
      "--call 6:tone:0",
  };
  std::vector<std::string> all(std::begin(cases), std::end(cases));
  all.push_back("--call 12:alpha:0:" + tooLong);
  all.push_back("--preamble 10000 --call 8:numeric:0:" + std::string(490, '1') +
                " --call 9:numeric:0:" + std::string(490, '2') + " --call 10:numeric:0:" +
                std::string(490, '3') + " --call 11:numeric:0:" + std::string(490, '4'));
  for (const std::string& args : all) {
    SCOPED_TRACE(args.substr(0, 80));
    const Run run = Encode(args + " -o out.wav");
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(FilesLeft().empty());
  }
}

std::vector<std::int16_t> ReadWav(const fs::path& path, double& rate) {
  std::string error;
  auto source =
      platform::AudioFileSource::Open(path.string(), platform::ChannelChoice::kRight, error);
  EXPECT_NE(source, nullptr) << error;
  std::vector<std::int16_t> samples;
  if (!source) return samples;
  rate = source->Rate();
  double chunk[4096];
  while (std::size_t n = source->Read(chunk, 4096)) {
    for (std::size_t i = 0; i < n; ++i) samples.push_back(static_cast<std::int16_t>(chunk[i]));
  }
  return samples;
}

// The file must equal the device feed of the same send, polarity and clipping included.
TEST_F(CliPocsagTest, FileHoldsExactlyTheDeviceSamples) {
  const char* source = std::getenv("TONLARK_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const fs::path languageFile = fs::path(source) / "encoders/pocsag_tx/language.df";
  const Run run = Encode(
      "--rate 1600 --preamble 300 --call '12345:alpha:0:Grüße, Öl: ja' --call 777:tone:2 "
      "--call 1234567:numeric:3:0-12[3]U --language Deutsch --language-file '" +
      languageFile.string() +
      "' --filter --cutoff 9000 --invert --level 7 --sample-rate 22050 --seed 77 -o out.wav");
  ASSERT_EQ(run.exit, 0) << run.err;
  double rate = 0;
  const std::vector<std::int16_t> file = ReadWav(dir_ / "out.wav", rate);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(FilesLeft(), std::vector<std::string>{"out.wav"});

  LanguageTable language;
  language.LoadLanguage("Deutsch", languageFile);
  PocsagSender sender(language, 77);
  platform::MemoryWaveOutput device;
  WaveOutput output(device);
  output.SampleRate = 22050;
  output.Polarity = -1;
  PocsagSendSettings settings;
  settings.BitRate = 1600.0;
  settings.PreambleLength = 300;
  settings.Calls = {{PocsagCallMode::kAlpha, 12345, 0,
                     "Gr\xFC\xDF"
                     "e, \xD6l: ja"},
                    {PocsagCallMode::kTone, 777, 2, ""},
                    {PocsagCallMode::kNumeric, 1234567, 3, "0-12[3]U"}};
  settings.AliasingFilter = true;
  settings.CutoffFrequency = 9000.0;
  settings.LevelPosition = 7;
  ASSERT_EQ(SendTransmission(sender, output, settings).Status, SendStatus::kStarted);
  device.FinishAll();
  output.StopPlayback();
  ASSERT_EQ(file.size(), device.Samples.size());
  EXPECT_TRUE(file == device.Samples);
  EXPECT_EQ(file.size() % 1024, 0u);
  // Level 7 peaks at 32768: clipped, in both directions.
  EXPECT_NE(std::find(file.begin(), file.end(), std::int16_t{32767}), file.end());
  EXPECT_NE(std::find(file.begin(), file.end(), std::int16_t{-32768}), file.end());
}

}  // namespace
}  // namespace tonlark::encoders
