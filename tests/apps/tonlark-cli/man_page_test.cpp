// The manual says what the tool does: the limits it states are the ones the tool applies,
// and its list of exit statuses is the tool's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include "tests/support/cli_runner.h"

namespace tonlark::testing {
namespace {

std::string ManPage() {
  return ReadAll(std::string(std::getenv("TONLARK_SOURCE_DIR")) +
                 "/apps/tonlark-cli/tonlark-cli.1");
}

// The number the manual puts before `after`; -1 when it states none.
int StatedNumber(const std::string& page, const std::string& after) {
  std::smatch match;
  if (!std::regex_search(page, match, std::regex("(\\d+) " + after))) return -1;
  return std::stoi(match[1]);
}

TEST(ManPage, StatedTextLimitsOfPocsagCallsAreTheToolsLimits) {
  const std::string page = ManPage();
  struct Case {
    std::string mode;
    char filler;
    int stated;
  };
  const Case cases[] = {
      {"alpha", 'x', StatedNumber(page, "characters of an\n\\.B alpha")},
      {"numeric", '1', StatedNumber(page, "digits of a\n\\.B numeric")},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_GT(c.stated, 0) << "the manual states no limit";
    for (const int length : {c.stated, c.stated + 1}) {
      const std::string text(static_cast<std::size_t>(length), c.filler);
      const CliRun run = RunCli("encode pocsag --call 1:" + c.mode + ":0:" + text + " -o x.wav",
                                {.workingDir = dir.Path()});
      EXPECT_EQ(run.exitCode, length == c.stated ? 0 : 2) << length << ": " << run.err;
    }
  }
}

TEST(ManPage, ExitStatusListHasEveryStatusTheToolEndsWith) {
  const std::string page = ManPage();
  const auto from = page.find(".SH EXIT STATUS");
  ASSERT_NE(from, std::string::npos);
  const std::string section = page.substr(from, page.find(".SH ", from + 1) - from);
  std::set<int> listed;
  const std::regex entry("\\.TP\n\\.B ([0-9, ]+)\n");
  const std::regex number("\\d+");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), entry);
       it != std::sregex_iterator(); ++it) {
    const std::string codes = (*it)[1];
    for (auto n = std::sregex_iterator(codes.begin(), codes.end(), number);
         n != std::sregex_iterator(); ++n) {
      listed.insert(std::stoi(n->str()));
    }
  }
  // 1 also for a playback with dropouts; 130 and 143 for an encode stopped by Ctrl-C or
  // SIGTERM, which status 2 no longer stands for.
  EXPECT_EQ(listed, (std::set<int>{0, 1, 2, 130, 143}));
  EXPECT_NE(section.find("dropouts"), std::string::npos);
  const std::string statusTwo = section.substr(section.find(".B 2\n"));
  EXPECT_EQ(statusTwo.substr(0, statusTwo.find(".TP")).find("interrupted"), std::string::npos);
}

}  // namespace
}  // namespace tonlark::testing
