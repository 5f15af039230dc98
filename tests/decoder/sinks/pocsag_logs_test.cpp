// The POCSAG messages and stream logs: line layouts, files, and a close racing a write.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/locale.h"
#include "decoder/sinks/pocsag_logs.h"
#include "decoder/session/session.h"
#include "tests/support/pocsag_harness.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/pocsag_signal.h"

namespace tonlark::decoder {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A fresh folder per test, removed afterwards.
class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserLocale(LocaleFacts::Neutral());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() / (std::string("tonlark-pocsag-log-") + info->name() + "-" +
                                           std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    directory_ = folder_.string() + "/";
  }
  void TearDown() override {
    SetUserLocale(LocaleFacts::Neutral());
    fs::remove_all(folder_);
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
  std::string directory_;
};

void FillExample(PocsagMessageRecord& m) {
  m.Address = 1234567;
  m.Function = 3;
  m.CrcErrors = 0;
  m.MessageType = "AlphaNum";
  m.NumericText = "";
  m.AlphaText = "HELLO";
  m.TimeBegin = "12:00:01";
  m.TimeEnd = "12:00:02";
}

TEST(LogLines, MessagesExampleLine) {
  PocsagMessageRecord m;
  FillExample(m);
  EXPECT_EQ(MessagesLogLine(m),
            " 12:00:01  12:00:02   1234567          3           0   AlphaNum          HELLO");
}

TEST(LogLines, MessagesColumns) {
  struct Case {
    int address;
    int crcErrors;
    std::string type, numeric, alpha, expectedTail;
  };
  const Case cases[] = {
      {42, 0, "Beep", "", "", "0000042          3           0   Beep              "},
      {42, 12, "Num?|Alpha?", "123        ", "!<ACK>",
       "0000042          3          12   Num?|Alpha?       123                    !<ACK>"},
      // A numeric text over 20 characters is written whole and pushes the alpha text right.
      {7, 0, "Num?|Alpha?", "12345678901234567890123      ", "x",
       "0000007          3           0   Num?|Alpha?       12345678901234567890123         x"},
      // A message type longer than 15 places is never cut.
      {7, 0, "AlphaNumMessage!", "", "y", "0000007          3           0   AlphaNumMessage!   y"},
  };
  for (const Case& c : cases) {
    PocsagMessageRecord m;
    FillExample(m);
    m.Address = c.address;
    m.CrcErrors = c.crcErrors;
    m.MessageType = c.type;
    m.NumericText = c.numeric;
    m.AlphaText = c.alpha;
    EXPECT_EQ(MessagesLogLine(m), " 12:00:01  12:00:02   " + c.expectedTail);
  }
}

TEST(LogLines, StreamLineWithTheUsersDecimalSeparator) {
  PocsagStreamRecord s;
  s.TimeBegin = "12:00:00";
  s.TimeEnd = "12:00:09";
  s.Idles = 40;
  s.Syncs = 3;
  s.Speed = 1200.0;
  s.Counts = 2200;
  s.Fails = 1;
  s.CrcErrors = 2;
  SetUserLocale(LocaleFacts::Neutral());
  EXPECT_EQ(StreamLogLine(s),
            " 12:00:00  12:00:09        40         3   1200.00      2200         1           2");
  SetUserLocale(LocaleFacts::German());
  EXPECT_EQ(StreamLogLine(s),
            " 12:00:00  12:00:09        40         3   1200,00      2200         1           2");
  SetUserLocale(LocaleFacts::Neutral());
}

TEST_F(LogFolder, OpenWritesTheHeaderAndLinesInUtf8WithCrLf) {
  FixedClock clock({2026, 3, 4, 5, 6, 7}, {2026, 3, 4, 4, 6, 7});
  PocsagLogs logs(clock);
  ASSERT_TRUE(logs.OpenMessages(directory_));
  ASSERT_TRUE(logs.OpenStream(directory_));
  EXPECT_TRUE(logs.MessagesOpen());
  EXPECT_TRUE(logs.StreamOpen());
  // Local time names the messages log, UTC the stream log.
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"POCSAG-Decoder-Messages-Log 2026_03_04 05-06-07.txt",
                                      "POCSAG-Decoder-Stream-Log 2026_03_04 04-06-07.txt"}));

  PocsagMessageRecord message;
  FillExample(message);
  message.AlphaText = "Gr\xFC\xDF";  // Windows-1252 inside
  message.CrcErrors = 5;
  logs.WriteMessage(message);
  PocsagStreamRecord stream;
  stream.TimeBegin = "05:06:00";
  stream.TimeEnd = "05:06:07";
  stream.Speed = 512.0;
  logs.WriteStream(stream);
  logs.CloseMessages();
  logs.CloseStream();
  EXPECT_FALSE(logs.MessagesOpen());
  EXPECT_FALSE(logs.StreamOpen());
  // A line after the close is dropped.
  logs.WriteMessage(message);

  EXPECT_EQ(ReadFile(logs.MessagesPath()),
            "POCSAG Decoder https://tonlark.example.org\r\n"
            "Starttime  2026-03-04 05:06:07\r\n"
            "\r\n"
            "timebegin   timeend   address   function   CRCerrors   messagetype       message\r\n"
            "\r\n"
            " 12:00:01  12:00:02   1234567          3           5   AlphaNum          "
            "Gr\xC3\xBC\xC3\x9F\r\n");
  EXPECT_EQ(
      ReadFile(logs.StreamPath()),
      "POCSAG Decoder https://tonlark.example.org\r\n"
      "Starttime  2026-03-04 05:06:07\r\n"
      "\r\n"
      "timebegin   timeend     idles     syncs     speed    counts     fails   crcerrors\r\n"
      "\r\n"
      " 05:06:00  05:06:07         0         0    512.00         0         0           0\r\n");
}

