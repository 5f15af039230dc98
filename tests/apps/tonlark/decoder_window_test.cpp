#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "apps/tonlark-cli/position_clock.h"
#include "apps/tonlark/decoder_window.h"
#include "base/clock.h"
#include "base/maker.h"
#include "platform/audio_file.h"
#include "platform/memory_wave_input.h"
#include "tests/support/cli_runner.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/window_support.h"

namespace tonlark::decoder {
namespace {

using testing::MessageRecorder;
using testing::RunEvents;
using testing::RunEventsUntil;
using testing::TempDir;

using Block = std::array<double, kBlockLength>;

std::string DemoPath() {
  return std::string(std::getenv("TONLARK_SOURCE_DIR")) + "/samples/demo.wav";
}

std::vector<Block> ReadBlocks(const std::string& path) {
  std::string error;
  auto source = platform::AudioFileSource::Open(path, platform::ChannelChoice::kRight, error);
  EXPECT_TRUE(source) << error;
  std::vector<Block> blocks;
  if (!source) return blocks;
  platform::StreamBlocks(
      *source, [&](const Block& block) { blocks.push_back(block); }, error);
  return blocks;
}

Block SineBlock(double frequency, double amplitude, double offset, int blockIndex) {
  Block block{};
  for (int i = 0; i < kBlockLength; ++i) {
    const double t = static_cast<double>(blockIndex * kBlockLength + i) / kCaptureSampleRate;
    block[i] = std::round(offset + amplitude * std::sin(2 * std::numbers::pi * frequency * t));
  }
  return block;
}

// A decoder window on an in-memory input whose calls carry the time of their position in
// the audio, as `tonlark-cli decode --clock file` gives them.
class DecoderWindowTest : public ::testing::Test {
 protected:
  DecoderWindowTest()
      : positionClock_(kCaptureSampleRate, kBlockLength, CivilTime{2026, 12, 15, 0, 0, 0}),
        input_(std::vector<std::string>{"Memory input", "Second input"}) {}

  void Open(std::filesystem::path logFolder = {}) {
    if (logFolder.empty()) logFolder = std::filesystem::path(logs_.Path()) / "log";
    form_ = std::make_unique<DecoderWindow>(input_, positionClock_, logFolder, 7,
                                            [this] { positionClock_.AdvanceBlock(); });
    form_->show();
  }

  // One block through the device: left channel silent, right channel the signal.
  void Push(const Block& block) {
    std::vector<std::int16_t> frames(2 * kBlockLength, 0);
    for (int i = 0; i < kBlockLength; ++i) {
      frames[2 * i + 1] = static_cast<std::int16_t>(std::clamp(block[i], -32768.0, 32767.0));
    }
    ASSERT_EQ(input_.PushFrames(frames), static_cast<std::size_t>(kBlockLength));
    ASSERT_TRUE(input_.WaitForIdleConsumer());
  }

  void PushAll(const std::vector<Block>& blocks) {
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      Push(blocks[k]);
      if (k % 8 == 0) RunEvents(0);
    }
  }

  // Lets the display timer run at least once on what has been published.
  void Refresh() { RunEvents(250); }

  std::string ViewText() { return form_->textView->toPlainText().toStdString(); }

  // Runs the text timer until the view has taken everything the decoders published.
  void FlushText() {
    RunEventsUntil([&] { return form_->Session().Engine().TextTaken(); });
    RunEvents(100);
  }

