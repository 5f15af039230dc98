// `tonlark-cli` against a real sound server (the private one of with-pulse): what `encode
// --play` sends, `decode --device` decodes from the sink's monitor exactly as it decodes the
// same signal from a file; playback is continuous at every encoder rate; Ctrl-C ends a
// playback or a live decode cleanly; a frozen playback is reported as such.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/soundserver/sound_server_support.h"
#include "tests/support/cli_runner.h"

namespace tonlark::testing {
namespace {

const std::string kCli = TONLARK_CLI_PATH;

// A capture client that just connected to an idle sink misses up to its first two seconds
// (the sink had rendered that far ahead): the tests let every capture settle this long.
constexpr double kCaptureSettleSeconds = 2.5;

class SoundServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = SoundServerMissing();
    ASSERT_TRUE(missing.empty()) << missing;
  }

  static int ServerRate() { return std::atoi(std::getenv("TONLARK_PULSE_RATE")); }

  // `tonlark-cli encode ARGS --play`, which must succeed without a word on stderr.
  void Play(const std::string& args) {
    const CliRun run = RunCli("encode " + args + " --play --seed 1");
    ASSERT_EQ(run.exitCode, 0) << args << "\n" << run.err;
    EXPECT_EQ(run.err, "") << args;
  }

  // The same transmission written to a WAV file in the test's folder.
  std::string Encode(const std::string& args, const std::string& name) {
    const std::string path = dir_.File(name + ".wav");
    const CliRun run = RunCli("encode " + args + " --seed 1 -o '" + path + "'");
    EXPECT_EQ(run.exitCode, 0) << args << "\n" << run.err;
    return path;
  }

  // Waits until `count` capture clients are connected, then lets them settle.
  static void AwaitCaptures(std::size_t count) {
    ASSERT_TRUE(WaitFor([&] { return PulseList("source-outputs").size() == count; }))
        << "the capture did not connect";
    Sleep(kCaptureSettleSeconds);
  }

  TempDir dir_;
};

struct Transmission {
  std::string name;
  std::string args;  // `encode` arguments without the destination
};

// Decoder A hears the first five, decoder B all six: the five-tone decoder set to ZVEI is
// stopped before the CCIR sequence.
const Transmission kTransmissions[] = {
    {"fms", "fms --org 6 --state 2 --place 12 --vehicle 3456 --status 3 --text 'Hallo Welt'"},
    {"zvei", "zvei --symbols 12345"},
    {"pocsag512", "pocsag --rate 512 --call 12345:alpha:0:Testnachricht"},
    {"pocsag1200", "pocsag --rate 1200 --call 1234567:numeric:1:0123456789"},
    {"pocsag2400", "pocsag --rate 2400 --call 765432:alpha:3:Einsatz"},
    {"ccir", "zvei --table ccir --symbols 54321"},
};
const std::string kDecoderA = "--pocsag --fms --zvei";
const std::string kDecoderB = "--zvei --table ccir";