TEST_F(LogFolder, OpeningTwiceInOneSecondKeepsBothFiles) {
  FixedClock clock({2026, 3, 4, 5, 6, 7});
  PocsagLogs first(clock);
  PocsagLogs second(clock);
  for (PocsagLogs* logs : {&first, &second}) {
    ASSERT_TRUE(logs->OpenMessages(directory_));
    PocsagMessageRecord message;
    FillExample(message);
    message.AlphaText = logs == &first ? "first" : "second";
    logs->WriteMessage(message);
  }
  first.CloseMessages();
  second.CloseMessages();
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"POCSAG-Decoder-Messages-Log 2026_03_04 05-06-07 (2).txt",
                                      "POCSAG-Decoder-Messages-Log 2026_03_04 05-06-07.txt"}));
  EXPECT_TRUE(ReadFile(first.MessagesPath()).ends_with("first\r\n"));
  EXPECT_TRUE(ReadFile(second.MessagesPath()).ends_with("second\r\n"));
}

TEST_F(LogFolder, UncreatableFileLeavesTheLogClosed) {
  // A plain file where the folder should be: no file can be created below it, whatever
  // the user's rights.
  std::ofstream(folder_ / "not-a-folder") << "x";
  FixedClock clock;
  PocsagLogs logs(clock);
  const std::string below = (folder_ / "not-a-folder").string() + "/";
  EXPECT_FALSE(logs.OpenMessages(below));
  EXPECT_FALSE(logs.OpenStream(below));
  EXPECT_FALSE(logs.MessagesOpen());
  EXPECT_FALSE(logs.StreamOpen());
  EXPECT_NE(logs.OpenFailure(), "");
  PocsagMessageRecord message;
  logs.WriteMessage(message);  // harmless: nothing to write to
  logs.CloseMessages();
}

TEST_F(LogFolder, WriteRacingACloseLosesTheLineAndNothingElse) {
  FixedClock clock;
  PocsagLogs logs(clock);
  ASSERT_TRUE(logs.OpenStream(directory_));
  PocsagStreamRecord record;
  record.TimeBegin = "10:00:00";
  record.TimeEnd = "10:00:01";
  std::atomic<int> attempts{0};
  std::thread capture([&] {
    // The decoder side: a line whenever it likes, until the log is gone.
    while (attempts < 200000) {
      logs.WriteStream(record);
      if (++attempts > 50 && !logs.StreamOpen()) break;
    }
  });
  while (attempts < 50) std::this_thread::yield();
  logs.CloseStream();
  capture.join();

  const std::string content = ReadFile(logs.StreamPath());
  const std::string header =
      "POCSAG Decoder https://tonlark.example.org\r\nStarttime  1970-01-01 00:00:00\r\n\r\n"
      "timebegin   timeend     idles     syncs     speed    counts     fails   crcerrors\r\n\r\n";
  const std::string line =
      " 10:00:00  10:00:01         0         0      0.00         0         0           0\r\n";
  ASSERT_TRUE(content.starts_with(header));
  const std::string body = content.substr(header.size());
  ASSERT_EQ(body.size() % line.size(), 0u) << "a line was cut";
  const std::size_t lines = body.size() / line.size();
  EXPECT_GE(lines, 50u);
  for (std::size_t i = 0; i < lines; ++i) {
    ASSERT_EQ(body.substr(i * line.size(), line.size()), line) << i;
  }
}

