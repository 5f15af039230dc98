// The event stream of `tonlark-cli decode --json`, read back with a real JSON parser, and
// the end of a decode of standard input on Ctrl-C or SIGTERM.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/sinks/event_json.h"
#include "tests/support/cli_runner.h"

namespace {

using tonlark::testing::CliRun;
using tonlark::testing::ReadAll;
using tonlark::testing::RunCli;
using tonlark::testing::TempDir;

std::string SourceDir() { return std::getenv("TONLARK_SOURCE_DIR"); }
std::string Demo() { return SourceDir() + "/samples/demo.wav"; }

// Every line of `out` parsed as one JSON object; a line that is not fails the test.
std::vector<QJsonObject> ParseLines(const std::string& out) {
  std::vector<QJsonObject> events;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // A bad line is reported with EXPECT, since ASSERT needs a void function. It still adds an
    // object, empty when the line is no JSON object, so there is one entry for each line.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(doc.isObject()) << line;
    events.push_back(doc.object());
  }
  return events;
}

// Keeps the order of the stream, which the tests rely on when they index the result. An event
// without a kind reads as an empty string and matches none of the kinds asked for.
std::vector<QJsonObject> OfKind(const std::vector<QJsonObject>& events, const char* kind) {
  std::vector<QJsonObject> found;
  for (const auto& event : events) {
    if (event["kind"].toString() == kind) found.push_back(event);
  }
  return found;
}

QString Text(const QJsonObject& object, const char* key) { return object[key].toString(); }

// Both receive chains render through the same code: the same calls with the same fields.
class JsonOutputOfReceiver : public ::testing::TestWithParam<std::string> {};