// The transmissions go out at the encoders' default rate (11025 Hz), which the server
// resamples to its own.
TEST_F(SoundServerTest, DeviceDecodeShowsEveryCallOnceAsFromTheFile) {
  // What each decoder prints for each transmission decoded from its file.
  std::vector<std::string> expectedA;
  std::vector<std::string> expectedB;
  for (std::size_t k = 0; k < std::size(kTransmissions); ++k) {
    const Transmission& t = kTransmissions[k];
    const std::string file = Encode(t.args, t.name);
    const CliRun a = RunCli("decode '" + file + "' " + kDecoderA);
    const CliRun b = RunCli("decode '" + file + "' " + kDecoderB);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    const std::vector<std::string> linesA = CallLines(a.out);
    const std::vector<std::string> linesB = CallLines(b.out);
    // Every transmission is decoded by the decoder meant for it.
    EXPECT_FALSE((t.name == "ccir" ? linesB : linesA).empty()) << t.name;
    if (k + 1 < std::size(kTransmissions)) {
      expectedA.insert(expectedA.end(), linesA.begin(), linesA.end());
    }
    expectedB.insert(expectedB.end(), linesB.begin(), linesB.end());
  }

  Background decoderA({kCli, "decode", "--device", "0", "--pocsag", "--fms", "--zvei"},
                      dir_.File("a.out"), dir_.File("a.err"));
  Background decoderB({kCli, "decode", "--device", "0", "--zvei", "--table", "ccir"},
                      dir_.File("b.out"), dir_.File("b.err"));
  AwaitCaptures(2);
  for (std::size_t k = 0; k < std::size(kTransmissions); ++k) {
    if (k + 1 == std::size(kTransmissions)) {
      // The decoders finish the last call within the silence after it, as after a file.
      Sleep(3.0);
      decoderA.Signal(SIGINT);
      EXPECT_EQ(decoderA.Wait(), 0);
    }
    Play(kTransmissions[k].args);
    Sleep(0.5);
  }
  Sleep(3.0);
  decoderB.Signal(SIGINT);
  EXPECT_EQ(decoderB.Wait(), 0);

  EXPECT_EQ(CallLines(ReadAll(dir_.File("a.out"))), expectedA);
  EXPECT_EQ(CallLines(ReadAll(dir_.File("b.out"))), expectedB);
  EXPECT_EQ(ReadAll(dir_.File("a.err")), "");
  EXPECT_EQ(ReadAll(dir_.File("b.err")), "");
  EXPECT_TRUE(WaitFor([] { return PulseList("source-outputs").empty(); }))
      << "a capture is still connected";
}

// Records the sink's monitor while a single-shot signal (ZVEI) and a streamed one (POCSAG
// in 1024-sample blocks, longer than the block ring at every rate) are played at each rate
// the encoders offer, and compares every sound's length and level with the same signal's
// file: a dropout shows as a dip in the level or a longer sound, a cut as a shorter one.
TEST_F(SoundServerTest, PlaybackIsContinuousAtEveryEncoderRate) {
  const int rates[] = {11025, 22050, 44100, 48000};
  const Transmission signals[] = {
      {"zvei", "zvei --symbols 12345"},
      {"pocsag",
       "pocsag --rate 1200 --call "
       "'12345:alpha:0:Probealarm fuer die Feuerwehr am Samstag um zehn Uhr'"},
  };
  const std::string recording = dir_.File("monitor.wav");
  Background recorder(
      {"parecord", "--device=" + PulseSink() + ".monitor", "--rate=" + std::to_string(ServerRate()),
       "--channels=1", "--format=s16le", "--latency-msec=20", "--file-format=wav", recording},
      dir_.File("parecord.out"), dir_.File("parecord.err"));
  AwaitCaptures(1);
  std::vector<std::string> references;
  std::vector<std::string> names;
  for (const int rate : rates) {
    for (const Transmission& signal : signals) {
      const std::string args = signal.args + " --sample-rate " + std::to_string(rate);
      names.push_back(signal.name + " at " + std::to_string(rate) + " Hz");
      references.push_back(Encode(args, signal.name + std::to_string(rate)));
      Play(args);
      Sleep(0.4);
    }
  }
  recorder.Signal(SIGINT);
  ASSERT_EQ(recorder.Wait(), 0) << ReadAll(dir_.File("parecord.err"));

  const double pauseMs = 150.0;
  const std::vector<SoundSpan> heard = Sounds(Envelope(ReadAudio(recording)), pauseMs);
  ASSERT_EQ(heard.size(), references.size()) << "sounds cut in two or lost";
  std::cout << "server " << ServerRate() << " Hz: sound, heard ms (file ms), longest dip ms\n";
  for (std::size_t k = 0; k < heard.size(); ++k) {
    const std::vector<SoundSpan> file = Sounds(Envelope(ReadAudio(references[k])), pauseMs);
    ASSERT_EQ(file.size(), 1u) << names[k];
    std::cout << "  " << names[k] << ": " << heard[k].Milliseconds() << " ("
              << file[0].Milliseconds() << "), " << heard[k].DipMilliseconds() << "\n";
    // Resampling moves a sound's edges by a window or two; a lost piece is longer.
    EXPECT_NEAR(heard[k].Milliseconds(), file[0].Milliseconds(), 5 * kEnvelopeMs) << names[k];
    EXPECT_LE(heard[k].LongestDip, file[0].LongestDip + 1) << names[k];
  }
}

