// The windows on a real sound server (the private one of with-pulse): the FMS encoder window
// plays on the default output through PortAudio, the decoder window listens to the default
// input (the sink's monitor) through PortAudio, and shows the telegram as the command line
// decodes it from the same telegram's file.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/fms_tx/fms_window.h"
#include "apps/tonlark/decoder_window.h"
#include "base/clock.h"
#include "base/convert.h"
#include "platform/portaudio_wave_input.h"
#include "platform/wave_output_portaudio.h"
#include "tests/soundserver/sound_server_support.h"
#include "tests/support/cli_runner.h"
#include "tests/support/window_support.h"

namespace tonlark::testing {
namespace {

constexpr std::uint64_t kSeed = 4242;

TEST(SoundServerWindows, DecoderWindowShowsTheTelegramTheEncoderWindowSends) {
  const std::string missing = SoundServerMissing();
  ASSERT_TRUE(missing.empty()) << missing;
  const TempDir folder;

  platform::PortAudioWaveInput input;
  SystemClock clock;
  decoder::DecoderWindow decoderWindow(input, clock, folder.File("log"));
  decoderWindow.show();
  decoderWindow.fmsBox->click();  // FMS
  ASSERT_TRUE(decoderWindow.Session().Block().FmsEnabled);
  ASSERT_TRUE(RunEventsUntil([] { return PulseList("source-outputs").size() == 1; }, 20000))
      << "the decoder window did not open its input";
  // A capture that just connected to an idle sink misses up to two seconds.
  RunEvents(2500);

  platform::PortAudioWaveOutput output;
  fms_tx::FmsEncoderWindow encoderWindow(output, kSeed);
  encoderWindow.show();
  encoderWindow.textEdit->SetText(QStringLiteral("Probealarm"));
  encoderWindow.sendButton->click();
  encoders::WaveOutput& playback = encoderWindow.Output();
  ASSERT_NE(playback.CurrentState(), encoders::WaveOutput::State::kIdle) << output.Error();
  // The window closes the device once the telegram has been played out.
  ASSERT_TRUE(RunEventsUntil(
      [&] { return playback.CurrentState() == encoders::WaveOutput::State::kIdle; }, 20000));
  EXPECT_EQ(playback.Dropouts(), 0);

  // The same telegram, read back from the encoder window, through the command line.
  const formats::FmsStatusFields& f = encoderWindow.Encoder().Fields;
  const std::string wav = folder.File("telegram.wav");
  const CliRun encoded = RunCli(
      "encode fms --org " + std::to_string(f.Boskennung) + " --state " + std::to_string(f.Land) +
      " --place " + IntToHex(f.Ort, 2) + " --vehicle " + IntToHex(f.KFZ, 4) + " --status " +
      std::to_string(f.Status) + " --baustufe " + std::to_string(f.Baustufenkennung) +
      " --direction " + std::to_string(f.Richtung) + " --tki " + std::to_string(f.TKI) +
      " --text Probealarm --seed " + std::to_string(kSeed) + " -o '" + wav + "'");
  ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
  const CliRun decoded = RunCli("decode '" + wav + "' --fms");
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  const std::vector<std::string> expected = CallLines(decoded.out);
  ASSERT_EQ(expected.size(), 2u) << decoded.out;  // the status and the text

  // The text grows as the capture thread decodes it, which on a loaded machine can trail the
  // playback by a while.
  auto shown = [&] { return CallLines(decoderWindow.textView->toPlainText().toStdString()); };
  ASSERT_TRUE(RunEventsUntil(
      [&] {
        const std::vector<std::string> lines = shown();
        return lines == expected || lines.size() > expected.size();
      },
      10000))
      << decoderWindow.textView->toPlainText().toStdString();
  // Nothing more comes after it.
  RunEvents(1000);
  EXPECT_EQ(shown(), expected);
}

// The sound server dies under the decoder window and comes back: the window shows the loss and
// listens again on its own; an encoder window opened while the server was away finds the
// device at its first send once the server is back, and the decoder window decodes it.
TEST(SoundServerWindows, WindowsPickUpASoundServerThatCameBack) {
  const std::string missing = SoundServerMissing();
  ASSERT_TRUE(missing.empty()) << missing;
  const TempDir folder;

  platform::PortAudioWaveInput input;
  SystemClock clock;
  decoder::DecoderWindow decoderWindow(input, clock, folder.File("log"));
  decoderWindow.show();
  decoderWindow.fmsBox->click();
  ASSERT_TRUE(RunEventsUntil([] { return PulseList("source-outputs").size() == 1; }, 20000));

  ASSERT_TRUE(KillSoundServer());
  // A stream that hangs instead of ending is found by its silence; the rest is room for a
  // slow, loaded machine.
  const auto lossShownWithin =
      platform::PortAudioWaveInput::kSilenceLimit + std::chrono::seconds(10);
  ASSERT_TRUE(RunEventsUntil(
      [&] {
        return decoderWindow.statusMemo->Text().startsWith(QStringLiteral("Eingang verloren"));
      },
      static_cast<int>(lossShownWithin.count())))
      << "the loss is not shown";

  platform::PortAudioWaveOutput output;
  fms_tx::FmsEncoderWindow encoderWindow(output, kSeed);
  encoderWindow.show();

  const std::unique_ptr<Background> server = RestartSoundServer(folder.File("server.log"));
  ASSERT_NE(server, nullptr) << ReadAll(folder.File("server.log"));
  ASSERT_TRUE(RunEventsUntil(
      [&] {
        return decoderWindow.Session().CaptureRunning() && PulseList("source-outputs").size() == 1;
      },
      20000))
      << "the decoder window does not listen again";
  // A capture that just connected to an idle sink misses up to two seconds.
  RunEvents(2500);

  encoderWindow.textEdit->SetText(QStringLiteral("Wieder da"));
  encoderWindow.sendButton->click();
  encoders::WaveOutput& playback = encoderWindow.Output();
  ASSERT_NE(playback.CurrentState(), encoders::WaveOutput::State::kIdle) << output.Error();
  ASSERT_TRUE(RunEventsUntil(
      [&] { return playback.CurrentState() == encoders::WaveOutput::State::kIdle; }, 20000));
  ASSERT_TRUE(RunEventsUntil(
      [&] { return decoderWindow.textView->toPlainText().contains(QStringLiteral("Wieder da")); },
      10000))
      << decoderWindow.textView->toPlainText().toStdString();
}

}  // namespace
}  // namespace tonlark::testing