TEST_P(JsonOutputOfReceiver, DemoRecordingGivesEveryCallWithItsFields) {
  // Marks the two places where the chains may differ: the count of corrections in the summaries
  // and the number of five-tone sequences.
  const bool exact = GetParam() == "exact";
  const CliRun run =
      RunCli("decode '" + Demo() + "' --clock file --seed 3 --json --receiver " + GetParam());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto events = ParseLines(run.out);
  for (const auto& event : events) {
    EXPECT_TRUE(event["time"].toString().contains(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$")));
    // A missing position reads as 0.0, so this also fails for an event that lacks the field.
    EXPECT_GT(event["position"].toDouble(), 0.0);
  }

  const auto calls = OfKind(events, "pocsag_call");
  // Has to be an ASSERT, because the lines below index the four calls directly.
  ASSERT_EQ(calls.size(), 4u) << run.out;
  EXPECT_EQ(calls[0]["address"].toInt(), 12345);
  EXPECT_EQ(calls[0]["function"].toInt(), 0);
  EXPECT_NEAR(calls[0]["bitrate"].toDouble(), 1200.0, 10.0);
  EXPECT_TRUE(Text(calls[0], "alpha").startsWith("Testnachricht: Einsatz Hauptstrasse 12"));
  // isNull is false for an absent key, so the field must be present with an explicit null.
  EXPECT_TRUE(calls[0]["numeric"].isNull());  // long messages are not read as digits
  EXPECT_EQ(calls[1]["address"].toInt(), 12350);
  // The three trailing spaces are padding. A codeword carries 20 data bits, or five 4-bit digits,
  // so the 12 characters need three codewords, which hold 15.
  EXPECT_EQ(Text(calls[1], "numeric"), "0171-2345678   ");
  EXPECT_EQ(calls[1]["codewords"].toArray().size(), 3);
  EXPECT_EQ(Text(calls[2], "message"), "beep");
  EXPECT_EQ(calls[2]["function"].toInt(), 2);
  EXPECT_EQ(calls[3]["address"].toInt(), 1234567);
  EXPECT_NEAR(calls[3]["bitrate"].toDouble(), 512.0, 5.0);
  for (const auto& call : calls) {
    EXPECT_TRUE(call["complete"].toBool());
    for (const auto word : call["codewords"].toArray()) {
      // A codeword has 32 bits, which makes eight hex digits with leading zeros kept.
      EXPECT_EQ(word.toObject()["hex"].toString().size(), 8);
      EXPECT_FALSE(word.toObject()["check_error"].toBool());
    }
  }
  EXPECT_LT(calls[0]["position"].toDouble(), calls[3]["position"].toDouble());

  const auto summaries = OfKind(events, "pocsag_summary");
  // One summary for each speed in the recording, in the order sent: 1200 bit/s, then 512.
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_NEAR(summaries[0]["speed"].toDouble(), 1200.0, 1.0);
  EXPECT_NEAR(summaries[1]["speed"].toDouble(), 512.0, 1.0);
  EXPECT_EQ(summaries[0]["crcerrors"].toInt(), 0);
  // Only the chain that corrects codewords counts its corrections.
  EXPECT_EQ(summaries[0].contains("corrected"), !exact);

  const auto statuses = OfKind(events, "fms_status");
  ASSERT_FALSE(statuses.empty());
  // The number of status telegrams is left open; only the last one is checked in detail.
  const QJsonObject status = statuses.back();
  EXPECT_EQ(status["organisation"].toObject()["number"].toInt(), 6);
  EXPECT_EQ(Text(status["organisation"].toObject(), "text"), "Feuerwehr");
  EXPECT_EQ(Text(status["place"].toObject(), "text"), "21");
  EXPECT_EQ(Text(status["vehicle"].toObject(), "text"), "1A2B");
  // The text is the number written in hex digits: 0x1A2B is 6699 in decimal and shows as "1A2B".
  EXPECT_EQ(status["vehicle"].toObject()["number"].toInt(), 0x1A2B);
  EXPECT_EQ(status["status"].toObject()["number"].toInt(), 5);
  EXPECT_EQ(Text(status["tki"].toObject(), "text"), "III");
  EXPECT_TRUE(status["redundancy_ok"].toBool());

  const auto texts = OfKind(events, "fms_text");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(Text(texts[0], "text"), "Lage unklar, Nachforderung folgt");
  // Counts the characters of the text, here 32 with spaces and the comma, not its blocks.
  EXPECT_EQ(texts[0]["length"].toInt(), 32);
  EXPECT_TRUE(texts[0]["redundancy_ok"].toBool());

  const auto sequences = OfKind(events, "five_tone");
  // The exact chain also reads the CCIR sequence, wrongly, through the ZVEI table.
  ASSERT_EQ(sequences.size(), exact ? 2u : 1u);
  // The ZVEI sequence comes first in the recording, so index 0 is the right one for both chains,
  // even when the misread CCIR sequence follows it.
  EXPECT_EQ(Text(sequences[0], "table"), "ZVEI normal");
  EXPECT_EQ(Text(sequences[0], "symbols"), "12345");
  const QJsonArray tones = sequences[0]["tones"].toArray();
  ASSERT_EQ(tones.size(), 5);
  EXPECT_NEAR(tones[0].toObject()["frequency"].toDouble(), 1060.0, 5.0);
  EXPECT_EQ(tones[0].toObject()["symbol"].toString(), "1");
}

INSTANTIATE_TEST_SUITE_P(Receivers, JsonOutputOfReceiver, ::testing::Values("exact", "sensitive"),
                         [](const auto& info) { return info.param; });

TEST(JsonOutput, CcirSequenceAndFailedToneUnderTheWrongTable) {
  const CliRun ccir = RunCli("decode '" + Demo() + "' --clock file --zvei --table ccir --json");
  ASSERT_EQ(ccir.exitCode, 0) << ccir.err;
  const auto sequences = OfKind(ParseLines(ccir.out), "five_tone");
  ASSERT_FALSE(sequences.empty());
  // The CCIR sequence is the later of the two in the recording, so the last event is the one that
  // fits this table.
  EXPECT_EQ(Text(sequences.back(), "table"), "CCIR");
  EXPECT_TRUE(sequences.back()["complete"].toBool());

  // The narrow set has no tone at 2600 Hz, where the normal set sends its "E". Only the
  // exact chain measures a frequency outside the set (the other listens to the set's own).
  const TempDir dir;
  // The "E" is the third symbol, so the tone that the narrow table cannot name is expected at
  // index 2 below.
  ASSERT_EQ(RunCli("encode zvei --symbols 12E45 --seed 1 -o '" + dir.File("e.wav") + "'").exitCode,
            0);
  const CliRun narrow = RunCli("decode '" + dir.File("e.wav") +
                               "' --clock file --zvei --table zvei-narrow --json --receiver exact");
  const auto failed = OfKind(ParseLines(narrow.out), "five_tone");
  ASSERT_EQ(failed.size(), 1u) << narrow.out;
  EXPECT_FALSE(failed[0]["complete"].toBool());
  const QJsonArray tones = failed[0]["tones"].toArray();
  // A failed tone keeps its place in the list: there are still five entries, and the "4" sent
  // after it is found at index 3.
  ASSERT_EQ(tones.size(), 5);
  const QJsonObject third = tones[2].toObject();
  EXPECT_TRUE(third["failed"].toBool());
  // The symbol is an explicit null, while the measured frequency is still given.
  EXPECT_TRUE(third["symbol"].isNull());
  EXPECT_NEAR(third["frequency"].toDouble(), 2600.0, 10.0);
  EXPECT_EQ(tones[3].toObject()["symbol"].toString(), "4");
  EXPECT_TRUE(Text(failed[0], "symbols").contains(" fail: "));
}

TEST(JsonOutput, ReceivedTextsAreEscapedNeverRaw) {
  // Windows-1252 in, UTF-8 out; quotes, backslashes, C0 and C1 controls and DEL escaped.
  const std::string received = std::string("a\"b\\c\x04\r\n\x7F\x81 \xE4\xDF\x80");
  tonlark::decoder::JsonBuilder json;
  json.BeginObject().Key("text").String(received).Key("n").Number(1.5, 2).EndObject();
  // These checks look at the raw output, because a parser could return the same string for an
  // escaped and an unescaped character. 0xC2 0x81 is the UTF-8 form of the control code U+0081.
  for (const char c : json.Text()) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << json.Text();
  EXPECT_EQ(json.Text().find('\x7F'), std::string::npos);
  EXPECT_EQ(json.Text().find("\xC2\x81"), std::string::npos);

  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.Text()));
  ASSERT_TRUE(doc.isObject()) << json.Text();
  // Windows-1252 0xE4, 0xDF and 0x80 become ä, ß and the euro sign. 0x81 has no character there
  // and comes back as U+0081.
  EXPECT_EQ(doc.object()["text"].toString(),
            QString::fromUtf8("a\"b\\c\x04\r\n\x7F\xC2\x81 \xC3\xA4\xC3\x9F\xE2\x82\xAC"));
  // 1.5 has an exact binary form, so no tolerance is needed.
  EXPECT_DOUBLE_EQ(doc.object()["n"].toDouble(), 1.5);
}