TEST_F(SoundServerTest, CtrlCStopsAPlaybackAtOnceWithStatus130) {
  // Some six seconds of signal.
  Background player({kCli, "encode", "pocsag", "--rate", "512", "--preamble", "2500", "--call",
                     "12345:alpha:0:Test", "--play"},
                    dir_.File("play.out"), dir_.File("play.err"));
  ASSERT_TRUE(WaitFor([] { return !PulseList("sink-inputs").empty(); }));
  Sleep(1.0);
  player.Signal(SIGINT);
  // Well before the signal's end.
  EXPECT_EQ(player.Wait(std::chrono::seconds(3)), 130);
  EXPECT_EQ(ReadAll(dir_.File("play.err")), "tonlark-cli: encode pocsag: interrupted\n");
  EXPECT_EQ(ReadAll(dir_.File("play.out")), "");
  EXPECT_TRUE(WaitFor([] { return PulseList("sink-inputs").empty(); }));
}

// A sound server that dies in the middle of a playback never pulls again: the tool must say so
// in one line and end with 2 within a second, not wait for the end of a sound nobody plays.
TEST_F(SoundServerTest, ServerThatDiesDuringAPlaybackEndsItWithinASecond) {
  // Some six seconds of signal.
  Background player({kCli, "encode", "pocsag", "--rate", "512", "--preamble", "2500", "--call",
                     "12345:alpha:0:Test", "--play"},
                    dir_.File("play.out"), dir_.File("play.err"));
  ASSERT_TRUE(WaitFor([] { return !PulseList("sink-inputs").empty(); }));
  Sleep(1.0);
  ASSERT_TRUE(KillSoundServer());
  const auto killed = std::chrono::steady_clock::now();
  const int status = player.Wait(std::chrono::seconds(5));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  player.Signal(SIGKILL);
  EXPECT_EQ(status, 2);
  EXPECT_LT(seconds, 1.0);
  const std::string err = ReadAll(dir_.File("play.err"));
  EXPECT_TRUE(std::regex_match(
      err, std::regex("tonlark-cli: encode pocsag: cannot play on output device 0: [^\\n]+\\n")))
      << err;
  EXPECT_EQ(ReadAll(dir_.File("play.out")), "");
}

// A playback frozen for longer than the server holds may leave the listener a gap (unless the
// server was holding the stream back itself at that moment). The recording of the sink says
// whether it did; the tool must agree: one warning line and status 1 after its usual summary
// when there was a gap, a quiet 0 when there was none. Freezes are tried until one made a gap.
TEST_F(SoundServerTest, PlaybackWarnsOfADropoutExactlyWhenOneWasHeard) {
  bool gapHeard = false;
  for (int attempt = 0; attempt < 4 && !gapHeard; ++attempt) {
    SCOPED_TRACE(::testing::Message() << "attempt " << attempt);
    const std::string recording = dir_.File("frozen" + std::to_string(attempt) + ".wav");
    Background recorder({"parecord", "--device=" + PulseSink() + ".monitor",
                         "--rate=" + std::to_string(ServerRate()), "--channels=1", "--format=s16le",
                         "--latency-msec=20", "--file-format=wav", recording},
                        dir_.File("parecord.out"), dir_.File("parecord.err"));
    AwaitCaptures(1);
    // Some six seconds of signal without a pause.
    Background player({kCli, "encode", "pocsag", "--rate", "512", "--preamble", "2500", "--call",
                       "12345:alpha:0:Test", "--play"},
                      dir_.File("play.out"), dir_.File("play.err"));
    ASSERT_TRUE(WaitFor([] { return !PulseList("sink-inputs").empty(); }));
    Sleep(2.5);
    player.Signal(SIGSTOP);
    Sleep(0.8);
    player.Signal(SIGCONT);
    const int status = player.Wait();
    Sleep(0.3);
    recorder.Signal(SIGINT);
    ASSERT_EQ(recorder.Wait(), 0);

    const std::vector<SoundSpan> sounds = Sounds(Envelope(ReadAudio(recording)), 20.0);
    ASSERT_FALSE(sounds.empty());
    gapHeard = sounds.size() > 1;
    const std::string err = ReadAll(dir_.File("play.err"));
    EXPECT_EQ(ReadAll(dir_.File("play.out")).rfind("POCSAG: 1 call(s), ", 0), 0u);
    if (gapHeard) {
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(std::regex_match(err, std::regex("tonlark-cli: encode pocsag: played with \\d+ "
                                                   "dropouts?: output device 0 did not get the "
                                                   "samples in time\n")))
          << err;
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(err, "");
    }
  }
  EXPECT_TRUE(gapHeard) << "no freeze made a gap";
}