  cli::StreamPositionClock positionClock_;
  platform::MemoryWaveInput input_;
  TempDir logs_;
  std::unique_ptr<DecoderWindow> form_;
};

TEST_F(DecoderWindowTest, ShowsWhatTheCommandLineDecodesFromTheSameRecording) {
  const std::vector<Block> demo = ReadBlocks(DemoPath());
  ASSERT_GT(demo.size(), 200u);
  Open();
  form_->pocsagBox->click();
  form_->fmsBox->click();
  form_->zveiBox->click();
  PushAll(demo);
  // The command line goes on with three seconds of silence after a file; so does the device.
  PushAll(std::vector<Block>(33, Block{}));
  FlushText();

  const testing::CliRun cli =
      testing::RunCli("decode '" + DemoPath() + "' --clock file --seed 7 --receiver exact");
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  for (const char* call : {"Testnachricht", "Feuerwehr", "ZVEI: 12345"}) {
    ASSERT_NE(cli.out.find(call), std::string::npos) << call;
  }
  EXPECT_EQ(ViewText(), cli.out);
}

TEST_F(DecoderWindowTest, StartsWithEveryDecoderOffWhileTheMetersMove) {
  Open();
  const SignalBlock& block = form_->Session().Block();
  EXPECT_FALSE(block.PocsagEnabled || block.FmsEnabled || block.ZveiEnabled);
  EXPECT_EQ(form_->deviceCombo->Items(),
            (std::vector<QString>{QStringLiteral("Memory input"), QStringLiteral("Second input")}));
  EXPECT_EQ(form_->deviceCombo->ItemIndex(), 0);
  EXPECT_EQ(input_.OpenDevice(), 0);

  std::vector<Block> demo = ReadBlocks(DemoPath());
  demo.resize(60);
  PushAll(demo);
  FlushText();
  Refresh();
  EXPECT_EQ(ViewText(), "");
  EXPECT_GT(form_->levelBar->Position(), kMeterMin);
}

TEST_F(DecoderWindowTest, DecoderBoxesSwitchExactlyTheirDecoders) {
  Open();
  const SignalBlock& block = form_->Session().Block();
  form_->fmsBox->click();  // FMS alone
  EXPECT_FALSE(block.PocsagEnabled);
  EXPECT_TRUE(block.FmsEnabled);
  EXPECT_FALSE(block.ZveiEnabled);
  form_->pocsagBox->click();
  form_->zveiBox->click();
  EXPECT_TRUE(block.PocsagEnabled && block.FmsEnabled && block.ZveiEnabled);
  for (ui::CheckBox* box : {form_->pocsagBox, form_->fmsBox, form_->zveiBox}) box->click();
  EXPECT_FALSE(block.PocsagEnabled || block.FmsEnabled || block.ZveiEnabled);

  // With all three off the recording's calls produce nothing.
  PushAll(ReadBlocks(DemoPath()));
  FlushText();
  EXPECT_EQ(ViewText(), "");
}

TEST_F(DecoderWindowTest, ToneTableChoiceSetsTheStableStepLimits) {
  Open();
  const FiveToneDecoder& decoder = form_->Session().Engine().FiveTone();
  EXPECT_EQ(decoder.ToneTableIndex, 0);
  EXPECT_EQ(decoder.MinStableSteps, 4);
  EXPECT_EQ(decoder.MaxStableSteps, 10);
  struct Case {
    int downPresses;
    int table, min, max;
  };
  form_->tableCombo->setFocus();
  for (const Case& c : {Case{3, 3, 7, 15}, Case{-1, 2, 4, 10}, Case{-1, 1, 4, 10},
                        Case{2, 3, 7, 15}, Case{-3, 0, 4, 10}}) {
    const int steps = std::abs(c.downPresses);
    for (int k = 0; k < steps; ++k) {
      QTest::keyClick(form_->tableCombo, c.downPresses > 0 ? Qt::Key_Down : Qt::Key_Up);
    }
    EXPECT_EQ(decoder.ToneTableIndex, c.table);
    EXPECT_EQ(decoder.MinStableSteps, c.min) << "table " << c.table;
    EXPECT_EQ(decoder.MaxStableSteps, c.max) << "table " << c.table;
  }
}

TEST_F(DecoderWindowTest, CharacteristicAndDeviceChoicesReachTheSession) {
  Open();
  EXPECT_EQ(form_->Session().Engine().Pocsag().PocsagInputMode, 0);
  form_->characteristicCombo->setFocus();
  QTest::keyClick(form_->characteristicCombo, Qt::Key_Down);
  EXPECT_EQ(form_->Session().Engine().Pocsag().PocsagInputMode, 1);

  form_->deviceCombo->setFocus();
  QTest::keyClick(form_->deviceCombo, Qt::Key_Down);
  EXPECT_EQ(input_.OpenDevice(), 1);
  EXPECT_TRUE(form_->Session().CaptureRunning());
}

std::vector<std::string> LogNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DecoderWindowTest, LoggingOnOffOnGivesTwoPairsOfLogs) {
  Open();
  const std::filesystem::path folder = form_->LogFolder();
  form_->loggingBox->click();
  EXPECT_TRUE(form_->Session().LogsOpen());
  form_->loggingBox->click();
  EXPECT_FALSE(form_->Session().LogsOpen());
  form_->loggingBox->click();
  EXPECT_TRUE(form_->Session().LogsOpen());
  const std::vector<std::string> names = LogNames(folder);
  ASSERT_EQ(names.size(), 4u);
  int messages = 0;
  for (const std::string& name : names) messages += name.find("Messages") != std::string::npos;
  EXPECT_EQ(messages, 2);
}

TEST_F(DecoderWindowTest, LogFolderThatCannotBeMadeIsReportedAndTheBoxUnticked) {
  const std::string blocker = logs_.File("not-a-folder");
  std::ofstream(blocker) << "x";
  Open(std::filesystem::path(blocker) / "log");
  MessageRecorder recorder;
  form_->loggingBox->click();
  EXPECT_FALSE(form_->loggingBox->Checked());
  EXPECT_FALSE(form_->Session().LogsOpen());
  ASSERT_EQ(recorder.Messages().size(), 1u);
  EXPECT_TRUE(recorder.Messages()[0].contains(QString::fromStdString(blocker + "/log")))
      << recorder.Messages()[0].toStdString();
}

