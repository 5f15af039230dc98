// One rule for numbers and the regional settings: what people read (the decoded text lines,
// the summaries, refusals, the status line) follows the locale; what programs read (JSON)
// does not; a number is typed as the tool shows it, or with a point.

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <string>

#include "tests/support/cli_runner.h"

namespace tonlark::testing {
namespace {

// Goes into the environment of the tool's process. LC_ALL outranks LANG and the separate LC_
// variables, so the settings of the calling shell cannot change the outcome.
const std::string kGerman = "LC_ALL=de_DE.UTF-8";

// Creates the locale object and frees it again, which leaves the locale of the test process itself
// alone. Both tests skip on false, because without the locale there is no decimal comma to look
// for.
bool GermanLocaleInstalled() {
  const locale_t german = ::newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (german == static_cast<locale_t>(0)) return false;
  ::freelocale(german);
  return true;
}

std::string Demo() { return std::string(std::getenv("TONLARK_SOURCE_DIR")) + "/samples/demo.wav"; }

TEST(CliLocale, DecodedTextFollowsTheLocaleJsonDoesNot) {
  if (!GermanLocaleInstalled()) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  // One argument string with one seed serves both runs, so the locale is the sole difference
  // between them.
  const std::string json = "decode --json --seed 1 '" + Demo() + "'";
  const CliRun germanJson = RunCli(json, {.env = kGerman});
  const CliRun plainJson = RunCli(json, {.env = "LC_ALL=C"});
  ASSERT_EQ(germanJson.exitCode, 0) << germanJson.err;
  // The comma after 1200.08 is the JSON field separator, not a decimal one.
  EXPECT_NE(germanJson.out.find("\"bitrate\":1200.08,"), std::string::npos) << germanJson.out;
  EXPECT_TRUE(germanJson.out == plainJson.out);

  const CliRun text = RunCli("decode --seed 1 '" + Demo() + "'", {.env = kGerman});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("  speed: 1200,08  "), std::string::npos) << text.out;
}

// The --rate 0,5 row is a number that is understood and then refused for its size, so the message
// repeats it with the comma. 1.200,5 is refused as typed: the point is not taken as a thousands
// separator.
TEST(CliLocale, NumbersAreTypedAsTheToolShowsThemOrWithAPoint) {
  if (!GermanLocaleInstalled()) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  const TempDir dir;
  const std::string pocsag = "encode pocsag --seed 3 --call 1:tone:0 ";
  const std::string fms = "encode fms --seed 3 --org 1 --state 1 --place 1 --vehicle 1 --status 1 ";
  struct Case {
    std::string env;
    std::string args;
    int exitCode;
    std::string shown;  // on stdout for a file written, on stderr for a refusal
  };
  const Case cases[] = {
      {kGerman, pocsag + "--rate 1200,5 -o comma.wav", 0, "at 1200,50 bit/s"},
      {kGerman, pocsag + "--rate 1200.5 -o point.wav", 0, "at 1200,50 bit/s"},
      {kGerman, pocsag + "--rate 0,5 -o x.wav", 2, "bit rate 0,5 bit/s"},
      {kGerman, pocsag + "--rate 1.200,5 -o x.wav", 2, "--rate"},
      {kGerman, fms + "--filter --cutoff 3000,5 -o fms.wav", 0, "FMS:"},
      {"LC_ALL=C", pocsag + "--rate 1200.5 -o c.wav", 0, "at 1200.50 bit/s"},
      {"LC_ALL=C", pocsag + "--rate 1200,5 -o x.wav", 2, "--rate"},
      {"LC_ALL=C", pocsag + "--rate 0.5 -o x.wav", 2, "(5512.5 bit/s at 11025 Hz)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env + " " + c.args);
    const CliRun run = RunCli(c.args, {.workingDir = dir.Path(), .env = c.env});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE((c.exitCode == 0 ? run.out : run.err).find(c.shown), std::string::npos)
        << run.out << run.err;
  }
  // These three were written with the same seed and the same rate, 1200.5, typed in three ways, so
  // their bytes must match. The size check comes first, since files holding no more than a 44-byte
  // WAV header would also compare equal.
  const std::string comma = ReadAll(dir.File("comma.wav"));
  EXPECT_GT(comma.size(), 44u);
  EXPECT_TRUE(comma == ReadAll(dir.File("point.wav")));
  EXPECT_TRUE(comma == ReadAll(dir.File("c.wav")));
}

}  // namespace
}  // namespace tonlark::testing