// A live decode whose sound server dies says so at once (one line on stderr, a JSON event),
// keeps looking for its device, says when it is back and decodes again, without a restart.
TEST_F(SoundServerTest, LiveDecodeReportsADeadServerAndDecodesAgainWhenItIsBack) {
  Background decoder({kCli, "decode", "--device", "0", "--pocsag", "--json"},
                     dir_.File("decode.out"), dir_.File("decode.err"));
  AwaitCaptures(1);
  ASSERT_TRUE(KillSoundServer());
  const std::string out = dir_.File("decode.out");
  EXPECT_TRUE(WaitFor([&] { return ReadAll(out).find("input_lost") != std::string::npos; },
                      std::chrono::seconds(2)))
      << "the loss was not reported within 2 s";
  EXPECT_TRUE(decoder.Running());

  const std::unique_ptr<Background> server = RestartSoundServer(dir_.File("server.log"));
  ASSERT_NE(server, nullptr) << ReadAll(dir_.File("server.log"));
  ASSERT_TRUE(WaitFor([&] { return ReadAll(out).find("input_restored") != std::string::npos; },
                      std::chrono::seconds(20)))
      << "the device was not found again";
  AwaitCaptures(1);
  Play("pocsag --rate 1200 --call 12345:alpha:0:WiederDa");
  EXPECT_TRUE(WaitFor([&] { return ReadAll(out).find("WiederDa") != std::string::npos; },
                      std::chrono::seconds(10)))
      << ReadAll(out);
  decoder.Signal(SIGINT);
  EXPECT_EQ(decoder.Wait(std::chrono::seconds(5)), 0);

  const std::string events = ReadAll(out);
  EXPECT_TRUE(std::regex_search(
      events, std::regex(R"(\{"kind":"input_lost","time":"\d\d:\d\d:\d\d","device":"[^"]+",)"
                         R"("reason":"[^"]+"\}\n)")))
      << events;
  EXPECT_TRUE(std::regex_search(
      events, std::regex(R"(\{"kind":"input_restored","time":"[0-9:]+","device":"[^"]+"\}\n)")))
      << events;
  const std::string err = ReadAll(dir_.File("decode.err"));
  EXPECT_TRUE(std::regex_match(err, std::regex("tonlark-cli: input device 0 \\([^\n]+\\) lost: "
                                               "[^\n]+\ntonlark-cli: input device 0 \\([^\n]+"
                                               "\\) is back\n")))
      << err;
}

TEST_F(SoundServerTest, CtrlCEndsALiveDecodeWithCompleteLogsAndTheDeviceClosed) {
  const std::string logs = dir_.File("logs");
  Background decoder({kCli, "decode", "--device", "0", "--pocsag", "--log-dir", logs},
                     dir_.File("decode.out"), dir_.File("decode.err"));
  AwaitCaptures(1);
  Play("pocsag --rate 1200 --call 12345:alpha:0:Testnachricht");
  Sleep(1.5);
  decoder.Signal(SIGINT);
  EXPECT_EQ(decoder.Wait(), 0);
  EXPECT_EQ(ReadAll(dir_.File("decode.err")), "");
  EXPECT_NE(ReadAll(dir_.File("decode.out")).find("0012345:\t0\tAlphaNum:\tTestnachricht"),
            std::string::npos);
  EXPECT_TRUE(PulseList("source-outputs").empty()) << "the capture device is still open";

  // A messages log and a stream log, each ending with a whole line.
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) {
    texts.push_back(ReadAll(entry.path().string()));
  }
  ASSERT_EQ(texts.size(), 2u);
  bool messageLogged = false;
  for (const std::string& text : texts) {
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    messageLogged = messageLogged || text.find("Testnachricht<EOT>\r\n") != std::string::npos;
  }
  EXPECT_TRUE(messageLogged);
}

}  // namespace
}  // namespace tonlark::testing