// A decode of standard input that is still open: the samples of the demo recording are
// written, then the signal comes while the tool waits for more.
class StdinInterrupt : public ::testing::TestWithParam<int> {};

TEST_P(StdinInterrupt, EndsCleanlyWithLogsClosed) {
  // libsndfile wants the format field at zero when it opens a file for reading, hence the zeroed
  // struct.
  SF_INFO info{};
  SNDFILE* file = sf_open(Demo().c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_short(file, samples.data(), info.frames);
  sf_close(file);
  // The raw stream has no header and the command line names only the rate, so the recording has to
  // be mono.
  ASSERT_EQ(info.channels, 1);

  const TempDir dir;
  int input[2];
  int output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    // If the child kept the write end of its own input, it could never see that input end.
    close(input[1]);
    close(output[0]);
    const std::string logs = dir.File("logs");
    const std::string rate = std::to_string(info.samplerate);
    // The path is given twice, as the program to run and as its argv[0]. The null that ends the
    // variadic list needs the cast to be passed as a pointer.
    execl(TONLARK_CLI_PATH, TONLARK_CLI_PATH, "decode", "-", "--rate", rate.c_str(), "--pocsag",
          "--log-dir", logs.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips destructors and exit handlers, so the forked copy
    // neither removes the shared temporary folder nor carries on as a second test run.
    _exit(127);
  }
  // The parent drops the child's ends. With its own copy of output[1] open, the last read loop
  // would never reach end of file.
  close(input[0]);
  close(output[1]);
  const auto bytes = static_cast<ssize_t>(samples.size() * sizeof(short));
  // On a blocking pipe this returns once all bytes are in the pipe, so the child must be reading
  // meanwhile. Nobody reads its output during that time, so what it prints has to fit into the
  // pipe's buffer.
  ASSERT_EQ(write(input[1], samples.data(), static_cast<std::size_t>(bytes)), bytes);

  // Wait for the 512 bit/s call, the last POCSAG call of the recording, to be printed.
  std::string printed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (printed.find("1234567:") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd ready{output[0], POLLIN, 0};
    // The 200 ms limit lets the loop look at the deadline again even when the child prints
    // nothing.
    if (poll(&ready, 1, 200) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(output[0], chunk, sizeof chunk);
    if (got <= 0) break;
    printed.append(chunk, static_cast<std::size_t>(got));
  }
  ASSERT_NE(printed.find("1234567:"), std::string::npos) << printed;

  // The call has been printed and the input is still open, so the signal reaches a tool that is in
  // the middle of a decode.
  kill(pid, GetParam());
  int status = 0;
  // Polls up to 100 times, 100 ms apart. The call that reaps the child stores its exit status for
  // the checks below.
  for (int waited = 0; waited < 100 && waitpid(pid, &status, WNOHANG) == 0; ++waited) {
    usleep(100 * 1000);
  }
  if (waitpid(pid, &status, WNOHANG) == 0 && !WIFEXITED(status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(input[1]);
    FAIL() << "still running 10 s after the signal";
  }
  // Closed only after the wait, so that an exit seen there comes from the signal and not from the
  // end of input.
  close(input[1]);
  // Collects what the child wrote between the last read and its exit; read returns 0 once the pipe
  // is empty and its write end is closed.
  for (char chunk[4096];;) {
    const ssize_t got = read(output[0], chunk, sizeof chunk);
    if (got <= 0) break;
    printed.append(chunk, static_cast<std::size_t>(got));
  }
  close(output[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(printed.back(), '\n');

  // Both logs exist and end in a whole line; the messages log holds the calls.
  int logs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("logs"))) {
    const std::string text = ReadAll(entry.path().string());
    ASSERT_FALSE(text.empty()) << entry.path();
    EXPECT_EQ(text.back(), '\n') << entry.path();
    // Counts only the files that mention the last call, so a result of 1 also means that no other
    // log contains it.
    if (text.find("1234567") != std::string::npos) ++logs;
  }
  EXPECT_EQ(logs, 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, StdinInterrupt, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names. A further signal in the list would need its own name here, as
                           // anything but SIGINT is called Sigterm.
                           return info.param == SIGINT ? "Sigint" : "Sigterm";
                         });

}  // namespace