TEST_F(DecoderWindowTest, FailedLogWriteIsShownOnceAndLoggingGoesOff) {
  Open();
  form_->pocsagBox->click();
  form_->loggingBox->click();
  ASSERT_TRUE(form_->Session().LogsOpen());
  const std::string messagesLog = form_->Session().Engine().Logs().MessagesPath();
  MessageRecorder recorder;
  {
    // No room beyond the header: the first call's line fails as on a full disk.
    const testing::FileSizeLimit limit(std::filesystem::file_size(messagesLog));
    ASSERT_TRUE(limit.Ok());
    PushAll(ReadBlocks(DemoPath()));
    PushAll(std::vector<Block>(33, Block{}));
  }
  FlushText();
  Refresh();
  ASSERT_EQ(recorder.Messages().size(), 1u);
  EXPECT_TRUE(recorder.Messages()[0].contains(QStringLiteral("messages")))
      << recorder.Messages()[0].toStdString();
  EXPECT_FALSE(form_->loggingBox->Checked());
  EXPECT_FALSE(form_->Session().LogsOpen());
  // The decoding went on.
  EXPECT_NE(ViewText().find("Testnachricht"), std::string::npos);
}

TEST_F(DecoderWindowTest, ClearWindowEmptiesTheViewAndLaterTextStartsAtTheTop) {
  Open();
  form_->pocsagBox->click();
  form_->fmsBox->click();
  const std::vector<Block> demo = ReadBlocks(DemoPath());
  const std::size_t half = demo.size() / 2;
  PushAll(std::vector<Block>(demo.begin(), demo.begin() + static_cast<long>(half)));
  FlushText();
  const std::string before = ViewText();
  ASSERT_FALSE(before.empty());
  form_->clearButton->click();
  EXPECT_EQ(ViewText(), "");
  PushAll(std::vector<Block>(demo.begin() + static_cast<long>(half), demo.end()));
  PushAll(std::vector<Block>(33, Block{}));
  FlushText();
  const std::string after = ViewText();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.find(before.substr(0, before.find('\n'))), std::string::npos);
  EXPECT_NE(after.front(), '\n');
}

TEST_F(DecoderWindowTest, SilenceLeavesTheBarsEmptyAndDrawsAFlatTrace) {
  Open();
  PushAll(std::vector<Block>(4, Block{}));
  Refresh();
  EXPECT_EQ(form_->levelBar->Position(), kMeterMin);
  EXPECT_EQ(form_->dcBar->Position(), kMeterMin);
  EXPECT_FALSE(form_->levelLabel->Color().isValid());
  for (const ScopePoint& point : form_->Scope().ScopePoints) EXPECT_EQ(point.Y, 35);
}

TEST_F(DecoderWindowTest, FullScaleSineFillsTheBarAndTurnsTheLabelRed) {
  Open();
  for (int k = 0; k < 6; ++k) Push(SineBlock(1000.0, 32767.0, 0.0, k));
  Refresh();
  EXPECT_EQ(form_->levelBar->Position(), 0);
  EXPECT_EQ(form_->levelLabel->Color(), QColor(255, 0, 0));
  // The whole sweep spans the scope's height and starts on a rising crossing.
  int lowest = 70;
  int highest = 0;
  for (const ScopePoint& point : form_->Scope().ScopePoints) {
    lowest = std::min(lowest, point.Y);
    highest = std::max(highest, point.Y);
  }
  EXPECT_LE(lowest, 6);
  EXPECT_GE(highest, 64);
  EXPECT_NEAR(form_->Scope().ScopePoints[0].Y, 35, 10);
  EXPECT_GT(form_->Scope().ScopePoints[0].Y, form_->Scope().ScopePoints[2].Y);
}

TEST_F(DecoderWindowTest, StatusBoxShowsBothStatusTexts) {
  Open();
  form_->pocsagBox->click();
  PushAll(ReadBlocks(DemoPath()));
  Refresh();
  const DisplaySnapshot& display = form_->Session().Display();
  // The status texts' own line breaks are shown as line breaks too.
  QString expected =
      QString::fromStdString(display.SignalStatusText() + "\r\n" + display.DecoderStatusText());
  expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(form_->statusMemo->Text(), expected);
  EXPECT_FALSE(display.SignalStatusText().empty());
}

