// The five-tone encoder's window on an in-memory output: what it shows at start, what the
// pickers, random buttons and tone-set choice do, and that "Senden" hands the device exactly
// what the command line writes for the same symbols and seed.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "apps/zvei_tx/zvei_window.h"
#include "base/maker.h"
#include "platform/audio_file.h"
#include "platform/wave_output_memory.h"
#include "tests/support/cli_runner.h"
#include "tests/support/window_support.h"

namespace tonlark::zvei_tx {
namespace {

using encoders::ZveiTxTables;

using testing::MessageRecorder;
using testing::RunEventsUntil;
using testing::TempDir;

constexpr std::uint64_t kSeed = 4711;

// The samples of a mono WAV file; empty when it cannot be read.
std::vector<std::int16_t> ReadWav(const std::string& path, double* rate) {
  std::string error;
  auto source = platform::AudioFileSource::Open(path, platform::ChannelChoice::kRight, error);
  EXPECT_TRUE(source) << error;
  if (!source) return {};
  EXPECT_EQ(source->Channels(), 1);
  *rate = source->Rate();
  std::vector<std::int16_t> samples;
  double chunk[512];
  while (const std::size_t got = source->Read(chunk, std::size(chunk))) {
    for (std::size_t i = 0; i < got; ++i) samples.push_back(static_cast<std::int16_t>(chunk[i]));
  }
  return samples;
}

class ZveiWindow : public ::testing::Test {
 public:
  ZveiWindow() : service_({"Standard-Ausgabe", "USB Audio Out"}) {
    form_ = std::make_unique<ZveiEncoderWindow>(service_, kSeed);
    form_->show();
  }

  // Clicks a picker's upper or lower arrow `times` times, as the user does.
  static void Press(ui::UpDown* picker, bool up, int times) {
    const Qt::ArrowType arrow = up ? Qt::UpArrow : Qt::DownArrow;
    for (QToolButton* button : picker->findChildren<QToolButton*>()) {
      if (button->arrowType() != arrow) continue;
      for (int k = 0; k < times; ++k) button->click();
      return;
    }
    ADD_FAILURE() << "picker without arrow buttons";
  }