TEST_F(LogFolder, DecoderWritesBothLogsForATransmission) {
  namespace sig = pocsag_signal;
  testing::PocsagHarness harness(0);
  auto& logs = harness.logs;
  ASSERT_TRUE(logs.OpenMessages(directory_));
  ASSERT_TRUE(logs.OpenStream(directory_));
  sig::NrzOptions options;
  options.TrailingSilence = 4 * kBlockLength;
  const auto positions = sig::LayOutCalls(
      {sig::ToneCall(12345, 0), sig::NumericCall(12345, 1, "123"), sig::AlphaCall(4000, 2, "cd")});
  const auto idles = std::count(positions.begin(), positions.end(), formats::kPocsagIdle);
  harness.Feed(sig::NrzSamples(sig::TransmissionBits(positions), options));
  logs.CloseMessages();
  logs.CloseStream();

  const std::string messages = ReadFile(logs.MessagesPath());
  const std::string columns =
      "timebegin   timeend   address   function   CRCerrors   messagetype       message\r\n\r\n";
  ASSERT_NE(messages.find(columns), std::string::npos);
  EXPECT_EQ(messages.substr(messages.find(columns) + columns.size()),
            " 12:00:00  12:00:00   0012345          0           0   Beep              \r\n"
            " 12:00:00  12:00:00   0012345          1           0   Num?|Alpha?       "
            "123                    !<ACK>\r\n"
            " 12:00:00  12:00:00   0004000          2           0   Num?|Alpha?       "
            "36231                  62 63 \r\n");
  const std::string stream = ReadFile(logs.StreamPath());
  char counters[32];
  std::snprintf(counters, sizeof counters, "%10d%10d", static_cast<int>(idles),
                static_cast<int>(positions.size() / 16));
  const std::regex streamLine("\r\n 12:00:00  12:00:00" + std::string(counters) +
                              "   1(19|20|21)\\d\\.\\d\\d +\\d+ +\\d+ +0\r\n$");
  EXPECT_TRUE(std::regex_search(stream, streamLine)) << stream;
}

// Three tone calls, one transmission: three lines of the messages log.
std::vector<double> ThreeToneCalls() {
  namespace sig = pocsag_signal;
  sig::NrzOptions options;
  options.TrailingSilence = 4 * kBlockLength;
  return sig::NrzSamples(
      sig::TransmissionBits(sig::LayOutCalls(
          {sig::ToneCall(1000, 0), sig::ToneCall(2000, 0), sig::ToneCall(3000, 0)})),
      options);
}

void FeedSession(DecoderSession& session, const std::vector<double>& samples) {
  std::array<double, kBlockLength> block{};
  for (std::size_t start = 0; start < samples.size(); start += kBlockLength) {
    block.fill(0.0);
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start),
                std::min<std::size_t>(kBlockLength, samples.size() - start), block.begin());
    session.FeedBlock(block);
  }
}

// A disk that fills while calls come in: the session hands the first failed write out once,
// the log keeps its whole lines only and takes no more, and the decoding goes on.
TEST_F(LogFolder, FailedLogWriteIsReportedOnceAndDecodingGoesOn) {
  FixedClock clock(testing::kNoon);
  DecoderSession session(nullptr, clock, 42);
  session.SetDecoders(true, false, false);
  ASSERT_EQ(session.OpenLogs(folder_), "");
  const std::string path = session.Engine().Logs().MessagesPath();
  const std::size_t header = fs::file_size(path);
  const std::string line =
      " 12:00:00  12:00:00   0001000          0           0   Beep              \r\n";
  std::string taken;
  {
    // Room for the first line and half of the second.
    const tonlark::testing::FileSizeLimit limit(header + line.size() + line.size() / 2);
    ASSERT_TRUE(limit.Ok());
    EXPECT_EQ(session.TakeLogError(), "");
    FeedSession(session, ThreeToneCalls());
    taken = session.TakeLogError();
  }
  EXPECT_NE(taken.find("messages log " + path), std::string::npos) << taken;
  EXPECT_NE(taken.find(std::strerror(EFBIG)), std::string::npos) << taken;
  EXPECT_EQ(session.TakeLogError(), "");
  const std::string text = session.TakeText();
  for (const char* address : {"0001000", "0002000", "0003000"}) {
    EXPECT_NE(text.find(address), std::string::npos) << text;
  }
  // With room again, the failed log still takes nothing: no gap, no cut line.
  FeedSession(session, ThreeToneCalls());
  EXPECT_NE(session.TakeText().find("0003000"), std::string::npos);
  EXPECT_EQ(session.TakeLogError(), "");
  session.CloseLogs();
  const std::string messages = ReadFile(path);
  EXPECT_EQ(messages.size(), header + line.size());
  EXPECT_TRUE(messages.ends_with(line)) << messages;

  // Opened anew, the logs take lines again and a new failure would be reported.
  ASSERT_EQ(session.OpenLogs(folder_), "");
  FeedSession(session, ThreeToneCalls());
  session.CloseLogs();
  EXPECT_TRUE(ReadFile(session.Engine().Logs().MessagesPath())
                  .ends_with(std::regex_replace(line, std::regex("1000"), "3000")));
  EXPECT_EQ(session.TakeLogError(), "");
}

}  // namespace
}  // namespace tonlark::decoder
