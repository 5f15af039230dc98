// The command line's own units: text made safe for the terminal, the last-resort handler,
// the number checks CLI11 lacks, the --call syntax, the size limit of WAV files and the rule
// for following links.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "apps/tonlark-cli/last_resort.h"
#include "apps/tonlark-cli/option_checks.h"
#include "apps/tonlark-cli/output_destination.h"
#include "apps/tonlark-cli/pocsag_call.h"
#include "apps/tonlark-cli/terminal_text.h"
#include "tests/support/cli_runner.h"

namespace tonlark::cli {
namespace {

TEST(TerminalText, ControlCodesAreNamedAndBrokenUtf8ShownAsBytes) {
  struct Case {
    std::string in;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text, Grüße", "plain text, Grüße"},
      {"tab\tstays", "tab\tstays"},
      {"\x1b[2J\x1b]0;title\x07", "<ESC>[2J<ESC>]0;title<BEL>"},
      {"two\nlines\r", "two<LF>lines<CR>"},
      {std::string("nul\0byte", 8), "nul<NUL>byte"},
      {"del\x7f", "del<DEL>"},
      // C1 codes as UTF-8: CSI and OSC, which terminals obey like ESC [ and ESC ].
      {"\xC2\x9B"
       "31m \xC2\x9D"
       "0;x",
       "<CSI>31m <OSC>0;x"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "<PAD><APC>\xC2\xA0"},
      // Not UTF-8: a lone C1 byte, a cut sequence, an overlong form, a surrogate.
      {"\x9B"
       "31m",
       "<0x9B>31m"},
      {"cut \xE2\x82", "cut <0xE2><0x82>"},
      {"\xC0\x9B", "<0xC0><0x9B>"},
      {"\xED\xA0\x80", "<0xED><0xA0><0x80>"},
      {"\xF4\x90\x80\x80", "<0xF4><0x90><0x80><0x80>"},
      {"\xF0\x9F\x93\xBB \xE2\x82\xAC", "\xF0\x9F\x93\xBB \xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(TerminalText(c.in), c.shown);
  }
}

// What the last-resort handler printed on stderr, with the exit status it returned.
struct Escaped {
  int status = -1;
  std::string err;
};

Escaped RunWithStderrCaptured(const std::function<int()>& body) {
  std::fflush(stderr);
  std::FILE* capture = std::tmpfile();
  const int saved = ::dup(::fileno(stderr));
  ::dup2(::fileno(capture), ::fileno(stderr));
  Escaped result;
  result.status = ExitStatusOf(body);
  std::fflush(stderr);
  ::dup2(saved, ::fileno(stderr));
  ::close(saved);
  std::rewind(capture);
  char buffer[512];
  result.err.resize(std::fread(buffer, 1, sizeof buffer, capture));
  std::copy_n(buffer, result.err.size(), result.err.begin());
  std::fclose(capture);
  return result;
}

TEST(LastResort, EscapedExceptionsBecomeOneLineAndExitTwo) {
  const Escaped normal = RunWithStderrCaptured([] { return 1; });
  EXPECT_EQ(normal.status, 1);
  EXPECT_EQ(normal.err, "");

  const Escaped filesystem = RunWithStderrCaptured([]() -> int {
    throw std::filesystem::filesystem_error(
        "cannot look at", "loop\x1b[2J",
        std::make_error_code(std::errc::too_many_symbolic_link_levels));
  });
  EXPECT_EQ(filesystem.status, 2);
  EXPECT_TRUE(filesystem.err.starts_with("tonlark-cli: ")) << filesystem.err;
  EXPECT_NE(filesystem.err.find("loop<ESC>[2J"), std::string::npos) << filesystem.err;
  EXPECT_EQ(std::count(filesystem.err.begin(), filesystem.err.end(), '\n'), 1) << filesystem.err;

  const Escaped unknown = RunWithStderrCaptured([]() -> int { throw 42; });
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(unknown.err.starts_with("tonlark-cli: ")) << unknown.err;
  EXPECT_EQ(std::count(unknown.err.begin(), unknown.err.end(), '\n'), 1) << unknown.err;
}

// A file past the size a WAV header can state is not put in place, whatever wrote it (the
// files here are sparse: nothing of the gigabytes is written).
TEST(OutputDestination, FilesLargerThanAWavHeaderCanStateAreRefused) {
  for (const std::uint64_t size : {kMaxWavFileBytes, kMaxWavFileBytes + 1}) {
    SCOPED_TRACE(size);
    const testing::TempDir dir;
    std::string error;
    auto destination = OutputDestination::Open(dir.File("big.wav"), error);
    ASSERT_TRUE(destination) << error;
    ASSERT_EQ(::ftruncate(destination->Descriptor(), static_cast<off_t>(size)), 0);
    const bool committed = destination->Commit(error);
    destination.reset();
    EXPECT_EQ(committed, size <= kMaxWavFileBytes) << error;
    EXPECT_EQ(dir.Names().size(), committed ? 1u : 0u);
    if (!committed) {
      EXPECT_NE(error.find("4 GiB"), std::string::npos) << error;
    }
  }
  EXPECT_EQ(WavSizeRefusal((kMaxWavFileBytes - kWavHeaderBytes) / 2), std::nullopt);
  EXPECT_NE(WavSizeRefusal((kMaxWavFileBytes - kWavHeaderBytes) / 2 + 1), std::nullopt);
}

// In a sticky folder everyone may write to, only a link of our own or of the folder's owner
// is followed; elsewhere any link is.
TEST(OutputDestination, LinksAreFollowedAsTheKernelsGuardForSharedFoldersAllows) {
  constexpr uid_t kUs = 1000, kOwner = 0, kOther = 1001;
  struct Case {
    uid_t linkOwner;
    mode_t folderMode;
    bool followed;
  };
  const Case cases[] = {
      {kOther, 01777, false}, {kUs, 01777, true},    {kOwner, 01777, true},
      {kOther, 0777, true},   {kOther, 01775, true}, {kOther, 0755, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "owner " << c.linkOwner << " mode " << std::oct << c.folderMode);
    EXPECT_EQ(MayFollowLink({c.linkOwner, kOwner, S_IFDIR | c.folderMode, kUs}), c.followed);
  }
}

TEST(OptionChecks, SeedsAreDecimalDigitsWithin64Bits) {
  EXPECT_EQ(ParseUnsigned64("0"), 0u);
  EXPECT_EQ(ParseUnsigned64("77"), 77u);
  EXPECT_EQ(ParseUnsigned64("18446744073709551615"), 18446744073709551615u);
  for (const char* bad : {"", "-1", "+1", " 1", "1 ", "0x10", "1e3", "18446744073709551616",
                          "99999999999999999999999"}) {
    EXPECT_EQ(ParseUnsigned64(bad), std::nullopt) << bad;
  }
}

TEST(PocsagCallSyntax, FieldsModesAndTexts) {
  using encoders::PocsagCallMode;
  struct Case {
    std::string call;
    PocsagCallMode mode;
    int address;
    int function;
    std::string text;  // Windows-1252
  };
  const Case accepted[] = {
      {"12345:alpha:0:Test", PocsagCallMode::kAlpha, 12345, 0, "Test"},
      {"12345:alpha:0:a:b: c", PocsagCallMode::kAlpha, 12345, 0, "a:b: c"},
      {"$3039:numeric:3:0-12", PocsagCallMode::kNumeric, 12345, 3, "0-12"},
      {"7:alpha:1:Grüße", PocsagCallMode::kAlpha, 7, 1,
       "Gr\xFC\xDF"
       "e"},
      {"7:alpha:1:", PocsagCallMode::kAlpha, 7, 1, ""},
      {"1:tone:0", PocsagCallMode::kTone, 1, 0, ""},
      {"1:tone:0:", PocsagCallMode::kTone, 1, 0, ""},
      // Ranges are the send's to refuse.
      {"-1:tone:9", PocsagCallMode::kTone, -1, 9, ""},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.call);
    std::string error;
    const auto call = ParseCall(c.call, error);
    ASSERT_TRUE(call.has_value()) << error;
    EXPECT_EQ(call->Mode, c.mode);
    EXPECT_EQ(call->Address, c.address);
    EXPECT_EQ(call->Function, c.function);
    EXPECT_EQ(call->Text, c.text);
  }
  struct Refused {
    std::string call;
    std::string mention;
  };
  const Refused refused[] = {
      {"12345", "ADDRESS:MODE:FUNCTION"},    {"12345:alpha", "ADDRESS:MODE:FUNCTION"},
      {"x:alpha:0:a", "address \"x\""},      {"99999999999:alpha:0:a", "address"},
      {"1:beep:0", "mode \"beep\""},         {"1:alpha::a", "function \"\""},
      {"1:tone:0:x", "cannot carry a text"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.call);
    std::string error;
    EXPECT_FALSE(ParseCall(c.call, error).has_value());
    EXPECT_NE(error.find(c.mention), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tonlark::cli
