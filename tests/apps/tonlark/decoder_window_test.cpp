/*
 * Feeds blocks of audio samples through an in-memory wave input into a decoder window and checks
 * what comes out in its text view, meters, scope, status box, logs and saved settings. Tests open
 * the window, switch decoders on, push blocks, then run the event loop so the window's timers can
 * move published results into the widgets; assertions made before that would read stale controls.
 * Several tests compare the view with the command-line program run on the same recording. Restart
 * tests destroy the window and build another one, relying on settings that outlive it. Two tests
 * at the end need no window object: one runs the program itself, the other checks how the log
 * folder is picked.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QSettings>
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
#include "tests/support/pocsag_signal.h"
#include "tests/support/window_support.h"

namespace tonlark::decoder {
namespace {

using testing::MessageRecorder;
using testing::RunEvents;
using testing::RunEventsUntil;
using testing::TempDir;

using Block = std::array<double, kBlockLength>;

// TONLARK_SOURCE_DIR has to be set in the environment, because std::getenv gives a null pointer
// otherwise and a std::string cannot be built from one.
std::string DemoPath() {
  return std::string(std::getenv("TONLARK_SOURCE_DIR")) + "/samples/demo.wav";
}

// The function returns a value, so it cannot use the ASSERT macros, which return nothing. A
// recording that does not open is marked as a failure by EXPECT_TRUE, and the caller gets an empty
// vector.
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

// The block index shifts the time base, so blocks made with 0, 1, 2 and so on join into one sine
// without a jump in phase. Sample 0 of block 1 follows directly on the last sample of block 0.
// Rounding makes the samples whole numbers, so the later cast to 16 bits cuts nothing off.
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
  // The first device name has index 0 and the second index 1; the tests compare these indexes with
  // OpenDevice().
  DecoderWindowTest()
      : positionClock_(kCaptureSampleRate, kBlockLength, CivilTime{2026, 12, 15, 0, 0, 0}),
        input_(std::vector<std::string>{"Memory input", "Second input"}) {}

  // The new window is built before the assignment destroys the old one. Tests that restart
  // therefore call form_.reset() first, so that two windows never share input_ and the first has
  // finished before the second reads the settings.
  void Open(std::filesystem::path logFolder = {}) {
    if (logFolder.empty()) logFolder = std::filesystem::path(logs_.Path()) / "log";
    // The 7 is the same number the command-line runs get as --seed, and the callback moves the
    // position clock on by a block. Both have to agree with the command line for the texts to be
    // equal.
    form_ = std::make_unique<DecoderWindow>(input_, positionClock_, logFolder, 7,
                                            [this] { positionClock_.AdvanceBlock(); });
    form_->show();
  }

  // One block through the device: left channel silent, right channel the signal.
  void Push(const Block& block) {
    // Frames are interleaved, so index 2 * i is the left sample, which stays 0, and 2 * i + 1 the
    // right one. The clamp comes before the cast because converting a double outside the 16-bit
    // range is undefined: 40000.0 becomes 32767.
    std::vector<std::int16_t> frames(2 * kBlockLength, 0);
    for (int i = 0; i < kBlockLength; ++i) {
      frames[2 * i + 1] = static_cast<std::int16_t>(std::clamp(block[i], -32768.0, 32767.0));
    }
    // PushFrames counts frames, not samples, so the expected result is kBlockLength although the
    // vector holds twice as many values. Waiting for the consumer keeps a test from running ahead
    // of the decoding. A failed ASSERT leaves only this helper; the test that called it carries
    // on.
    ASSERT_EQ(input_.PushFrames(frames), static_cast<std::size_t>(kBlockLength));
    ASSERT_TRUE(input_.WaitForIdleConsumer());
  }

  void PushAll(const std::vector<Block>& blocks) {
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      Push(blocks[k]);
      // Lets the window's timers fire during a long feed without paying for it at each block. With
      // 60 blocks the event loop runs 8 times, at k = 0, 8, 16 and so on up to 56.
      if (k % 8 == 0) RunEvents(0);
    }
  }

  // Lets the display timer run at least once on what has been published.
  void Refresh() { RunEvents(250); }

  std::string ViewText() { return form_->textView->toPlainText().toStdString(); }

  // Runs the text timer until the view has taken everything the decoders published.
  void FlushText() {
    // TextTaken() covers what left the engine, and the further 100 ms give the view time to show
    // it. With the text timer at 33 ms that is about three more ticks.
    RunEventsUntil([&] { return form_->Session().Engine().TextTaken(); });
    RunEvents(100);
  }

  cli::StreamPositionClock positionClock_;
  platform::MemoryWaveInput input_;
  TempDir logs_;
  // Declared last so that it is destroyed first: the window is built on input_, positionClock_ and
  // a folder below logs_, which have to outlive it.
  std::unique_ptr<DecoderWindow> form_;
};

TEST_F(DecoderWindowTest, ShowsWhatTheCommandLineDecodesFromTheSameRecording) {
  const std::vector<Block> demo = ReadBlocks(DemoPath());
  ASSERT_GT(demo.size(), 200u);
  Open();
  // A click toggles, so this switches the decoders on only because a first start has all the boxes
  // unticked.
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
  // Makes sure the recording really produced calls of each kind; without this, two empty outputs
  // would pass the comparison below.
  for (const char* call : {"Testnachricht", "Feuerwehr", "ZVEI: 12345"}) {
    ASSERT_NE(cli.out.find(call), std::string::npos) << call;
  }
  EXPECT_EQ(ViewText(), cli.out);
}

TEST_F(DecoderWindowTest, StartsWithEveryDecoderOffWhileTheMetersMove) {
  Open();
  // This is a reference into the running session, not a snapshot, so later reads through it see
  // the current switches.
  const SignalBlock& block = form_->Session().Block();
  EXPECT_FALSE(block.PocsagEnabled || block.FmsEnabled || block.ZveiEnabled);
  EXPECT_EQ(form_->deviceCombo->Items(),
            (std::vector<QString>{QStringLiteral("Memory input"), QStringLiteral("Second input")}));
  EXPECT_EQ(form_->deviceCombo->ItemIndex(), 0);
  EXPECT_EQ(input_.OpenDevice(), 0);

  std::vector<Block> demo = ReadBlocks(DemoPath());
  // Had the recording failed to load, resize would fill the vector with 60 silent blocks. The
  // level check at the end would then fail, because silence leaves the bar at kMeterMin.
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
  // Switching one decoder on alone shows that the box is not wired to a neighbour, which clicking
  // all three together would hide.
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

// The choice is made with key presses, so the test covers the way from the combo box to the
// decoder as a user takes it. The limits must follow the table in both directions: the wide range
// of 7 to 15 has to go away again when table 3 is left.
TEST_F(DecoderWindowTest, ToneTableChoiceSetsTheStableStepLimits) {
  Open();
  const FiveToneDecoder& decoder = form_->Session().Engine().FiveTone();
  EXPECT_EQ(decoder.ToneTableIndex, 0);
  EXPECT_EQ(decoder.MinStableSteps, 4);
  EXPECT_EQ(decoder.MaxStableSteps, 10);
  // downPresses is relative to the entry the previous case ended on, positive for the Down key and
  // negative for Up. The cases therefore depend on their order.
  struct Case {
    int downPresses;
    int table, min, max;
  };
  form_->tableCombo->setFocus();
  // Starting from table 0 the moves are 0 + 3 = 3, 3 - 1 = 2, 2 - 1 = 1, 1 + 2 = 3 and 3 - 3 = 0,
  // so each of the four tables is visited.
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

// A directory iterator gives entries in no fixed order, so the names are sorted to make the result
// repeatable. The folder has to exist, since the iterator throws otherwise.
std::vector<std::string> LogNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each switching on has to start its own pair of files. Reusing the first pair's names would leave
// two files in the folder instead of four.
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
  // The comparison gives 0 or 1, so the sum counts the names that contain "Messages": one from
  // each pair.
  for (const std::string& name : names) messages += name.find("Messages") != std::string::npos;
  EXPECT_EQ(messages, 2);
}

TEST_F(DecoderWindowTest, LogFolderThatCannotBeMadeIsReportedAndTheBoxUnticked) {
  // An ordinary file stands where the log folder's parent would have to be. Creating a folder
  // below it fails whatever rights the test runs with, which removing write permission would not
  // ensure for root.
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
  // The recorder has to exist before the failure happens, as it is what collects the window's
  // message.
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
  // Exactly one message means that the failed write switched logging off, instead of being
  // reported again for later lines.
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
  // Both halves go through the same window as one unbroken stream, so clearing happens in the
  // middle of running decoders and must only touch the view.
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
  // The first line shown before clearing must not turn up again, which it would if the view were
  // refilled from older text. The check after it makes sure that the later text does not begin
  // with an empty line.
  EXPECT_EQ(after.find(before.substr(0, before.find('\n'))), std::string::npos);
  EXPECT_NE(after.front(), '\n');
}

TEST_F(DecoderWindowTest, SilenceLeavesTheBarsEmptyAndDrawsAFlatTrace) {
  Open();
  PushAll(std::vector<Block>(4, Block{}));
  Refresh();
  EXPECT_EQ(form_->levelBar->Position(), kMeterMin);
  EXPECT_EQ(form_->dcBar->Position(), kMeterMin);
  // An invalid QColor means that the label has no colour of its own, in contrast to the red it
  // gets at full scale.
  EXPECT_FALSE(form_->levelLabel->Color().isValid());
  for (const ScopePoint& point : form_->Scope().ScopePoints) EXPECT_EQ(point.Y, 35);
}

TEST_F(DecoderWindowTest, FullScaleSineFillsTheBarAndTurnsTheLabelRed) {
  Open();
  // 32767 is the largest 16-bit sample. Passing k as the block index keeps the sine continuous
  // across the six blocks.
  for (int k = 0; k < 6; ++k) Push(SineBlock(1000.0, 32767.0, 0.0, k));
  Refresh();
  EXPECT_EQ(form_->levelBar->Position(), 0);
  EXPECT_EQ(form_->levelLabel->Color(), QColor(255, 0, 0));
  // The whole sweep spans the scope's height and starts on a rising crossing.
  int lowest = 70;
  // The two limits start at the opposite ends, 70 and 0, so the first point already replaces both.
  // Y grows downwards, so the smallest Y is the top of the trace, and 35 is the middle line that
  // silence draws.
  int highest = 0;
  for (const ScopePoint& point : form_->Scope().ScopePoints) {
    lowest = std::min(lowest, point.Y);
    highest = std::max(highest, point.Y);
  }
  EXPECT_LE(lowest, 6);
  EXPECT_GE(highest, 64);
  EXPECT_NEAR(form_->Scope().ScopePoints[0].Y, 35, 10);
  // A rising signal moves up the screen, so Y has to get smaller from point 0 to point 2.
  EXPECT_GT(form_->Scope().ScopePoints[0].Y, form_->Scope().ScopePoints[2].Y);
}

TEST_F(DecoderWindowTest, StatusBoxShowsBothStatusTextsAndTheReceiver) {
  Open();
  form_->pocsagBox->click();
  PushAll(ReadBlocks(DemoPath()));
  Refresh();
  const DisplaySnapshot& display = form_->Session().Display();
  // The status texts' own line breaks are shown as line breaks too; the decoder's name
  // line also says which receiver runs.
  const std::string decoder = display.DecoderStatusText();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. It has to be an ASSERT because substr(6) below relies on those six letters being there.
  ASSERT_EQ(decoder.rfind("POCSAG\r\n", 0), 0u) << decoder;
  QString expected =
      QString::fromStdString(display.SignalStatusText() + "\r\nPOCSAG  (exakter Empf") +
      QStringLiteral("änger)") + QString::fromStdString(decoder.substr(6));
  // The expected text puts the receiver's name between "POCSAG" and the rest: "POCSAG\r\nabc"
  // becomes "POCSAG  (exakter Empfänger)\r\nabc". The box gives its text with plain line feeds, so
  // the pairs are reduced before comparing.
  expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(form_->statusMemo->Text(), expected);
  EXPECT_FALSE(display.SignalStatusText().empty());
}

TEST_F(DecoderWindowTest, StatusBoxSaysWhyNoInputIsOpen) {
  struct Case {
    std::vector<std::string> devices;
    std::string failure;  // of the first opening; none when empty
    QString shown;
  };
  for (const Case& c : {Case{{"Memory input"}, "device is busy", QStringLiteral("device is busy")},
                        Case{{}, "", QStringLiteral("kein Eingabegerät gefunden")}}) {
    platform::MemoryWaveInput input(c.devices);
    // Only one opening fails, so the checks have to run before the window tries again; a later try
    // would succeed and take the reason off the box.
    if (!c.failure.empty()) input.FailNextOpen(c.failure);
    DecoderWindow form(input, positionClock_, logs_.Path(), 7);
    form.show();
    Refresh();
    EXPECT_FALSE(form.Session().CaptureRunning());
    const QStringList lines = form.statusMemo->Text().split(QLatin1Char('\n'));
    // Three lines are needed so that the heading, the reason and the receiver line are separate
    // entries and the indexing below stays in range.
    ASSERT_GE(lines.size(), 3) << form.statusMemo->Text().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Kein Eingang geöffnet:"));
    EXPECT_EQ(lines[1], c.shown);
    EXPECT_EQ(lines.back(), QStringLiteral("exakter Empfänger"));
  }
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
  // Unlike Push, this thread does not wait for the consumer, so blocks keep arriving while the
  // window shuts down. It starts the recording over at its end, so the signal does not run out.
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
  // The feeding stops only after the window is destroyed, so its destructor runs with audio still
  // coming in. The join has to come before the assertions: an ASSERT that returned with the thread
  // still joinable would end the whole process.
  feeding = false;
  feeder.join();

  EXPECT_EQ(input_.OpenDevice(), -1);
  for (const std::string& name : LogNames(folder)) {
    std::ifstream file(folder / name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // A log cut off in the middle of a line would not end in a line break. The size is checked
    // first because text.size() - 2 would wrap around for a shorter file.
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
  // The index is set from code here, so the handler is called explicitly, where other tests reach
  // it with key presses.
  form_->SelectDevice();
  ASSERT_EQ(input_.OpenDevice(), 1);
  input_.Lose("the device stopped recording");
  ASSERT_TRUE(RunEventsUntil(
      [&] { return form_->statusMemo->Text().startsWith(QStringLiteral("Eingang verloren")); }));
  EXPECT_FALSE(form_->Session().CaptureRunning());

  input_.Restore();
  // Both conditions are awaited together, since capture can be running again before the display
  // timer has rewritten the status box.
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
  // The window reopens the input on its own schedule, so this wait gets a longer limit than the
  // default.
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
  // The helpers above are timed to these intervals: Refresh runs 250 ms, enough for two display
  // ticks at 100 ms. A longer interval here needs longer waits there.
  EXPECT_EQ(form_->textTimer->interval(), 33);
  EXPECT_EQ(form_->displayTimer->interval(), 100);
}

// The entry of the text view's context menu with this caption, none when it is missing.
QAction* MenuEntry(QMenu& menu, const QString& caption) {
  // The returned entry is used only while its menu is alive. The caption has to match exactly,
  // including any mnemonic mark in the entry's text.
  for (QAction* entry : menu.actions()) {
    if (entry->text() == caption) return entry;
  }
  return nullptr;
}

TEST_F(DecoderWindowTest, ReceiverChosenInTheMenuDecodesAsTheCommandLineAndIsRemembered) {
  Open();
  // A first start runs the exact receiver, and the menu says so.
  EXPECT_EQ(form_->Session().CurrentReceiver(), Receiver::kExact);
  {
    // The caller owns the menu it gets. A fresh one is requested each time, so the check marks
    // reflect the receiver running at that moment, and trigger() chooses an entry without the menu
    // being shown.
    std::unique_ptr<QMenu> menu(form_->textView->ContextMenu());
    QAction* exact = MenuEntry(*menu, QStringLiteral("Exakter Empfänger"));
    QAction* sensitive = MenuEntry(*menu, QStringLiteral("Empfindlicher Empfänger"));
    ASSERT_NE(exact, nullptr);
    ASSERT_NE(sensitive, nullptr);
    EXPECT_TRUE(exact->isChecked());
    EXPECT_FALSE(sensitive->isChecked());
    sensitive->trigger();
  }
  EXPECT_EQ(form_->Session().CurrentReceiver(), Receiver::kSensitive);
  EXPECT_TRUE(form_->Session().CaptureRunning());
  EXPECT_EQ(input_.OpenDevice(), 0);
  form_->pocsagBox->click();
  form_->fmsBox->click();
  form_->zveiBox->click();
  PushAll(ReadBlocks(DemoPath()));
  PushAll(std::vector<Block>(33, Block{}));
  FlushText();
  Refresh();
  EXPECT_TRUE(form_->statusMemo->Text().contains(QStringLiteral("empfindlicher Empfänger")))
      << form_->statusMemo->Text().toStdString();
  // The lines without tab stops fit the status box's width (the receiver's among them).
  for (const QString& line : form_->statusMemo->Text().split(QLatin1Char('\n'))) {
    // A line with tabs is laid out by the tab stops, so the plain text width measured below would
    // say nothing about it.
    if (line.contains(QLatin1Char('\t'))) continue;
    EXPECT_LE(form_->statusMemo->fontMetrics().horizontalAdvance(line),
              form_->statusMemo->viewport()->width() - 4)
        << line.toStdString();
  }
  const testing::CliRun cli =
      testing::RunCli("decode '" + DemoPath() + "' --clock file --seed 7 --receiver sensitive");
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  ASSERT_NE(cli.out.find("Testnachricht"), std::string::npos);
  EXPECT_EQ(ViewText(), cli.out);

  // The next start runs the receiver chosen last, unless the program is told otherwise.
  form_.reset();
  Open();
  EXPECT_EQ(form_->Session().CurrentReceiver(), Receiver::kSensitive);
  {
    std::unique_ptr<QMenu> menu(form_->textView->ContextMenu());
    QAction* sensitive = MenuEntry(*menu, QStringLiteral("Empfindlicher Empfänger"));
    ASSERT_NE(sensitive, nullptr);
    EXPECT_TRUE(sensitive->isChecked());
  }
  form_.reset();
  // Told for one run, which other choices made in it do not make the next start's.
  {
    DecoderWindow told(input_, positionClock_, logs_.Path(), 7, {}, Receiver::kExact);
    EXPECT_EQ(told.Session().CurrentReceiver(), Receiver::kExact);
    // FMS is ticked because the first window's choice was saved. Unticking it makes this window
    // save its settings, and the checks after the next Open tell the two apart: the FMS change is
    // kept, while the receiver is still the sensitive one.
    ASSERT_TRUE(told.fmsBox->Checked());
    told.fmsBox->click();
  }
  Open();
  EXPECT_EQ(form_->Session().CurrentReceiver(), Receiver::kSensitive);
  EXPECT_FALSE(form_->fmsBox->Checked());
}

TEST_F(DecoderWindowTest, SensitiveReceiverOffersZveiAndCcirAtOnceAndNamesEachCallsSet) {
  Open();
  EXPECT_EQ(form_->tableCombo->findText(QStringLiteral("ZVEI + CCIR")), -1);
  {
    std::unique_ptr<QMenu> menu(form_->textView->ContextMenu());
    QAction* sensitive = MenuEntry(*menu, QStringLiteral("Empfindlicher Empfänger"));
    ASSERT_NE(sensitive, nullptr);
    sensitive->trigger();
  }
  // The entry exists only after the switch to the sensitive receiver, so its index is looked up
  // now; findText gives -1 for a caption that is not there.
  const int both = form_->tableCombo->findText(QStringLiteral("ZVEI + CCIR"));
  ASSERT_GE(both, 0);
  form_->tableCombo->SetItemIndex(both);
  form_->SelectToneTable();
  form_->zveiBox->click();
  PushAll(ReadBlocks(DemoPath()));
  PushAll(std::vector<Block>(33, Block{}));
  FlushText();
  // The demo's CCIR call shows as CCIR, and no ZVEI line stands for it.
  const std::string view = ViewText();
  EXPECT_NE(view.find("CCIR: 67890"), std::string::npos) << view;
  EXPECT_NE(view.find("ZVEI: 12345"), std::string::npos) << view;
  EXPECT_EQ(view.find("ZVEI: 56U"), std::string::npos) << view;
  const testing::CliRun cli = testing::RunCli("decode '" + DemoPath() +
                                              "' --clock file --seed 7 --receiver sensitive "
                                              "--zvei --table zvei,ccir");
  EXPECT_EQ(view, cli.out);
  // The exact receiver listens to one set: the entry goes with the sensitive one.
  {
    std::unique_ptr<QMenu> menu(form_->textView->ContextMenu());
    MenuEntry(*menu, QStringLiteral("Exakter Empfänger"))->trigger();
  }
  EXPECT_EQ(form_->tableCombo->findText(QStringLiteral("ZVEI + CCIR")), -1);
}

// The sensitive receiver tells the characteristic from each preamble: chosen in the window it
// offers and takes the automatic setting and reads a 2400 bit/s call through a receiver's
// 300 Hz de-emphasis; the exact receiver has no such entry, and a restart keeps the choice.
TEST_F(DecoderWindowTest, SensitiveReceiverTellsTheCharacteristicFromThePreamble) {
  const auto automatic = QStringLiteral("Automatic");
  Open();
  EXPECT_EQ(form_->characteristicCombo->findText(automatic), -1);
  const auto choose = [&](const QString& entry) {
    std::unique_ptr<QMenu> menu(form_->textView->ContextMenu());
    QAction* action = MenuEntry(*menu, entry);
    ASSERT_NE(action, nullptr);
    action->trigger();
  };
  choose(QStringLiteral("Empfindlicher Empfänger"));
  // Nobody picked this entry: switching the receiver selects it by itself.
  EXPECT_EQ(form_->characteristicCombo->Text(), automatic);
  form_->pocsagBox->click();
  pocsag_signal::NrzOptions options;
  options.BitRate = 2400;
  options.LowPassHz = 300;
  options.LeadingSilence = 3000;
  options.TrailingSilence = 11025;
  const std::vector<double> samples = pocsag_signal::NrzSamples(
      pocsag_signal::TransmissionBits(
          pocsag_signal::LayOutCalls({pocsag_signal::AlphaCall(1234567, 3, "Einsatz Nord")})),
      options);
  // Rounds the number of blocks up and leaves the rest of the last one silent, so no samples are
  // lost. With blocks of 1000, 2001 samples would give (2001 + 999) / 1000 = 3 blocks.
  std::vector<Block> blocks((samples.size() + kBlockLength - 1) / kBlockLength, Block{});
  for (std::size_t i = 0; i < samples.size(); ++i) {
    blocks[i / kBlockLength][i % kBlockLength] = samples[i];
  }
  PushAll(blocks);
  FlushText();
  EXPECT_NE(ViewText().find("1234567:\t3\tAlphaNum:\tEinsatz Nord"), std::string::npos)
      << ViewText();
  form_.reset();
  Open();
  EXPECT_EQ(form_->characteristicCombo->Text(), automatic);
  choose(QStringLiteral("Exakter Empfänger"));
  EXPECT_EQ(form_->characteristicCombo->findText(automatic), -1);
  // The exact receiver cannot keep the automatic setting, so the choice falls back to an entry it
  // does have.
  EXPECT_EQ(form_->characteristicCombo->Text(), QStringLiteral("Discriminator output"));
}

TEST_F(DecoderWindowTest, ChoicesComeBackAfterARestartWithTheDeviceFoundByName) {
  Open();
  form_->fmsBox->click();
  form_->zveiBox->click();
  form_->tableCombo->setFocus();
  for (int k = 0; k < 3; ++k) QTest::keyClick(form_->tableCombo, Qt::Key_Down);
  form_->characteristicCombo->setFocus();
  QTest::keyClick(form_->characteristicCombo, Qt::Key_Down);
  form_->deviceCombo->setFocus();
  QTest::keyClick(form_->deviceCombo, Qt::Key_Down);
  ASSERT_EQ(input_.OpenDevice(), 1);
  form_->loggingBox->click();
  ASSERT_TRUE(form_->Session().LogsOpen());
  form_.reset();

  // The devices come back in another order: the one chosen is found by its name.
  platform::MemoryWaveInput reordered(std::vector<std::string>{"Second input", "Memory input"});
  // This window is never shown, so the saved choices have to take effect during construction.
  DecoderWindow form(reordered, positionClock_, logs_.Path(), 7);
  EXPECT_FALSE(form.pocsagBox->Checked());
  EXPECT_TRUE(form.fmsBox->Checked());
  EXPECT_TRUE(form.zveiBox->Checked());
  const SignalBlock& block = form.Session().Engine().Block();
  EXPECT_FALSE(block.PocsagEnabled);
  EXPECT_TRUE(block.FmsEnabled);
  EXPECT_TRUE(block.ZveiEnabled);
  EXPECT_EQ(form.tableCombo->Text(), QStringLiteral("CCIR"));
  // The limit of 7 belongs to the table chosen with three Down presses. It shows that the restored
  // choice reached the decoder and not just the combo box.
  EXPECT_EQ(form.Session().Engine().FiveTone().MinStableSteps, 7);
  EXPECT_EQ(form.characteristicCombo->Text(), QStringLiteral("Line output (filtered)"));
  EXPECT_EQ(form.Session().Engine().Pocsag().PocsagInputMode, 1);
  EXPECT_EQ(form.deviceCombo->Text(), QStringLiteral("Second input"));
  // "Second input" was index 1 before the restart and is index 0 in the new order. A device saved
  // by its index would have opened the other one.
  EXPECT_EQ(reordered.OpenDevice(), 0);
  // Logging goes on where it was left: a new pair of logs.
  EXPECT_TRUE(form.loggingBox->Checked());
  EXPECT_TRUE(form.Session().LogsOpen());
}

TEST_F(DecoderWindowTest, LoggingKeptOnThatCannotStartIsSaidAndTriedAgainNextTime) {
  Open();
  form_->loggingBox->click();
  ASSERT_TRUE(form_->Session().LogsOpen());
  form_.reset();

  const std::string blocker = logs_.File("not-a-folder");
  std::ofstream(blocker) << "x";
  MessageRecorder recorder;
  // The recorder counts over both starts, so it has to hold 1 message after the first and 2 after
  // the second. Had the first failure saved logging as off, the second start would stay silent.
  for (int start = 0; start < 2; ++start) {
    Open(std::filesystem::path(blocker) / "log");
    EXPECT_FALSE(form_->loggingBox->Checked());
    EXPECT_FALSE(form_->Session().LogsOpen());
    EXPECT_EQ(recorder.Messages().size(), static_cast<std::size_t>(start + 1));
    form_.reset();
  }
  // Once the folder takes logs again, they start with the window.
  Open();
  EXPECT_TRUE(form_->loggingBox->Checked());
  EXPECT_TRUE(form_->Session().LogsOpen());
}

TEST_F(DecoderWindowTest, SettingsThatCannotBeWrittenAreSaidOnce) {
  // No folder can be made below a device file.
  QSettings probe(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tonlark"),
                  QStringLiteral("tonlark"));
  // Keeps the real location so that it can be put back. If the file is /cfg/tonlark/tonlark.ini,
  // folder is /cfg/tonlark, and its parent /cfg is what setPath gets below.
  const QString folder = QFileInfo(probe.fileName()).dir().absolutePath();
  // setPath affects only QSettings objects made after it, so it has to come before the window is
  // opened.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
  MessageRecorder recorder;
  Open();
  form_->fmsBox->click();
  form_->zveiBox->click();
  // The path holds for the whole process, so it is restored before the assertions; an ASSERT that
  // returned early would otherwise leave later tests with a folder that cannot be written.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     QFileInfo(folder).dir().absolutePath());
  ASSERT_EQ(recorder.Messages().size(), 1u);
  EXPECT_TRUE(recorder.Messages()[0].startsWith(
      QStringLiteral("Die Einstellungen lassen sich nicht in „/dev/null/tonlark/tonlark.ini“ "
                     "speichern")))
      << recorder.Messages()[0].toStdString();
  // The window goes on with what was chosen.
  EXPECT_TRUE(form_->Session().Engine().Block().ZveiEnabled);
}

TEST_F(DecoderWindowTest, SmallestSizeKeepsEveryControlOfTheTopStripWhole) {
  Open();
  form_->resize(600, 400);
  RunEvents(50);
  EXPECT_GE(form_->width(), DecoderWindow::kMinClientWidth);
  const QRect window = form_->rect();
  // Only the strip's direct children are checked. They are mapped to window coordinates, and a
  // control cut off at any edge fails.
  for (QWidget* control : form_->topStrip->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QRect inWindow(control->mapTo(form_.get(), QPoint(0, 0)), control->size());
    EXPECT_TRUE(window.contains(inWindow))
        << control->metaObject()->className() << " at " << inWindow.x() << "," << inWindow.y();
  }
  EXPECT_GE(form_->textView->height(), 100);
}

TEST_F(DecoderWindowTest, LevelCaptionKeepsClearOfTheTopEdgeAndTheBar) {
  Open();
  RunEvents(50);
  const QImage strip = form_->topStrip->grab().toImage();
  // The background is taken from the strip's top row, just inside the label's left edge. Widget
  // coordinates are used as pixel positions in the grabbed image, which holds at a device pixel
  // ratio of 1.
  const QColor background = strip.pixelColor(form_->levelLabel->x() + 1, 0);
  const auto inked = [&](int y) {
    for (int x = form_->levelLabel->x(); x < form_->levelLabel->geometry().right(); ++x) {
      if (strip.pixelColor(x, y) != background) return true;
    }
    return false;
  };
  // Three clear rows above the caption, as above the other captions of the strip.
  for (int y = 0; y < 3; ++y) EXPECT_FALSE(inked(y)) << "row " << y;
  // Looks for ink between row 3 and the bar. Without it, a label that drew nothing at all would
  // pass the check for clear rows.
  bool caption = false;
  for (int y = 3; y < form_->levelBar->y(); ++y) caption = caption || inked(y);
  EXPECT_TRUE(caption);
  EXPECT_LE(form_->levelLabel->geometry().bottom(), form_->levelBar->y());
  EXPECT_EQ(form_->levelLabel->pos(), QPoint(8, 0));
}

// The program refuses a receiver it does not have before it opens a window or a device.
TEST(DecoderProgramTest, ReceiverOptionTakesExactOrSensitiveOnly) {
  const TempDir capture;
  const std::string err = capture.File("stderr.txt");
  const auto run = [&](const std::string& args) {
    // The offscreen platform lets the program run without a display. The timeout ends a program
    // that accepted the option and opened its window, and its exit status then differs from the 2
    // and 0 expected below.
    const int status =
        std::system(("QT_QPA_PLATFORM=offscreen timeout 20 '" + std::string(TONLARK_DECODER_PATH) +
                     "' " + args + " >'" + capture.File("stdout.txt") + "' 2>'" + err + "'")
                        .c_str());
    // std::system gives a wait status, not the exit code itself, so the code has to be taken out
    // of it; -1 stands for a run that did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("--receiver loud"), 2);
  // The last line; Qt may warn about the session before it.
  const std::string said = testing::ReadAll(err);
  EXPECT_TRUE(said.ends_with("\ntonlark: --receiver must be exact or sensitive, not \"loud\"\n") ||
              said == "tonlark: --receiver must be exact or sensitive, not \"loud\"\n")
      << said;
  EXPECT_EQ(run("--help"), 0);
  EXPECT_NE(testing::ReadAll(capture.File("stdout.txt")).find("--receiver <exact|sensitive>"),
            std::string::npos);
}

TEST(DefaultLogFolderTest, BesideTheProgramWhenWritableElseTheStateFolder) {
  TempDir dir;
  // The three cases go down in order of preference: a writable program folder wins, then the state
  // folder if one is given, and with a null pointer there the path is built below the home folder.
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