TEST_F(DecoderWindowTest, ClosingWhileDecodingEndsCleanly) {
  Open();
  form_->pocsagBox->click();
  form_->fmsBox->click();
  form_->zveiBox->click();
  form_->loggingBox->click();
  ASSERT_TRUE(form_->Session().LogsOpen());
  const std::filesystem::path folder = form_->LogFolder();

  const std::vector<Block> demo = ReadBlocks(DemoPath());
  std::atomic<bool> feeding{true};
  std::thread feeder([&] {
    std::vector<std::int16_t> frames(2 * kBlockLength, 0);
    for (std::size_t k = 0; feeding; k = (k + 1) % demo.size()) {
      for (int i = 0; i < kBlockLength; ++i)
        frames[2 * i + 1] = static_cast<std::int16_t>(demo[k][i]);
      input_.PushFrames(frames);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  RunEvents(1500);
  form_->close();
  form_.reset();
  feeding = false;
  feeder.join();

  EXPECT_EQ(input_.OpenDevice(), -1);
  for (const std::string& name : LogNames(folder)) {
    std::ifstream file(folder / name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    ASSERT_GE(text.size(), 2u) << name;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << name;
  }
}

// The sound server dies and comes back: the window says the input is lost, and decodes again
// from the same device once it is there, without anyone picking it again.
TEST_F(DecoderWindowTest, LostInputIsShownAndPickedUpAgainOnItsOwn) {
  Open();
  form_->pocsagBox->click();
  form_->deviceCombo->SetItemIndex(1);
  form_->SelectDevice();
  ASSERT_EQ(input_.OpenDevice(), 1);
  input_.Lose("the device stopped recording");
  ASSERT_TRUE(RunEventsUntil(
      [&] { return form_->statusMemo->Text().startsWith(QStringLiteral("Eingang verloren")); }));
  EXPECT_FALSE(form_->Session().CaptureRunning());

  input_.Restore();
  ASSERT_TRUE(RunEventsUntil([&] {
    return form_->Session().CaptureRunning() &&
           !form_->statusMemo->Text().startsWith(QStringLiteral("Eingang verloren"));
  }));
  EXPECT_EQ(input_.OpenDevice(), 1);
  EXPECT_EQ(form_->deviceCombo->Text(), QStringLiteral("Second input"));
  PushAll(ReadBlocks(DemoPath()));
  FlushText();
  EXPECT_NE(ViewText().find("AlphaNum:\tTestnachricht"), std::string::npos) << ViewText();
}

// No sound server when the window opens: it keeps trying and starts once there is a device.
TEST_F(DecoderWindowTest, InputThatWasMissingAtTheStartIsOpenedOnceItAppears) {
  input_.Lose("no sound server");
  Open();
  EXPECT_EQ(form_->deviceCombo->count(), 0);
  EXPECT_FALSE(form_->Session().CaptureRunning());
  input_.Restore();
  ASSERT_TRUE(RunEventsUntil([&] { return form_->Session().CaptureRunning(); }, 10000));
  EXPECT_EQ(form_->deviceCombo->count(), 2);
  EXPECT_EQ(input_.OpenDevice(), 0);
}

TEST_F(DecoderWindowTest, CaptionsFitTheirControls) {
  Open();
  const std::vector<std::string> faults = testing::CaptionFaults(form_.get());
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  EXPECT_EQ(form_->scopeBevel->geometry(), QRect(95, 5, 152, 72));
  EXPECT_EQ(form_->windowTitle(),
            QStringLiteral("Tonlark Multi Decoder Version 0.05 ") + kMakerWebAddress);
  const std::vector<double> stops = form_->textView->TabStopsPoints();
  ASSERT_EQ(stops.size(), 5u);
  for (std::size_t k = 0; k < stops.size(); ++k) {
    EXPECT_NEAR(stops[k], (std::array<double, 5>{50, 70, 120, 200, 250})[k], 1e-9);
  }
  EXPECT_EQ(form_->textTimer->interval(), 33);
  EXPECT_EQ(form_->displayTimer->interval(), 100);
}

TEST(DefaultLogFolderTest, BesideTheProgramWhenWritableElseTheStateFolder) {
  TempDir dir;
  EXPECT_EQ(DefaultLogFolder(dir.Path(), nullptr, "/home/u"),
            std::filesystem::path(dir.Path()) / "log");
  EXPECT_EQ(DefaultLogFolder("/nonexistent/bin", "/state", "/home/u"),
            std::filesystem::path("/state/tonlark/log"));
  EXPECT_EQ(DefaultLogFolder("/nonexistent/bin", nullptr, "/home/u"),
            std::filesystem::path("/home/u/.local/state/tonlark/log"));
  // Installed programs never log into the system's folders, even where root could write.
  for (const char* installed : {"/usr/bin", "/usr/local/bin", "/opt/tonlark/bin", "/bin"}) {
    EXPECT_EQ(DefaultLogFolder(installed, "/state", "/home/u"),
              std::filesystem::path("/state/tonlark/log"))
        << installed;
  }
}

}  // namespace
}  // namespace tonlark::decoder