  // Moves a drop-down list `steps` entries down (up when negative) with the keyboard.
  static void Choose(ui::ComboBox* list, int steps) {
    list->setFocus();
    for (int k = 0; k < std::abs(steps); ++k) {
      QTest::keyClick(list, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
    }
  }

  static void Type(ui::ComboBox* list, const QString& text) {
    list->lineEdit()->selectAll();
    QTest::keyClicks(list->lineEdit(), text);
  }

  std::string Display() const { return form_->sequenceDisplay->Text().toStdString(); }
  WaveOutput::State State() { return form_->Output().CurrentState(); }

  // Lets the played buffer finish and the window's timer close the device.
  void PlayToEnd() {
    service_.FinishAll();
    EXPECT_EQ(State(), WaveOutput::State::kPlayed);
    EXPECT_TRUE(RunEventsUntil([&] { return State() == WaveOutput::State::kIdle; }));
  }

 protected:
  MessageRecorder messages_;
  platform::MemoryWaveOutput service_;
  std::unique_ptr<ZveiEncoderWindow> form_;
};

TEST_F(ZveiWindow, OpensWithTheDesignedDefaults) {
  EXPECT_EQ(form_->windowTitle(),
            QStringLiteral("Tonlark ZVEI Encoder ") + QString::fromUtf8(kMakerWebAddress));
  EXPECT_EQ(form_->size(), QSize(518, 149));
  EXPECT_EQ(form_->minimumSize(), form_->maximumSize());
  EXPECT_FALSE(form_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

  EXPECT_EQ(Display(), "1 1 1 1 1 ");
  EXPECT_TRUE(form_->sequenceDisplay->isReadOnly());
  // The symbols line up under their pickers: every one takes the same width on screen.
  const QFontMetrics metrics(form_->sequenceDisplay->font());
  const int advance = metrics.horizontalAdvance(QLatin1Char('0'));
  for (const QChar symbol : QStringLiteral(" 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
    EXPECT_EQ(metrics.horizontalAdvance(symbol), advance) << QString(symbol).toStdString();
  }
  const std::array<ui::UpDown*, 5> pickers = form_->symbolPickers;
  for (int tag = 0; tag < 5; ++tag) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(pickers[tag]->Tag, tag);
    EXPECT_EQ(pickers[tag]->Min, 0);
    EXPECT_EQ(pickers[tag]->Max, 17);
    EXPECT_EQ(pickers[tag]->Position(), 0);
    EXPECT_TRUE(pickers[tag]->Wrap);
  }

  EXPECT_EQ(form_->randomDigitsButton->text(), QStringLiteral("Zufall Ziffern"));
  EXPECT_EQ(form_->randomSymbolsButton->text(), QStringLiteral("Zufall alles"));
  EXPECT_EQ(form_->sendButton->text(), QStringLiteral("Senden"));
  EXPECT_EQ(form_->toneSetLabel->text(), QStringLiteral("ZVEI Tabelle"));
  EXPECT_EQ(form_->toneSetCombo->Items(),
            (std::vector<QString>{QStringLiteral("ZVEI normal"), QStringLiteral("ZVEI wide"),
                                  QStringLiteral("ZVEI narrow"), QStringLiteral("CCIR")}));
  EXPECT_EQ(form_->toneSetCombo->ItemIndex(), 0);

  EXPECT_EQ(form_->waveOut.group->title(), QStringLiteral("Waveout Optionen"));
  EXPECT_EQ(form_->waveOut.deviceLabel->text(), QStringLiteral("Ausgabegerät"));
  EXPECT_EQ(
      form_->waveOut.deviceCombo->Items(),
      (std::vector<QString>{QStringLiteral("Standard-Ausgabe"), QStringLiteral("USB Audio Out")}));
  EXPECT_EQ(form_->waveOut.deviceCombo->ItemIndex(), 0);
  EXPECT_EQ(form_->waveOut.sampleRateLabel->text(), QStringLiteral("Samplefreq"));
  EXPECT_EQ(form_->waveOut.sampleRateCombo->Items(),
            (std::vector<QString>{QStringLiteral("11025"), QStringLiteral("22050"),
                                  QStringLiteral("44100"), QStringLiteral("48000")}));
  EXPECT_EQ(form_->waveOut.sampleRateCombo->Text(), QStringLiteral("11025"));
  EXPECT_EQ(form_->waveOut.levelLabel->text(), QStringLiteral("Digitaler Pegel"));
  EXPECT_EQ(form_->waveOut.levelBar->minimum(), 0);
  EXPECT_EQ(form_->waveOut.levelBar->maximum(), 8);
  EXPECT_EQ(form_->waveOut.levelBar->Position(), 4);
  EXPECT_EQ(form_->waveOut.levelBar->tickInterval(), 1);
  EXPECT_EQ(form_->waveOut.filterBox->text(), QStringLiteral("Tiefpass Filter (Experte)"));
  EXPECT_FALSE(form_->waveOut.filterBox->Checked());

  EXPECT_EQ(service_.OpenCount, 0);
  EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(ZveiWindow, EveryCaptionFitsItsControlInsideTheWindow) {
  const std::vector<std::string> faults = testing::CaptionFaults(form_.get());
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

struct CliCase {
  const char* name;
  std::function<void(ZveiWindow&, ZveiEncoderWindow&)>
      setUp;  // what the user changes in the window
  std::string cliArgs;
  int samples;
  int rate;
};

void PrintTo(const CliCase& c, std::ostream* out) { *out << c.name; }

class ZveiWindowSendsLikeTheCli : public ZveiWindow,
                                  public ::testing::WithParamInterface<CliCase> {};

TEST_P(ZveiWindowSendsLikeTheCli, DeviceGetsTheSamplesTheFileHolds) {
  const CliCase& c = GetParam();
  c.setUp(*this, *form_);
  form_->sendButton->click();
  EXPECT_TRUE(messages_.Messages().empty());
  ASSERT_EQ(service_.OpenCount, 1);
  EXPECT_EQ(service_.OpenedRate, c.rate);
  EXPECT_EQ(State(), WaveOutput::State::kPlaying);
  ASSERT_EQ(service_.Written.size(), 1u);
  EXPECT_EQ(service_.Samples.size(), static_cast<std::size_t>(c.samples));

  const TempDir dir;
  const testing::CliRun run =
      testing::RunCli("encode zvei " + c.cliArgs + " --seed " + std::to_string(kSeed) + " -o x.wav",
                      {.workingDir = dir.Path()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  double rate = 0;
  const std::vector<std::int16_t> file = ReadWav(dir.File("x.wav"), &rate);
  EXPECT_EQ(rate, c.rate);
  ASSERT_EQ(file.size(), static_cast<std::size_t>(c.samples));
  EXPECT_EQ(service_.Samples, file);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ZveiWindowSendsLikeTheCli,
    ::testing::Values(
        CliCase{"Defaults", [](ZveiWindow&, ZveiEncoderWindow&) {}, "--symbols 11111", 4859, 11025},
        // CCIR, picks "55EA1", ramped, level 6, 22050 Hz: every field reaches the send.
        CliCase{"EveryFieldChanged",
                [](ZveiWindow& test, ZveiEncoderWindow& form) {
                  test.Choose(form.toneSetCombo, 3);
                  test.Press(form.symbolPickers[0], true, 4);
                  test.Press(form.symbolPickers[1], true, 4);
                  test.Press(form.symbolPickers[2], false, 1);  // wraps to the set's last symbol
                  test.Press(form.symbolPickers[3], false, 5);
                  test.Choose(form.waveOut.sampleRateCombo, 1);
                  form.waveOut.levelBar->setFocus();
                  QTest::keyClick(form.waveOut.levelBar, Qt::Key_Right);
                  QTest::keyClick(form.waveOut.levelBar, Qt::Key_Right);
                  form.waveOut.filterBox->click();
                  ASSERT_EQ(test.Display(), "5 5 E A 1 ");
                },
                "--table ccir --symbols 55EA1 --ramped --level 6 --sample-rate 22050",
                // Trunc(22050 * 100 * 5 / 1000 + 1) + 1000
                12026, 22050}),
    [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

TEST_F(ZveiWindow, SendWhilePlayingDoesNothingUntilTheTimerHasStoppedTheDevice) {
  form_->sendButton->click();
  ASSERT_EQ(service_.OpenCount, 1);
  const std::vector<std::int16_t> first = form_->Output().SampleBuffer;

  // A new pick and a rate that would not even convert: still nothing while playing.
  Press(form_->symbolPickers[0], true, 1);
  Type(form_->waveOut.sampleRateCombo, QStringLiteral("abc"));
  form_->sendButton->click();
  EXPECT_EQ(service_.OpenCount, 1);
  EXPECT_EQ(service_.Written.size(), 1u);
  EXPECT_EQ(form_->Output().SampleBuffer, first);
  EXPECT_TRUE(messages_.Messages().empty());

  // Still playing: the timer leaves the device open.
  QCoreApplication::processEvents();
  EXPECT_EQ(State(), WaveOutput::State::kPlaying);
  EXPECT_TRUE(service_.IsOpen());

  PlayToEnd();
  EXPECT_EQ(service_.CloseCount, 1);
  EXPECT_FALSE(service_.IsOpen());

  Type(form_->waveOut.sampleRateCombo, QStringLiteral("11025"));
  form_->sendButton->click();
  EXPECT_EQ(service_.OpenCount, 2);
  ASSERT_EQ(service_.Written.size(), 2u);
  EXPECT_EQ(service_.Written[1].size(), first.size());
  EXPECT_NE(service_.Written[1], service_.Written[0]);  // "2 1 1 1 1" this time
  EXPECT_EQ(State(), WaveOutput::State::kPlaying);
}

TEST_F(ZveiWindow, DeviceThatDoesNotOpenPlaysNothingAndSaysSo) {
  service_.FailOpen = true;
  form_->sendButton->click();
  EXPECT_EQ(State(), WaveOutput::State::kIdle);
  EXPECT_TRUE(service_.Written.empty());
  EXPECT_EQ(messages_.Messages(),
            std::vector<QString>{QStringLiteral(
                "Senden nicht möglich: das Ausgabegerät „Standard-Ausgabe“ lässt sich nicht "
                "öffnen (belegt oder nicht mehr vorhanden).")});

  service_.FailOpen = false;
  form_->sendButton->click();
  EXPECT_EQ(service_.OpenCount, 1);
  EXPECT_EQ(service_.Written.size(), 1u);
}

TEST_F(ZveiWindow, SampleRateThatIsNoWholeNumberOrOutOfRangeSendsNothing) {
  struct Case {
    QString typed;
    QString message;  // empty: it plays
  };
  const Case cases[] = {
      {QStringLiteral("11a25"),
       QStringLiteral("Samplefreq: \"11a25\" ist kein gültiger Integerwert.")},
      {QStringLiteral("44100.5"),
       QStringLiteral("Samplefreq: \"44100.5\" ist kein gültiger Integerwert.")},
      {QString(), QStringLiteral("Samplefreq: \"\" ist kein gültiger Integerwert.")},
      {QStringLiteral("5"), QStringLiteral("Samplefreq: 5 liegt nicht zwischen 1000 und 384000.")},
      {QStringLiteral("384001"),
       QStringLiteral("Samplefreq: 384001 liegt nicht zwischen 1000 und 384000.")},
      {QStringLiteral("$2B11"), QString()},  // 11025 in hexadecimal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    const std::size_t shown = messages_.Messages().size();
    form_->waveOut.sampleRateCombo->setFocus();
    form_->waveOut.sampleRateCombo->lineEdit()->clear();
    Type(form_->waveOut.sampleRateCombo, c.typed);
    form_->sendButton->click();
    if (c.message.isEmpty()) {
      EXPECT_EQ(messages_.Messages().size(), shown);
      EXPECT_EQ(service_.OpenCount, 1);
      EXPECT_EQ(service_.OpenedRate, 11025);
    } else {
      ASSERT_EQ(messages_.Messages().size(), shown + 1);
      EXPECT_EQ(messages_.Messages().back(), c.message);
      EXPECT_EQ(service_.OpenCount, 0);
      EXPECT_TRUE(form_->Output().SampleBuffer.empty());
    }
  }
}

TEST_F(ZveiWindow, PickersSetTheirPositionAndTheDisplayShowsTheSymbols) {
  Press(form_->symbolPickers[1], true, 1);
  Press(form_->symbolPickers[2], true, 2);
  Press(form_->symbolPickers[3], true, 3);
  Press(form_->symbolPickers[4], true, 4);
  EXPECT_EQ(Display(), "1 2 3 4 5 ");
  EXPECT_EQ(form_->Encoder().SequenceDigits, (std::array<int, 5>{0, 1, 2, 3, 4}));

  // Wrap-around at both ends of 0..17.
  Press(form_->symbolPickers[0], false, 1);
  EXPECT_EQ(form_->symbolPickers[0]->Position(), 17);
  EXPECT_EQ(Display(), "P 2 3 4 5 ");
  Press(form_->symbolPickers[0], true, 1);
  EXPECT_EQ(Display(), "1 2 3 4 5 ");

  // Equal picks are shown as picked; the repeat tone is only what is sent.
  for (ui::UpDown* picker : form_->symbolPickers) {
    Press(picker, true, 4 - picker->Position());
  }
  EXPECT_EQ(Display(), "5 5 5 5 5 ");
}

TEST_F(ZveiWindow, ToneSetChangeLimitsThePickersAndKeepsTheirPicks) {
  Press(form_->symbolPickers[0], true, 12);  // "C" in ZVEI normal
  Press(form_->symbolPickers[2], false, 1);  // 17, "P"
  Press(form_->symbolPickers[4], false, 2);  // 16, "J"
  ASSERT_EQ(Display(), "C 1 P 1 J ");

  struct Case {
    int steps;  // from the current entry
    int table;
    int max;
    std::array<int, 5> digits;
    const char* display;
  };
  const Case cases[] = {
      // ZVEI narrow: 15 symbols; the picks above 14 move to it.
      {2, formats::kZveiNarrow, 14, {12, 0, 14, 0, 14}, "A 1 C 1 C "},
      {-1, formats::kZveiWide, 16, {12, 0, 14, 0, 14}, "A 1 C 1 C "},
      {2, formats::kCcir, 16, {12, 0, 14, 0, 14}, "A 1 C 1 C "},
      {-3, formats::kZveiNormal, 17, {12, 0, 14, 0, 14}, "C 1 U 1 U "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    Choose(form_->toneSetCombo, c.steps);
    EXPECT_EQ(form_->Encoder().SelectedTable, c.table);
    for (ui::UpDown* picker : form_->symbolPickers) EXPECT_EQ(picker->Max, c.max);
    EXPECT_EQ(form_->Encoder().SequenceDigits, c.digits);
    EXPECT_EQ(Display(), c.display);
  }

  // At the new end the picker wraps within the smaller set.
  Choose(form_->toneSetCombo, 2);
  Press(form_->symbolPickers[2], true, 1);
  EXPECT_EQ(form_->symbolPickers[2]->Position(), 0);

  // A typed name that is no set changes nothing.
  Type(form_->toneSetCombo, QStringLiteral("DTMF"));
  EXPECT_EQ(form_->Encoder().SelectedTable, formats::kZveiNarrow);
  EXPECT_EQ(form_->symbolPickers[0]->Max, 14);
}

TEST_F(ZveiWindow, RandomDigitsStayWithinZeroToNineAndReachThePickers) {
  std::set<int> seen;
  for (int press = 0; press < 200; ++press) {
    form_->randomDigitsButton->click();
    const std::array<int, 5>& digits = form_->Encoder().SequenceDigits;
    std::string expected;
    for (int k = 0; k < 5; ++k) {
      ASSERT_GE(digits[k], 0);
      ASSERT_LE(digits[k], 9) << "press " << press;
      ASSERT_EQ(form_->symbolPickers[k]->Position(), digits[k]);
      expected += std::to_string((digits[k] + 1) % 10) + " ";  // index 9 is the symbol "0"
      seen.insert(digits[k]);
    }
    ASSERT_EQ(Display(), expected);
  }
  EXPECT_EQ(seen.size(), 10u);
}

TEST_F(ZveiWindow, RandomSymbolsCoverExactlyTheSelectedSet) {
  Choose(form_->toneSetCombo, 2);  // ZVEI narrow, 15 symbols
  const auto& names = ZveiTxTables().SymbolNames[formats::kZveiNarrow];
  std::set<int> seen;
  for (int press = 0; press < 300; ++press) {
    form_->randomSymbolsButton->click();
    const std::array<int, 5>& digits = form_->Encoder().SequenceDigits;
    std::string expected;
    for (int k = 0; k < 5; ++k) {
      ASSERT_GE(digits[k], 0);
      ASSERT_LE(digits[k], 14) << "press " << press;
      ASSERT_EQ(form_->symbolPickers[k]->Position(), digits[k]);
      expected += std::string(names[digits[k]]) + " ";
      seen.insert(digits[k]);
    }
    ASSERT_EQ(Display(), expected);
  }
  EXPECT_EQ(seen.size(), 15u);  // letters too, not only digits
  EXPECT_EQ(Display().find('-'), std::string::npos);
}

TEST_F(ZveiWindow, OutputDeviceChoiceIsTheDeviceOpened) {
  Choose(form_->waveOut.deviceCombo, 1);
  EXPECT_EQ(form_->Output().OutputDeviceIndex, 1);
  // A typed name that is no device keeps the one chosen.
  Type(form_->waveOut.deviceCombo, QStringLiteral("Lautsprecher"));
  EXPECT_EQ(form_->Output().OutputDeviceIndex, 1);
  form_->sendButton->click();
  EXPECT_EQ(service_.OpenedDevice, 1);
}

TEST_F(ZveiWindow, SendWithoutAnyOutputDeviceSaysSo) {
  platform::MemoryWaveOutput none(std::vector<std::string>{});
  ZveiEncoderWindow form(none, kSeed);
  form.sendButton->click();
  ASSERT_EQ(messages_.Messages().size(), 1u);
  EXPECT_TRUE(messages_.Messages()[0].startsWith(
      QStringLiteral("Senden nicht möglich: es ist kein Ausgabegerät vorhanden.")))
      << messages_.Messages()[0].toStdString();
  EXPECT_EQ(none.OpenCount, 0);
  EXPECT_EQ(form.Output().CurrentState(), WaveOutput::State::kIdle);
}

TEST_F(ZveiWindow, OutputSettingsComeBackAtTheNextStartWithTheDeviceFoundByName) {
  Choose(form_->waveOut.deviceCombo, 1);
  Choose(form_->waveOut.sampleRateCombo, 2);
  form_->waveOut.levelBar->SetPosition(7);
  form_->close();
  form_.reset();

  // The devices come back in another order: the one chosen is found by its name.
  platform::MemoryWaveOutput reordered({"USB Audio Out", "Standard-Ausgabe"});
  ZveiEncoderWindow form(reordered, kSeed);
  EXPECT_EQ(form.waveOut.deviceCombo->Text(), QStringLiteral("USB Audio Out"));
  EXPECT_EQ(form.waveOut.sampleRateCombo->Text(), QStringLiteral("44100"));
  EXPECT_EQ(form.waveOut.levelBar->Position(), 7);
  form.sendButton->click();
  EXPECT_TRUE(messages_.Messages().empty());
  EXPECT_EQ(reordered.OpenedDevice, 0);
  EXPECT_EQ(reordered.OpenedRate, 44100);
}

// A sound server that comes back lists its devices anew, maybe in another order: a send whose
// device does not open reads the list afresh and plays on the device chosen, found by name.
TEST_F(ZveiWindow, SendFindsTheChosenDeviceByNameInAListReadAfresh) {
  Choose(form_->waveOut.deviceCombo, 1);  // "USB Audio Out"
  service_.Names = {"Bluetooth", "Standard-Ausgabe", "USB Audio Out"};
  service_.FailOpen = true;  // the old numbers are gone with the old server
  form_->sendButton->click();
  EXPECT_EQ(State(), WaveOutput::State::kIdle);
  service_.FailOpen = false;
  form_->sendButton->click();
  EXPECT_EQ(State(), WaveOutput::State::kPlaying);
  EXPECT_EQ(service_.OpenedDevice, 2);
  EXPECT_EQ(form_->waveOut.deviceCombo->Text(), QStringLiteral("USB Audio Out"));
  EXPECT_EQ(form_->waveOut.deviceCombo->count(), 3);
}

// Started while no sound server ran: the first send after it is back finds a device.
TEST(ZveiWindowWithoutDevices, FirstSendAfterTheServerIsBackFindsADevice) {
  platform::MemoryWaveOutput service(std::vector<std::string>{});
  ZveiEncoderWindow form(service, kSeed);
  EXPECT_EQ(form.waveOut.deviceCombo->count(), 0);
  service.Names = {"Standard-Ausgabe"};
  form.sendButton->click();
  EXPECT_EQ(form.Output().CurrentState(), WaveOutput::State::kPlaying);
  EXPECT_EQ(service.OpenCount, 1);
  EXPECT_EQ(form.waveOut.deviceCombo->Text(), QStringLiteral("Standard-Ausgabe"));
}

TEST_F(ZveiWindow, ClosingTheWindowStopsPlaybackAtOnce) {
  form_->sendButton->click();
  ASSERT_EQ(State(), WaveOutput::State::kPlaying);
  form_->close();
  EXPECT_EQ(State(), WaveOutput::State::kIdle);
  EXPECT_EQ(service_.CloseCount, 1);
  EXPECT_EQ(service_.CloseCount, 1);
  EXPECT_FALSE(service_.IsOpen());
}

}  // namespace
}  // namespace tonlark::zvei_tx
