// `tonlark-cli encode pocsag` as a user runs it: refusals, and WAV files that hold exactly
// the samples a sound card would have been given.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "encoders/playback/waveoutput.h"
#include "encoders/pocsag/pocsag_sender.h"
#include "platform/audio_file.h"
#include "platform/wave_output_memory.h"
#include "tests/support/cli_runner.h"

namespace tonlark::encoders {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::RunCli;
using testing::TempDir;

class CliPocsagTest : public ::testing::Test {
 protected:
  // Runs the built tool in the temporary folder, so no language.df of the caller is seen.
  CliRun Encode(const std::string& args) {
    return RunCli("encode pocsag " + args, {.workingDir = dir_.Path()});
  }

  TempDir dir_;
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
      // No bit boundary would ever come: the file would grow until the disk is full.
      "--call 12:numeric:0:x --rate 11025",
      "--call 12:numeric:0:x --rate 48000 --sample-rate 48000",
      "--call 12:numeric:0:x --rate 1e308",
      "--call 12:numeric:0:x --rate 1e-300",
      "--call 1:tone:0 --call 2:tone:0 --call 3:tone:0 --call 4:tone:0 --call 5:tone:0 "
      "--call 6:tone:0",
      // More than 4 GiB, which a WAV header cannot state: refused before a byte is written.
      "--call 1:tone:0 --rate 1 --sample-rate 384000 --preamble 5100",
  };
  std::vector<std::string> all(std::begin(cases), std::end(cases));
  all.push_back("--call 12:alpha:0:" + tooLong);
  all.push_back("--preamble 10000 --call 8:numeric:0:" + std::string(490, '1') +
                " --call 9:numeric:0:" + std::string(490, '2') + " --call 10:numeric:0:" +
                std::string(490, '3') + " --call 11:numeric:0:" + std::string(490, '4'));
  for (const std::string& args : all) {
    SCOPED_TRACE(args.substr(0, 80));
    const CliRun run = Encode(args + " -o out.wav");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(dir_.Names().empty());
  }
}

// Without --language-file the tool reads language.df from the folder it runs in, else the
// user's one in the config home, else the example installed with it (bin/../share/tonlark,
// which the build tree mirrors).
TEST_F(CliPocsagTest, LanguageFileFromWorkingFolderConfigHomeOrInstalledExample) {
  const fs::path work = fs::path(dir_.Path()) / "work";
  const fs::path home = fs::path(dir_.Path()) / "home";
  const fs::path xdg = fs::path(dir_.Path()) / "xdg";
  for (const fs::path& folder : {work, home / ".config" / "tonlark", xdg / "tonlark"}) {
    fs::create_directories(folder);
  }
  const std::string homeOnly = "HOME='" + home.string() + "' XDG_CONFIG_HOME=";
  const std::string withXdg = "HOME='" + home.string() + "' XDG_CONFIG_HOME='" + xdg.string() + "'";
  auto send = [&](const std::string& language, const std::string& env) {
    return RunCli("encode pocsag --call 12345:alpha:0:Test --language " + language + " -o out.wav",
                  {.workingDir = work.string(), .env = env});
  };
  auto known = [&](const std::string& language, const std::string& env) {
    const CliRun run = send(language, env);
    EXPECT_EQ(run.exitCode, 0) << language << ": " << run.err;
  };
  auto unknown = [&](const std::string& language, const std::string& env) {
    const CliRun run = send(language, env);
    EXPECT_EQ(run.exitCode, 2) << language;
    EXPECT_NE(run.err.find("unknown language"), std::string::npos) << run.err;
  };

  known("Deutsch", homeOnly);  // the installed example
  std::ofstream(home / ".config" / "tonlark" / "language.df") << "LANGUAGE=Eigen\n";
  known("Eigen", homeOnly);
  unknown("Deutsch", homeOnly);
  std::ofstream(xdg / "tonlark" / "language.df") << "LANGUAGE=Xdg\n";
  known("Xdg", withXdg);
  unknown("Eigen", withXdg);
  known("Eigen", homeOnly);
  std::ofstream(work / "language.df") << "LANGUAGE=Hier\n";
  known("Hier", withXdg);
  unknown("Xdg", withXdg);
  unknown("Eigen", homeOnly);
}

// A language.df in the working folder that cannot be read stops the encode with one line
// that names the file and why.
TEST_F(CliPocsagTest, UnreadableLanguageFileInTheWorkingFolderIsNamedWithTheReason) {
  // Reading the process's own memory from its start fails, whoever runs the test.
  fs::create_symlink("/proc/self/mem", fs::path(dir_.Path()) / "language.df");
  const CliRun run = Encode("--call 12345:alpha:0:Test -o out.wav");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "tonlark-cli: encode pocsag: cannot read language file " +
                         (fs::path(dir_.Path()) / "language.df").string() +
                         ": Input/output error\n");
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
  const fs::path languageFile = fs::path(source) / "encoders/pocsag/language.df";
  const CliRun run = Encode(
      "--rate 1600 --preamble 300 --call '12345:alpha:0:Grüße, Öl: ja' --call 777:tone:2 "
      "--call 1234567:numeric:3:0-12[3]U --language Deutsch --language-file '" +
      languageFile.string() +
      "' --filter --cutoff 9000 --invert --level 7 --sample-rate 22050 --seed 77 -o out.wav");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  double rate = 0;
  const std::vector<std::int16_t> file = ReadWav(dir_.File("out.wav"), rate);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"out.wav"});

  LanguageTable language;
  language.LoadLanguage("Deutsch", languageFile);
  PocsagSender sender(language, 77);
  platform::MemoryWaveOutput device;
  WaveOutput output(device);
  output.Polarity = -1;
  PocsagSendSettings settings;
  settings.SampleRate = 22050;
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
