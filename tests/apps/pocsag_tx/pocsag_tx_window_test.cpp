// The POCSAG encoder's window driven as a user drives it: typed fields, picked list items,
// ticked boxes and pressed buttons, played on the in-memory device. What it plays is compared
// sample for sample with the send entry point (and once with the command line) given the
// settings the fields stand for.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QAbstractItemView>
#include <QPointer>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/pocsag_tx/pocsag_window.h"
#include "base/locale.h"
#include "base/maker.h"
#include "encoders/playback/send.h"
#include "encoders/playback/waveoutput.h"
#include "encoders/pocsag/language_table.h"
#include "encoders/pocsag/pocsag_sender.h"
#include "platform/audio_file.h"
#include "platform/wave_output_memory.h"
#include "tests/support/cli_runner.h"
#include "tests/support/window_support.h"

namespace tonlark::pocsag_tx {
namespace {

namespace fs = std::filesystem;
using encoders::PocsagCall;
using encoders::PocsagCallMode;
using encoders::PocsagSendSettings;
using encoders::WaveOutput;
using testing::CaptionFaults;
using testing::CliRun;
using testing::MessageRecorder;
using testing::RunCli;
using testing::RunEventsUntil;
using testing::TempDir;

// Window, reference sender and command line all get this seed. The dither is part of the samples,
// so a different seed on either side would break the sample-for-sample comparisons.
constexpr std::uint64_t kSeed = 42;
// The order matters: the position in this list is the number the tests expect in OpenedDevice, so
// picking item 1 must open device 1.
const std::vector<std::string> kDevices = {"Standard-Ausgabe", "USB Audio Out"};

// TONLARK_SOURCE_DIR must be set in the environment of the test run. getenv returns null for an
// unset variable, and a path cannot be built from null.
fs::path ShippedLanguageFile() {
  return fs::path(std::getenv("TONLARK_SOURCE_DIR")) / "encoders/pocsag/language.df";
}

// A window on its own in-memory device, shown, with a fixed dither seed.
struct Window {
  explicit Window(fs::path languageFile = ShippedLanguageFile())
      : device(kDevices), form(Forgotten(device), std::move(languageFile), kSeed) {
    form.show();
  }
  // Every window starts as at a first start, whatever the window before it remembered.
  static platform::MemoryWaveOutput& Forgotten(platform::MemoryWaveOutput& device) {
    // Runs while the arguments for the form are evaluated, hence before the window's constructor
    // can read any remembered settings. Clearing them later would leave the fields with the
    // choices of an earlier test.
    testing::ForgetSettings(QStringLiteral("pocsag_tx"));
    return device;
  }

  // Lets the device play until the whole transmission has been handed over.
  std::vector<std::int16_t> PlayToEnd() {
    // FinishAll is called again until the output reports kPlayed. When it returns false the loop
    // ends too, so a stalled transmission fails at the expectation below instead of hanging the
    // test.
    while (form.Output().CurrentState() != WaveOutput::State::kPlayed && device.FinishAll()) {
    }
    EXPECT_EQ(form.Output().CurrentState(), WaveOutput::State::kPlayed);
    return device.Samples;
  }

  // Declared before the form because members are built in this order and destroyed in reverse: the
  // form is given a reference to the device and must be gone before the device is.
  platform::MemoryWaveOutput device;
  PocsagEncoderWindow form;
};

// What the send entry point plays for these settings, with the same seed.
std::vector<std::int16_t> ReferenceSamples(const PocsagSendSettings& settings, int polarity = 1,
                                           const std::string& language = "Standard") {
  // Builds its own language table, sender and output, so nothing of the window under test reaches
  // the reference. The table comes from the shipped file, which means the window being compared
  // has to use that file as well.
  encoders::LanguageTable table;
  table.LoadLanguage(language, ShippedLanguageFile());
  auto sender = std::make_unique<encoders::PocsagSender>(table, kSeed);
  platform::MemoryWaveOutput device(kDevices);
  WaveOutput output(device);
  // Polarity belongs to the output and not to the settings, hence the separate parameter. It has
  // to be set before the send starts.
  output.Polarity = polarity;
  const encoders::SendOutcome outcome = encoders::SendTransmission(*sender, output, settings);
  // An EXPECT and not an ASSERT, since gtest's ASSERT macros need a function that returns void.
  // After a refused send the function therefore runs on and returns whatever the device holds.
  EXPECT_EQ(outcome.Status, encoders::SendStatus::kStarted) << outcome.Message;
  while (output.CurrentState() != WaveOutput::State::kPlayed && device.FinishAll()) {
  }
  return device.Samples;
}

// Sets just the call and leaves the other settings at their struct defaults. The tests thereby
// also demand that those defaults agree with the fields of a freshly opened window, including 1200
// bits per second for the 1200 button. Changing a default on one side makes the comparisons fail.
PocsagSendSettings DefaultSettings() {
  PocsagSendSettings settings;
  settings.Calls = {{PocsagCallMode::kAlpha, 12345, 0, "Testnachricht"}};
  return settings;
}

// ---- User actions ----

// Replaces the field's text by typing, umlauts included.
void TypeInto(QLineEdit* edit, const QString& text) {
  // With the old text selected, the first key replaces it. An empty text sends no key at all and
  // so leaves the field as it was; a disabled field takes no typing either.
  edit->selectAll();
  for (const QChar character : text) {
    // keyClick with a char covers ASCII only. Other characters, such as "ü", go out as a key event
    // that carries the character as its text with no known key code.
    if (character.unicode() < 0x80) {
      QTest::keyClick(edit, character.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
  }
}

// Needs an editable box: lineEdit() returns null for one that is not.
void TypeInto(QComboBox* box, const QString& text) { TypeInto(box->lineEdit(), text); }

// Picks an item from the opened list with the mouse, as a user does.
void Pick(QComboBox* box, int index) {
  // The popup has to be open before the item's rectangle is asked for, because the list is laid
  // out when shown. The rectangle is in viewport coordinates, so the click goes to the viewport
  // and not to the list itself.
  box->showPopup();
  QAbstractItemView* list = box->view();
  const QRect item = list->visualRect(list->model()->index(index, 0));
  // In a helper an ASSERT leaves just the helper. The calling test is marked as failed but carries
  // on with its next step.
  ASSERT_TRUE(item.isValid());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
  // Choosing an item closes the popup. A list that is still visible means the click was not taken.
  ASSERT_FALSE(list->isVisible());
}

// Sets the text of the cutoff field, which only takes typing while the filter is on.
void TypeCutoff(PocsagEncoderWindow& form, const QString& text, bool filterOn) {
  // The click toggles the box, so the filter must be off on entry, as it is in a new window. With
  // filterOn false the second click switches it off again, and the typed text stays behind in the
  // disabled field.
  form.waveOut.filterBox->click();
  TypeInto(form.cutoffEdit, text);
  if (!filterOn) form.waveOut.filterBox->click();
}

// Swaps the process-wide user locale for one scope and puts the former one back on every way out,
// a failed ASSERT included. Declare it before the window, so that the window is built under the
// new locale and destroyed before the old one returns.
class UserLocaleGuard {
 public:
  // The initialiser list saves the current locale before the body replaces it; the other way
  // round, the guard would restore its own value.
  explicit UserLocaleGuard(const LocaleFacts& facts) : saved_(UserLocale()) {
    SetUserLocale(facts);
  }
  ~UserLocaleGuard() { SetUserLocale(saved_); }

 private:
  LocaleFacts saved_;
};

// Controls placed directly on the window whose rectangles intersect.
std::vector<std::string> Overlaps(QWidget* form) {
  std::vector<QWidget*> controls;
  for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // isVisibleTo leaves out hidden children but does not require the form itself to be on screen.
    if (child->isVisibleTo(form)) controls.push_back(child);
  }
  std::vector<std::string> faults;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    // Starting at i + 1 compares each pair once and no control with itself.
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      // Geometries of direct children share the form's coordinates, so they can be compared as
      // they are. Controls that merely touch do not count: a rectangle of width 10 at x 0 covers 0
      // to 9 and does not intersect one that starts at x 10.
      if (controls[i]->geometry().intersects(controls[j]->geometry())) {
        auto describe = [](const QWidget* w) {
          return std::string(w->metaObject()->className()) + " at " + std::to_string(w->x()) + "," +
                 std::to_string(w->y());
        };
        faults.push_back(describe(controls[i]) + " overlaps " + describe(controls[j]));
      }
    }
  }
  return faults;
}

// Follows the order of MessageRows, which the row tests expect to run from the top row down.
std::vector<QString> Addresses(const PocsagEncoderWindow& form) {
  std::vector<QString> addresses;
  for (const CallRow& row : form.MessageRows) addresses.push_back(row.AddressEdit->Text());
  return addresses;
}

// ---- The window as it opens ----

TEST(PocsagWindow, OpensWithCaptionSizeAndDefaults) {
  // Stands before the window because opening can already produce a message, for instance about an
  // unreadable language file. The check at the end of the test covers that phase too.
  MessageRecorder messages;
  Window window;
  PocsagEncoderWindow& form = window.form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Tonlark POCSAG Encoder ") + kMakerWebAddress);
  EXPECT_EQ(form.size(), QSize(671, 212));
  // Equal minimum and maximum sizes keep the user from resizing the window; its height changes
  // only through the row buttons.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);

  EXPECT_EQ(form.RowCount, 1);
  ASSERT_EQ(form.MessageRows.size(), 1u);
  const CallRow& row = form.MessageRows[0];
  // The first row is made of the window's own named controls, not of copies. Tests may therefore
  // reach it through either name, and removing rows must leave it in place.
  EXPECT_EQ(row.AddressEdit, form.addressEdit);
  EXPECT_EQ(row.MessageEdit, form.messageEdit);
  EXPECT_EQ(row.ModeBox, form.modeCombo);
  EXPECT_EQ(row.FunctionBox, form.functionCombo);
  EXPECT_EQ(row.AddressLabel->text(), QStringLiteral("Adresse"));
  EXPECT_EQ(row.FunctionLabel->text(), QStringLiteral("Funktion"));
  EXPECT_EQ(row.ModeLabel->text(), QStringLiteral("Modus"));
  EXPECT_EQ(row.MessageLabel->text(), QStringLiteral("Nachricht"));
  EXPECT_EQ(form.addressEdit->Text(), QStringLiteral("12345"));
  EXPECT_EQ(form.messageEdit->Text(), QStringLiteral("Testnachricht"));
  // Later tests pick modes by position: 0 is alpha, 1 is numeric and 2 is the tone-only call. The
  // function box lists its numbers so that position and function agree.
  EXPECT_EQ(form.modeCombo->Items(), (std::vector<QString>{"alpha", "numerisch", "beep"}));
  EXPECT_EQ(form.modeCombo->ItemIndex(), 0);
  EXPECT_EQ(form.functionCombo->Items(), (std::vector<QString>{"0", "1", "2", "3"}));
  EXPECT_EQ(form.functionCombo->ItemIndex(), 0);

  EXPECT_EQ(form.typedRateEdit->Text(), QStringLiteral("2500"));
  EXPECT_EQ(form.preambleEdit->Text(), QStringLiteral("600"));
  EXPECT_EQ(form.cutoffEdit->Text(), QStringLiteral("4000"));
  EXPECT_FALSE(form.cutoffEdit->isEnabled());
  EXPECT_EQ(form.waveOut.sampleRateCombo->Items(),
            (std::vector<QString>{"11025", "22050", "44100", "48000"}));
  EXPECT_EQ(form.waveOut.sampleRateCombo->ItemIndex(), 0);
  EXPECT_EQ(form.Output().SampleRate, 11025);
  EXPECT_EQ(form.waveOut.deviceCombo->Items(),
            (std::vector<QString>{"Standard-Ausgabe", "USB Audio Out"}));
  EXPECT_EQ(form.waveOut.deviceCombo->ItemIndex(), 0);
  // "Standard" is offered whatever the file contains; the entries after it come from the file.
  EXPECT_EQ(form.languageCombo->Items(), (std::vector<QString>{"Standard", "Deutsch"}));
  EXPECT_EQ(form.languageCombo->ItemIndex(), 0);
  EXPECT_EQ(form.waveOut.levelBar->minimum(), 0);
  EXPECT_EQ(form.waveOut.levelBar->maximum(), 8);
  // The level starts in the middle of 0 to 8. The send test relies on this when two presses of the
  // right key are to reach 6.
  EXPECT_EQ(form.waveOut.levelBar->Position(), 4);
  EXPECT_FALSE(form.waveOut.filterBox->Checked());
  EXPECT_FALSE(form.invertBox->Checked());
  EXPECT_FALSE(form.basebandBox->Checked());
  EXPECT_EQ(form.Output().Polarity, 1);
  EXPECT_EQ(form.waveOut.group->title(), QStringLiteral("Waveout Optionen"));

  EXPECT_EQ(form.send512Button->Tag, 1);
  EXPECT_EQ(form.send1200Button->Tag, 2);
  EXPECT_EQ(form.send2400Button->Tag, 3);
  EXPECT_EQ(form.sendTypedRateButton->Tag, 4);
  EXPECT_EQ(form.send512Button->text(), QStringLiteral("Sende mit 512 Bits / s"));
  EXPECT_EQ(form.send1200Button->text(), QStringLiteral("Sende mit 1200 Bits / s"));
  EXPECT_EQ(form.send2400Button->text(), QStringLiteral("Sende mit 2400 Bits / s"));
  EXPECT_EQ(form.sendTypedRateButton->text(), QStringLiteral("Sende mit Auswahl"));
  EXPECT_EQ(form.preambleLabel->text(), QStringLiteral("Präambellänge"));
  EXPECT_EQ(form.waveOut.deviceLabel->text(), QStringLiteral("Ausgabegerät"));

  // Compared with an empty list rather than checked with empty(), so that a failure prints the
  // captions or controls concerned.
  EXPECT_EQ(CaptionFaults(&form), std::vector<std::string>{});
  EXPECT_EQ(Overlaps(&form), std::vector<std::string>{});
  EXPECT_TRUE(messages.Messages().empty());
}

// Uses a small file of its own in which byte 196 has a different code in each table, so one entry
// of CharTable tells which table is loaded.
TEST(PocsagWindow, LanguageBoxListsTheFileAndLoadsWhatIsTyped) {
  MessageRecorder messages;
  const TempDir dir;
  const fs::path file = dir.File("language.df");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // window reads it. A line "65=196" sets entry 196 to 65: the left number is the code sent, the
  // right one the character.
  std::ofstream(file) << "LANGUAGE=Eins\n65=196\nLANGUAGE=Zwei\n66=196\n";
  Window window(file);
  PocsagEncoderWindow& form = window.form;
  EXPECT_EQ(form.languageCombo->Items(), (std::vector<QString>{"Standard", "Eins", "Zwei"}));
  EXPECT_EQ(form.Language().CharTable[196], 196);

  TypeInto(form.languageCombo, QStringLiteral("Zwei"));
  // Typing a listed name loads its table just as picking it does.
  EXPECT_EQ(form.Language().CharTable[196], 66);
  Pick(form.languageCombo, 1);
  EXPECT_EQ(form.Language().CharTable[196], 65);
  Pick(form.languageCombo, 0);
  // Going back to "Standard" has to undo the entry of the file's table, here from 65 back to 196,
  // and not merely change the caption.
  EXPECT_EQ(form.Language().CharTable[196], 196);

  // A missing file is not reported: the box offers "Standard" alone and no message appears. A file
  // that exists but cannot be read is treated differently and has its own test.
  Window without(dir.File("none.df"));
  EXPECT_EQ(without.form.languageCombo->Items(), std::vector<QString>{"Standard"});
  EXPECT_TRUE(messages.Messages().empty());
}

// ---- Sending ----

TEST(PocsagWindow, DefaultSendAt1200IsWhatTheCommandLineWrites) {
  // No rate, preamble, level or cutoff is passed on the command line, so its defaults are compared
  // with those of the window. Seed and language file are given explicitly, because the samples
  // depend on them.
  MessageRecorder messages;
  const TempDir dir;
  const CliRun run =
      RunCli("encode pocsag --call 12345:alpha:0:Testnachricht --seed " + std::to_string(kSeed) +
                 " --language-file '" + ShippedLanguageFile().string() + "' -o out.wav",
             {.workingDir = dir.Path()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string error;
  auto source =
      platform::AudioFileSource::Open(dir.File("out.wav"), platform::ChannelChoice::kRight, error);
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(source->Rate(), 11025);
  std::vector<std::int16_t> file;
  double chunk[4096];
  // Read returns the number of values it delivered and 0 at the end. The values are on the 16-bit
  // scale already, which is why a plain cast is enough to compare them with the device's samples.
  while (const std::size_t n = source->Read(chunk, 4096)) {
    for (std::size_t i = 0; i < n; ++i) file.push_back(static_cast<std::int16_t>(chunk[i]));
  }

  Window window;
  window.form.send1200Button->click();
  EXPECT_EQ(window.device.OpenedRate, 11025);
  // 600 preamble bits and one batch holding the call.
  EXPECT_EQ(window.form.Sender().TxBitCount, 600 + 544);
  const std::vector<std::int16_t> played = window.PlayToEnd();
  // Checks the length first, so a mismatch there is reported as two sizes instead of as a bare
  // "false" from the comparison below.
  ASSERT_EQ(played.size(), file.size());
  EXPECT_TRUE(played == file);
  EXPECT_TRUE(messages.Messages().empty());
}

// The buttons are held as pointers to members because the table exists before any window does;
// every case opens a window of its own. The last button expects 2500 because that is what the
// typed rate field holds at the start.
TEST(PocsagWindow, EachSendButtonSendsAtItsRate) {
  struct Case {
    ui::Button* PocsagEncoderWindow::*button;
    double rate;
  };
  const Case cases[] = {{&PocsagEncoderWindow::send512Button, 512.0},
                        {&PocsagEncoderWindow::send1200Button, 1200.0},
                        {&PocsagEncoderWindow::send2400Button, 2400.0},
                        {&PocsagEncoderWindow::sendTypedRateButton, 2500.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    MessageRecorder messages;
    Window window;
    (window.form.*c.button)->click();
    const std::vector<std::int16_t> played = window.PlayToEnd();
    PocsagSendSettings expected = DefaultSettings();
    expected.BitRate = c.rate;
    EXPECT_TRUE(played == ReferenceSamples(expected));
    // The signal (peak 4096, dither below one unit) lasts as long as its bits at that rate.
    std::size_t length = played.size();
    while (length > 0 && std::abs(played[length - 1]) < 2048) --length;
    // The default call gives 600 preamble bits plus one batch of 17 codewords of 32 bits, 1144 in
    // all. At 512 bits per second and 11025 Hz that is 1144 * 11025 / 512, about 24634 samples; at
    // 2400 it is about 5255. One sample of tolerance covers rounding at the end.
    const double bits = window.form.Sender().TxBitCount;
    EXPECT_NEAR(static_cast<double>(length), bits * 11025.0 / c.rate, 1.0);
    EXPECT_TRUE(messages.Messages().empty());
  }
}

// Each case does something in the window and makes the matching change to the reference settings.
// Polarity and device stand beside them because they are not part of PocsagSendSettings.
TEST(PocsagWindow, SendCarriesTheFieldsAndOptions) {
  struct Case {
    const char* name;
    std::function<void(PocsagEncoderWindow&)> act;
    std::function<void(PocsagSendSettings&)> expect;
    // These defaults let a case that touches neither polarity nor device leave both out.
    int polarity = 1;
    int device = 0;
  };
  const Case cases[] = {
      {"preamble", [](PocsagEncoderWindow& f) { TypeInto(f.preambleEdit, "1200"); },
       [](PocsagSendSettings& s) { s.PreambleLength = 1200; }},
      {"level 6",
       [](PocsagEncoderWindow& f) {
         // Each press moves the level by one, from 4 by way of 5 to 6.
         QTest::keyClick(f.waveOut.levelBar, Qt::Key_Right);
         QTest::keyClick(f.waveOut.levelBar, Qt::Key_Right);
       },
       [](PocsagSendSettings& s) { s.LevelPosition = 6; }},
      {"filter with its cutoff", [](PocsagEncoderWindow& f) { TypeCutoff(f, "3000", true); },
       [](PocsagSendSettings& s) {
         s.AliasingFilter = true;
         s.CutoffFrequency = 3000.0;
       }},
      {"cutoff read while the filter is off",
       [](PocsagEncoderWindow& f) { TypeCutoff(f, "2000", false); },
       [](PocsagSendSettings& s) { s.CutoffFrequency = 2000.0; }},
      {"cutoff above half the rate", [](PocsagEncoderWindow& f) { TypeCutoff(f, "9000", true); },
       [](PocsagSendSettings& s) {
         // The reference gets the 9000 Hz as typed, although half of 11025 Hz is 5512.5. The limit
         // is applied within the send, so both sides pass through it.
         s.AliasingFilter = true;
         s.CutoffFrequency = 9000.0;
       }},
      {"sample rate 22050", [](PocsagEncoderWindow& f) { Pick(f.waveOut.sampleRateCombo, 1); },
       [](PocsagSendSettings& s) { s.SampleRate = 22050; }},
      {"typed sample rate 16000",
       [](PocsagEncoderWindow& f) { TypeInto(f.waveOut.sampleRateCombo, "16000"); },
       [](PocsagSendSettings& s) { s.SampleRate = 16000; }},
      {"inverted phase", [](PocsagEncoderWindow& f) { f.invertBox->click(); },
       [](PocsagSendSettings&) {}, -1},
      {"inverted phase and baseband",
       [](PocsagEncoderWindow& f) {
         // Baseband alone leaves the polarity at 1, so the -1 here comes from the invert box.
         // Together with the next two cases this shows that the boxes do not influence each other.
         f.basebandBox->click();
         f.invertBox->click();
       },
       [](PocsagSendSettings&) {}, -1},
      {"baseband alone", [](PocsagEncoderWindow& f) { f.basebandBox->click(); },
       [](PocsagSendSettings&) {}},
      {"phase inverted and back",
       [](PocsagEncoderWindow& f) {
         // Inverting twice must end at 1 again even when baseband is switched on in between.
         f.invertBox->click();
         f.basebandBox->click();
         f.invertBox->click();
       },
       [](PocsagSendSettings&) {}},
      {"second device", [](PocsagEncoderWindow& f) { Pick(f.waveOut.deviceCombo, 1); },
       [](PocsagSendSettings&) {}, 1, 1},
      {"typed device name keeps the device",
       [](PocsagEncoderWindow& f) {
         // The typed name matches no item. The device picked before must stay in use instead of
         // falling back to item 0.
         Pick(f.waveOut.deviceCombo, 1);
         TypeInto(f.waveOut.deviceCombo, "Kopfhörer");
       },
       [](PocsagSendSettings&) {}, 1, 1},
      {"typed bit rate is read only by its button",
       [](PocsagEncoderWindow& f) { TypeInto(f.typedRateEdit, "schnell"); },
       [](PocsagSendSettings&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageRecorder messages;
    Window window;
    // The fields are read when a send button is clicked, so the action has to come before it.
    c.act(window.form);
    window.form.send1200Button->click();
    EXPECT_TRUE(messages.Messages().empty());
    const std::vector<std::int16_t> played = window.PlayToEnd();
    PocsagSendSettings expected = DefaultSettings();
    c.expect(expected);
    EXPECT_EQ(window.device.OpenedRate, expected.SampleRate);
    EXPECT_EQ(window.device.OpenedDevice, c.device);
    EXPECT_TRUE(played == ReferenceSamples(expected, c.polarity));
  }
}

TEST(PocsagWindow, FieldsKeepTheirTextAfterTheSend) {
  MessageRecorder messages;
  Window window;
  // No sample rate is picked after the typing; that would rewrite the field itself, as another
  // test shows. What is checked here is the limit that the send applies on its own.
  TypeCutoff(window.form, "9000", true);
  window.form.send1200Button->click();
  // The send limits the cutoff to 5512.5 Hz, the field keeps what was typed.
  EXPECT_EQ(window.form.cutoffEdit->Text(), QStringLiteral("9000"));
  EXPECT_EQ(window.form.Sender().CutoffFrequency, 5512.5);
}

TEST(PocsagWindow, TypedBitRateFollowsTheUsersNumberFormat) {
  MessageRecorder messages;
  // Under the German format the comma is the decimal sign, so "1600,5" is read as 1600.5. The
  // guard comes before the window and covers the send and the playback as well.
  const UserLocaleGuard german(LocaleFacts::German());
  Window window;
  TypeInto(window.form.typedRateEdit, "1600,5");
  window.form.sendTypedRateButton->click();
  EXPECT_TRUE(messages.Messages().empty());
  PocsagSendSettings expected = DefaultSettings();
  expected.BitRate = 1600.5;
  EXPECT_TRUE(window.PlayToEnd() == ReferenceSamples(expected));
}

// The expected calls are listed in sending order and replace the default call completely. An empty
// list is valid: the transmission still starts and must equal a reference without calls.
TEST(PocsagWindow, CallsComeFromTheRows) {
  struct Case {
    const char* name;
    std::function<void(PocsagEncoderWindow&)> act;
    std::vector<PocsagCall> calls;
    std::string language = "Standard";
  };
  // Addresses may be typed in hexadecimal with a leading "$": $3039 is 3 * 4096 + 3 * 16 + 9 =
  // 12345, the default address. In the tone-only case the expected text is empty although the
  // field still holds "Testnachricht".
  const Case cases[] = {
      {"numeric",
       [](PocsagEncoderWindow& f) {
         Pick(f.modeCombo, 1);
         // Uses signs that a numeric call can send besides digits, so no message about replaced
         // characters appears.
         TypeInto(f.messageEdit, "0-12[3]U");
       },
       {{PocsagCallMode::kNumeric, 12345, 0, "0-12[3]U"}}},
      {"tone only, the text field ignored",
       [](PocsagEncoderWindow& f) { Pick(f.modeCombo, 2); },
       {{PocsagCallMode::kTone, 12345, 0, ""}}},
      {"function 2 and another address",
       [](PocsagEncoderWindow& f) {
         Pick(f.functionCombo, 2);
         TypeInto(f.addressEdit, "1234567");
       },
       {{PocsagCallMode::kAlpha, 1234567, 2, "Testnachricht"}}},
      {"hexadecimal address",
       [](PocsagEncoderWindow& f) { TypeInto(f.addressEdit, "$3039"); },
       {{PocsagCallMode::kAlpha, 0x3039, 0, "Testnachricht"}}},
      {"typed function is function 3",
       [](PocsagEncoderWindow& f) { TypeInto(f.functionCombo, "7"); },
       {{PocsagCallMode::kAlpha, 12345, 3, "Testnachricht"}}},
      {"typed mode sends no call, address unread",
       [](PocsagEncoderWindow& f) {
         // "morse" is no item of the list, so the row is skipped before its address is read. If
         // the address were read first, "12a" would bring up a message and stop the send.
         TypeInto(f.modeCombo, "morse");
         TypeInto(f.addressEdit, "12a");
       },
       {}},
      {"typed mode skips its row only",
       [](PocsagEncoderWindow& f) {
         // The added row proposes the next address, 12346, with an empty text, mode alpha and
         // function 0. It is still sent although the row above it is skipped.
         f.addRowButton->click();
         TypeInto(f.modeCombo, "morse");
       },
       {{PocsagCallMode::kAlpha, 12346, 0, ""}}},
      {"two rows in order",
       [](PocsagEncoderWindow& f) {
         f.addRowButton->click();
         // Taken after the row was added. Adding may move the vector's elements, which would leave
         // an earlier reference dangling.
         const CallRow& second = f.MessageRows[1];
         TypeInto(second.MessageEdit, "Zweite");
         Pick(second.FunctionBox, 2);
         Pick(second.ModeBox, 1);
         TypeInto(second.MessageEdit, "110");
       },
       {{PocsagCallMode::kAlpha, 12345, 0, "Testnachricht"},
        {PocsagCallMode::kNumeric, 12346, 2, "110"}}},
      {"five rows as proposed",
       [](PocsagEncoderWindow& f) {
         // Four clicks on top of the first row make five rows, with addresses counting up from
         // 12345 to 12349.
         for (int i = 0; i < 4; ++i) f.addRowButton->click();
       },
       {{PocsagCallMode::kAlpha, 12345, 0, "Testnachricht"},
        {PocsagCallMode::kAlpha, 12346, 0, ""},
        {PocsagCallMode::kAlpha, 12347, 0, ""},
        {PocsagCallMode::kAlpha, 12348, 0, ""},
        {PocsagCallMode::kAlpha, 12349, 0, ""}}},
      {"removed row sends nothing",
       [](PocsagEncoderWindow& f) {
         f.addRowButton->click();
         f.addRowButton->click();
         // Takes away the last row, 12347, and leaves the two above it.
         f.removeRowButton->click();
       },
       {{PocsagCallMode::kAlpha, 12345, 0, "Testnachricht"},
        {PocsagCallMode::kAlpha, 12346, 0, ""}}},
      {"German letters through the language table",
       [](PocsagEncoderWindow& f) {
         TypeInto(f.languageCombo, "Deutsch");
         // The expected text holds the CP1252 bytes FC, DF and F6 for "ü", "ß" and "ö". Its
         // literal is split after DF because the following "e" is itself a hexadecimal digit and
         // would otherwise be read as part of the escape.
         TypeInto(f.messageEdit, "Grüße aus Köln");
       },
       {{PocsagCallMode::kAlpha, 12345, 0,
         "Gr\xFC\xDF"
         "e aus K\xF6ln"}},
       "Deutsch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageRecorder messages;
    Window window;
    c.act(window.form);
    window.form.send1200Button->click();
    EXPECT_TRUE(messages.Messages().empty());
    PocsagSendSettings expected = DefaultSettings();
    expected.Calls = c.calls;
    EXPECT_TRUE(window.PlayToEnd() == ReferenceSamples(expected, 1, c.language));
  }
}

// The message starts with the caption of the field concerned, followed by the general text for a
// bad integer or real number. The cutoff is checked even with the filter off, because the send
// reads it either way.
TEST(PocsagWindow, FieldThatIsNoNumberStopsTheSendWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void(PocsagEncoderWindow&)> act;
    ui::Button* PocsagEncoderWindow::*button;
    QString message;
  };
  const Case cases[] = {
      {"address", [](PocsagEncoderWindow& f) { TypeInto(f.addressEdit, "12a"); },
       &PocsagEncoderWindow::send1200Button,
       "Adresse der Meldung 1: " + ui::InvalidIntegerMessage("12a")},
      {"address of an added row",
       [](PocsagEncoderWindow& f) {
         // Messages count rows from 1, so MessageRows[1] is "Meldung 2". In "$12G" the G is no
         // hexadecimal digit.
         f.addRowButton->click();
         TypeInto(f.MessageRows[1].AddressEdit, "$12G");
       },
       &PocsagEncoderWindow::send2400Button,
       "Adresse der Meldung 2: " + ui::InvalidIntegerMessage("$12G")},
      {"preamble", [](PocsagEncoderWindow& f) { TypeInto(f.preambleEdit, "6OO"); },
       &PocsagEncoderWindow::send512Button, "Präambellänge: " + ui::InvalidIntegerMessage("6OO")},
      {"cutoff, filter off", [](PocsagEncoderWindow& f) { TypeCutoff(f, "4k", false); },
       &PocsagEncoderWindow::send1200Button, "Grenzfrequenz (Hz): " + ui::InvalidRealMessage("4k")},
      {"typed bit rate", [](PocsagEncoderWindow& f) { TypeInto(f.typedRateEdit, "schnell"); },
       &PocsagEncoderWindow::sendTypedRateButton,
       "Auswahl Bits / s: " + ui::InvalidRealMessage("schnell")},
      {"typed sample rate",
       [](PocsagEncoderWindow& f) { TypeInto(f.waveOut.sampleRateCombo, "11k"); },
       &PocsagEncoderWindow::send1200Button, "Samplefrequenz: " + ui::InvalidIntegerMessage("11k")},
      {"the earliest step speaks",
       [](PocsagEncoderWindow& f) {
         // Three fields are wrong at once, but one message is expected: the cutoff is read before
         // the preamble and the address, and the first failure ends the send.
         TypeInto(f.addressEdit, "12a");
         TypeInto(f.preambleEdit, "6OO");
         TypeCutoff(f, "4k", false);
       },
       &PocsagEncoderWindow::send1200Button, "Grenzfrequenz (Hz): " + ui::InvalidRealMessage("4k")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageRecorder messages;
    Window window;
    c.act(window.form);
    (window.form.*c.button)->click();
    EXPECT_EQ(messages.Messages(), std::vector<QString>{c.message});
    // The fields must be read before the device is opened. An open count of 0 shows that a bad
    // field does not even occupy the device for a moment.
    EXPECT_EQ(window.device.OpenCount, 0);
    EXPECT_TRUE(window.device.Samples.empty());
    EXPECT_EQ(window.form.Output().CurrentState(), WaveOutput::State::kIdle);
  }
}

// These entries parse as numbers or texts but lie outside what can be sent. The message names the
// field or row at fault; a rate that comes from a fixed button has no field to name, so its
// message begins with the rate itself.
TEST(PocsagWindow, RefusedSendSaysWhyInGermanNamingTheFieldAndPlaysNothing) {
  struct Case {
    const char* name;
    std::function<void(PocsagEncoderWindow&)> act;
    ui::Button* PocsagEncoderWindow::*button;
    QString why;
  };
  const Case cases[] = {
      {"address above 21 bits", [](PocsagEncoderWindow& f) { TypeInto(f.addressEdit, "2097152"); },
       &PocsagEncoderWindow::send1200Button,
       "Adresse der Meldung 1: 2097152 liegt nicht zwischen 0 und 2097151."},
      {"negative address of row 3",
       [](PocsagEncoderWindow& f) {
         f.addRowButton->click();
         f.addRowButton->click();
         // "-1" is a valid integer and passes the reading step, so it is the range check that
         // refuses it. The largest address is 2^21 - 1 = 2097151.
         TypeInto(f.MessageRows[2].AddressEdit, "-1");
       },
       &PocsagEncoderWindow::send1200Button,
       "Adresse der Meldung 3: -1 liegt nicht zwischen 0 und 2097151."},
      {"text longer than a message in row 2",
       [](PocsagEncoderWindow& f) {
         f.addRowButton->click();
         // A codeword carries 20 data bits, so 100 of them hold 2000 bits, or 285 characters of 7
         // bits. The 300 characters here would need 2100 bits.
         f.MessageRows[1].MessageEdit->SetText(QString(300, QLatin1Char('x')));
       },
       &PocsagEncoderWindow::send1200Button,
       "Die Nachricht der Meldung 2 ist zu lang: höchstens 100 Codewörter (285 Zeichen "
       "alphanumerisch oder 499 Ziffern)."},
      {"transmission beyond its bits",
       [](PocsagEncoderWindow& f) {
         // Every single message stays below its own limit, so it is the total that is refused. 490
         // digits fill 98 codewords, 99 with the address; five rows make 495 codewords or 15840
         // bits. With the preamble of 10000 bits that is already beyond 20001, even before sync
         // and idle words.
         TypeInto(f.preambleEdit, "10000");
         for (int row = 1; row < 5; ++row) f.addRowButton->click();
         // Runs after all rows were added, so the references into MessageRows stay valid during
         // the loop.
         for (CallRow& row : f.MessageRows) {
           Pick(row.ModeBox, 1);
           row.MessageEdit->SetText(QString(490, QLatin1Char('1')));
         }
       },
       &PocsagEncoderWindow::send1200Button,
       "Die Sendung ist zu lang: Präambel und Meldungen zusammen ergäben mehr als 20001 Bits."},
      {"typed bit rate at half the sample rate",
       [](PocsagEncoderWindow& f) { TypeInto(f.typedRateEdit, "5512.5"); },
       &PocsagEncoderWindow::sendTypedRateButton,
       "Auswahl Bits / s: 5512.5 Bit/s gehen bei der Samplefrequenz 11025 Hz nicht: die "
       "Bitrate muss mindestens 1 Bit/s und kleiner als 5512.5 Bit/s sein."},
      {"button rate at a low sample rate",
       [](PocsagEncoderWindow& f) { TypeInto(f.waveOut.sampleRateCombo, "4000"); },
       &PocsagEncoderWindow::send2400Button,
       "2400 Bit/s gehen bei der Samplefrequenz 4000 Hz nicht: die Bitrate muss mindestens "
       "1 Bit/s und kleiner als 2000 Bit/s sein."},
      {"negative cutoff", [](PocsagEncoderWindow& f) { TypeCutoff(f, "-5", true); },
       &PocsagEncoderWindow::send1200Button,
       "Grenzfrequenz (Hz): \"-5\" ist keine Frequenz ab 0 Hz."},
      {"sample rate out of range",
       [](PocsagEncoderWindow& f) { TypeInto(f.waveOut.sampleRateCombo, "999"); },
       &PocsagEncoderWindow::send1200Button,
       "Samplefrequenz: 999 liegt nicht zwischen 1000 und 384000."},
  };
  const LocaleFacts userLocale = UserLocale();
  LocaleFacts point = userLocale;
  // The cases type "5512.5" and expect numbers written with a point. On a machine whose locale
  // uses the comma they would otherwise fail.
  point.DecimalSeparator = '.';
  SetUserLocale(point);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageRecorder messages;
    Window window;
    c.act(window.form);
    (window.form.*c.button)->click();
    EXPECT_EQ(messages.Messages(), std::vector<QString>{c.why});
    EXPECT_EQ(window.device.OpenCount, 0);
    EXPECT_EQ(window.form.Output().CurrentState(), WaveOutput::State::kIdle);
  }
  SetUserLocale(userLocale);
}

TEST(PocsagWindow, SendWithoutAnyOutputDeviceSaysSo) {
  MessageRecorder messages;
  // This test builds the window without the Window helper and therefore has to clear the
  // remembered settings itself.
  testing::ForgetSettings(QStringLiteral("pocsag_tx"));
  platform::MemoryWaveOutput none(std::vector<std::string>{});
  PocsagEncoderWindow form(none, ShippedLanguageFile(), kSeed);
  for (ui::Button* send : {form.send512Button, form.sendTypedRateButton}) {
    const std::size_t before = messages.Messages().size();
    send->click();
    // Unlike the notes about characters, this message comes again with every attempt, hence one
    // more per click. The ASSERT also protects the next check, since back() on an empty list is
    // undefined.
    ASSERT_EQ(messages.Messages().size(), before + 1);
    // Compares the beginning only, so the message may go on after this sentence.
    EXPECT_TRUE(messages.Messages().back().startsWith(
        QStringLiteral("Senden nicht möglich: es ist kein Ausgabegerät vorhanden.")))
        << messages.Messages().back().toStdString();
  }
  EXPECT_EQ(none.OpenCount, 0);
}

TEST(PocsagWindow, DeviceThatDoesNotOpenIsNamed) {
  MessageRecorder messages;
  Window window;
  // Set after the window has opened, so the device is still listed and can be named in the
  // message.
  window.device.FailOpen = true;
  window.form.send1200Button->click();
  EXPECT_EQ(messages.Messages(),
            std::vector<QString>{QStringLiteral(
                "Senden nicht möglich: das Ausgabegerät „Standard-Ausgabe“ lässt sich nicht "
                "öffnen (belegt oder nicht mehr vorhanden).")});
  // A failed opening must leave the output idle, as a later send has to be able to start.
  EXPECT_EQ(window.form.Output().CurrentState(), WaveOutput::State::kIdle);
}

TEST(PocsagWindow, LanguageFileThatCannotBeReadIsSaidOnceAndStandardOffered) {
  MessageRecorder messages;
  const TempDir dir;
  // A folder where the file should be: opening works, reading fails.
  const fs::path folder = dir.File("language.df");
  fs::create_directory(folder);
  Window window(folder);
  EXPECT_EQ(window.form.languageCombo->Items(), std::vector<QString>{"Standard"});
  // The message appears on opening the window, before any button is pressed. The send below must
  // work with "Standard" and add no second message.
  EXPECT_EQ(messages.Messages(),
            std::vector<QString>{"Die Sprachtabellen-Datei „" + QString::fromStdString(folder) +
                                 "“ lässt sich nicht lesen (ist ein Ordner); angeboten wird nur "
                                 "„Standard“."});
  window.form.send1200Button->click();
  EXPECT_EQ(messages.Messages().size(), 1u);
  window.PlayToEnd();
}

TEST(PocsagWindow, CharactersTheTableCannotSendAreNamedOnceWithTheTableThatCan) {
  const QString text = QStringLiteral("Grüße aus Köln");
  // "Standard" sends these characters without their top bit: "ü" is FC in CP1252 and becomes 7C,
  // "|"; DF becomes 5F, "_"; F6 becomes 76, "v". The question names both the lost characters and
  // their replacements, in the order of the text.
  const QString question = QStringLiteral(
      "Die Sprachtabelle „Standard“ kann „ü“, „ß“, „ö“ nicht senden; gesendet würde dafür "
      "„|“, „_“, „v“. Die Sprachtabelle „Deutsch“ sendet sie. Mit „Deutsch“ senden?");
  PocsagSendSettings expected = DefaultSettings();
  // The bytes stay the same for both answers; what differs is the language table that the
  // reference loads.
  expected.Calls[0].Text = ui::ToCp1252(text);
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    MessageRecorder messages;
    testing::QuestionRecorder answers(yes);
    Window window;
    window.form.messageEdit->SetText(text);
    window.form.send1200Button->click();
    EXPECT_EQ(answers.Questions(), std::vector<QString>{question});
    EXPECT_TRUE(messages.Messages().empty());
    // A "yes" switches the language box itself, so the choice holds for later sends too. A "no"
    // sends with the replacements.
    EXPECT_EQ(window.form.languageCombo->Text(), yes ? "Deutsch" : "Standard");
    const std::vector<std::int16_t> played = window.PlayToEnd();
    EXPECT_TRUE(played == ReferenceSamples(expected, 1, yes ? "Deutsch" : "Standard"));
    // The same text again: asked no more.
    ASSERT_TRUE(RunEventsUntil(
        [&] { return window.form.Output().CurrentState() == WaveOutput::State::kIdle; }));
    // The wait before this click matters: a click during playback does nothing, and the question
    // count would then stay at 1 without proving anything.
    window.form.send1200Button->click();
    EXPECT_EQ(answers.Questions().size(), 1u);
    window.PlayToEnd();
  }

  // No table of the file sends the euro sign: it is said, and the call goes out.
  MessageRecorder messages;
  // Would answer "yes", but with no table to offer nothing may be asked; a plain message takes the
  // place of the question.
  testing::QuestionRecorder answers(true);
  Window window;
  // The euro sign is 80 in CP1252, which leaves 0 without the top bit and is shown as <NUL>; "Ä"
  // is C4 and becomes 44, "D".
  window.form.messageEdit->SetText(QStringLiteral("5 € Ä"));
  window.form.send1200Button->click();
  EXPECT_TRUE(answers.Questions().empty());
  EXPECT_EQ(messages.Messages(),
            std::vector<QString>{QStringLiteral(
                "Die Sprachtabelle „Standard“ kann „€“, „Ä“ nicht senden; gesendet würde dafür "
                "<NUL>, „D“. Keine Sprachtabelle sendet sie.")});
  EXPECT_FALSE(window.PlayToEnd().empty());
}

// The first row stays alphanumeric and is not complained about; the message concerns the numeric
// row alone.
TEST(PocsagWindow, SignsANumericCallCannotSendAreNamedOnce) {
  MessageRecorder messages;
  Window window;
  window.form.addRowButton->click();
  Pick(window.form.MessageRows[1].ModeBox, 1);
  // Of these signs the digits and the space can be sent. The brackets become "[" and "]", the
  // letters spaces. The second "a" is not listed again: each sign is named once, in order of first
  // appearance.
  window.form.MessageRows[1].MessageEdit->SetText(QStringLiteral("112 (Wache a)"));
  window.form.send1200Button->click();
  EXPECT_EQ(messages.Messages(),
            std::vector<QString>{QStringLiteral(
                "Numerische Meldungen senden nur Ziffern, Leerzeichen, „U“, „-“, „[“ und „]“: "
                "„(“, „W“, „a“, „c“, „h“, „e“, „)“ kommen als „[“, „ “, „ “, „ “, „ “, „ “, „]“ "
                "an.")});
  window.PlayToEnd();
  ASSERT_TRUE(RunEventsUntil(
      [&] { return window.form.Output().CurrentState() == WaveOutput::State::kIdle; }));
  window.form.send1200Button->click();
  EXPECT_EQ(messages.Messages().size(), 1u);
  window.PlayToEnd();
}

TEST(PocsagWindow, LanguageAndOutputSettingsComeBackAtTheNextStart) {
  MessageRecorder messages;
  {
    // The inner scope destroys this window before the next one is built, so the second start finds
    // what the first one left behind.
    Window window;
    Pick(window.form.languageCombo, 1);
    Pick(window.form.waveOut.deviceCombo, 1);
    Pick(window.form.waveOut.sampleRateCombo, 1);
    window.form.waveOut.levelBar->SetPosition(5);
  }
  // Not forgotten this time; the devices come back in another order.
  platform::MemoryWaveOutput reordered(std::vector<std::string>{kDevices[1], kDevices[0]});
  // Built directly, because the Window helper would clear the settings whose return is being
  // tested.
  PocsagEncoderWindow form(reordered, ShippedLanguageFile(), kSeed);
  EXPECT_EQ(form.languageCombo->Text(), QStringLiteral("Deutsch"));
  // Checks the table and not just the caption: under "Deutsch" the byte DF, "ß", is sent as 126.
  EXPECT_EQ(form.Language().CharTable[0xDF], 126);
  EXPECT_EQ(form.waveOut.deviceCombo->Text(), QString::fromStdString(kDevices[1]));
  EXPECT_EQ(form.waveOut.sampleRateCombo->Text(), QStringLiteral("22050"));
  EXPECT_EQ(form.waveOut.levelBar->Position(), 5);
  form.send1200Button->click();
  EXPECT_TRUE(messages.Messages().empty());
  // The device is found again by its name. It was item 1 before and is item 0 in the reversed
  // list, so a remembered position would open the wrong one.
  EXPECT_EQ(reordered.OpenedDevice, 0);
  EXPECT_EQ(reordered.OpenedRate, 22050);
}

TEST(PocsagWindow, SendWhilePlayingDoesNothingAndTheTimerEndsThePlayback) {
  MessageRecorder messages;
  Window window;
  PocsagEncoderWindow& form = window.form;
  form.send1200Button->click();
  ASSERT_EQ(form.Output().CurrentState(), WaveOutput::State::kPlaying);
  const int written = window.device.OpenCount;
  TypeInto(form.messageEdit, "Zweiter Versuch");
  // Both clicks fall into the running playback. They must neither open the device again nor touch
  // the sender, whose bit rate is checked below to be still 1200.
  form.send2400Button->click();
  form.sendTypedRateButton->click();
  EXPECT_EQ(window.device.OpenCount, 1);
  EXPECT_EQ(window.device.OpenCount, written);
  EXPECT_EQ(form.Sender().BitRate, 1200.0);
  EXPECT_TRUE(messages.Messages().empty());

  // Not before everything has played.
  QCoreApplication::processEvents();
  EXPECT_EQ(form.Output().CurrentState(), WaveOutput::State::kPlaying);
  EXPECT_TRUE(window.device.IsOpen());

  // After this the output is kPlayed but not yet idle. The step to idle, which closes the device,
  // needs the event loop to run.
  ASSERT_TRUE(window.device.FinishAll());
  EXPECT_EQ(form.Output().CurrentState(), WaveOutput::State::kPlayed);
  // The window closes the device once told, on its own thread.
  EXPECT_TRUE(
      RunEventsUntil([&] { return form.Output().CurrentState() == WaveOutput::State::kIdle; }));
  EXPECT_FALSE(window.device.IsOpen());

  const std::size_t before = window.device.Samples.size();
  form.send2400Button->click();
  EXPECT_EQ(window.device.OpenCount, 2);
  EXPECT_EQ(form.Sender().BitRate, 2400.0);
  window.PlayToEnd();
  // The device collects samples across openings, so the second transmission shows as growth beyond
  // the earlier count.
  EXPECT_GT(window.device.Samples.size(), before);
}

TEST(PocsagWindow, ClosingTheWindowStopsThePlayback) {
  MessageRecorder messages;
  Window window;
  window.form.send512Button->click();
  ASSERT_TRUE(window.device.IsOpen());
  window.form.close();
  // Checked without running the event loop: the playback has to be stopped by the time close()
  // returns. The close count of 1 rules out a second closing of the device.
  EXPECT_EQ(window.form.Output().CurrentState(), WaveOutput::State::kIdle);
  EXPECT_FALSE(window.device.IsOpen());
  EXPECT_EQ(window.device.CloseCount, 1);
}

// ---- Rows ----

TEST(PocsagWindow, RowsAreAddedBelowAndRemovedFromTheEnd) {
  MessageRecorder messages;
  Window window;
  PocsagEncoderWindow& form = window.form;
  const int sendTop = form.send1200Button->y();
  // A copy, because adding rows may move the elements of MessageRows. The control pointers inside
  // it stay valid as long as the first row exists.
  const CallRow first = form.MessageRows[0];
  // A QPointer turns null when its object is destroyed. The test can thus tell controls that were
  // deleted from ones that were merely hidden.
  std::vector<QPointer<QWidget>> added;

  // Five clicks add only four rows, since five rows are the limit; the last click changes nothing.
  for (int i = 0; i < 5; ++i) form.addRowButton->click();
  EXPECT_EQ(form.RowCount, 5);
  ASSERT_EQ(form.MessageRows.size(), 5u);
  EXPECT_EQ(Addresses(form), (std::vector<QString>{"12345", "12346", "12347", "12348", "12349"}));
  // Each added row makes the window 40 pixels higher, so four give 372. The controls below the
  // rows move down by the same amount.
  EXPECT_EQ(form.height(), 212 + 4 * 40);
  EXPECT_EQ(form.width(), 671);
  EXPECT_EQ(form.send1200Button->y(), sendTop + 4 * 40);
  for (int k = 1; k < 5; ++k) {
    SCOPED_TRACE(k);
    const CallRow& row = form.MessageRows[k];
    const int shift = 40 * k;
    EXPECT_EQ(row.AddressEdit->geometry(), first.AddressEdit->geometry().translated(0, shift));
    EXPECT_EQ(row.FunctionBox->geometry(), first.FunctionBox->geometry().translated(0, shift));
    EXPECT_EQ(row.ModeBox->geometry(), first.ModeBox->geometry().translated(0, shift));
    EXPECT_EQ(row.MessageEdit->geometry(), first.MessageEdit->geometry().translated(0, shift));
    EXPECT_TRUE(row.MessageEdit->isVisible());
    EXPECT_EQ(row.MessageEdit->Text(), QString());
    EXPECT_EQ(row.ModeBox->Items(), first.ModeBox->Items());
    EXPECT_EQ(row.ModeBox->ItemIndex(), 0);
    EXPECT_EQ(row.FunctionBox->Items(), first.FunctionBox->Items());
    EXPECT_EQ(row.FunctionBox->ItemIndex(), 0);
    // Added rows have no captions of their own, so code that goes through the rows must expect
    // null labels there.
    EXPECT_EQ(row.AddressLabel, nullptr);
    // The casts give the braced list one element type; the controls are of different classes.
    for (QWidget* control :
         {static_cast<QWidget*>(row.AddressEdit), static_cast<QWidget*>(row.FunctionBox),
          static_cast<QWidget*>(row.ModeBox), static_cast<QWidget*>(row.MessageEdit)}) {
      added.emplace_back(control);
    }
  }
  EXPECT_EQ(CaptionFaults(&form), std::vector<std::string>{});
  EXPECT_EQ(Overlaps(&form), std::vector<std::string>{});

  // Again one click more than there are rows to remove: the first row has to stay, with its text.
  for (int i = 0; i < 5; ++i) form.removeRowButton->click();
  EXPECT_EQ(form.RowCount, 1);
  EXPECT_EQ(form.MessageRows.size(), 1u);
  EXPECT_EQ(form.height(), 212);
  EXPECT_EQ(form.send1200Button->y(), sendTop);
  for (const QPointer<QWidget>& control : added) EXPECT_TRUE(control.isNull());
  EXPECT_EQ(Addresses(form), std::vector<QString>{"12345"});
  EXPECT_EQ(form.messageEdit->Text(), QStringLiteral("Testnachricht"));

  // A row added again is a fresh one.
  form.addRowButton->click();
  form.addRowButton->click();
  form.removeRowButton->click();
  EXPECT_EQ(form.height(), 212 + 40);
  // The proposed address starts again at 12346 instead of continuing after the 12349 reached
  // before.
  EXPECT_EQ(Addresses(form), (std::vector<QString>{"12345", "12346"}));
  EXPECT_EQ(Overlaps(&form), std::vector<std::string>{});
  EXPECT_TRUE(messages.Messages().empty());
}

// ---- Sample rate and cutoff ----

TEST(PocsagWindow, PickedSampleRateLimitsTheCutoffField) {
  struct Case {
    const char* name;
    LocaleFacts locale;
    QString typed;
    int rateItem;
    QString shown;
    int rate;
  };
  // Half the picked rate is the upper limit of the cutoff field. Half of 11025 is 5512.5, written
  // with the user's decimal sign, and a value of exactly half stays. In the 11025 cases the item
  // is already the current one, so picking it again must apply the limit too.
  const Case cases[] = {
      {"above half of 11025", LocaleFacts::Neutral(), "8000", 0, "5512.5", 11025},
      {"German number format", LocaleFacts::German(), "8000", 0, "5512,5", 11025},
      {"below half", LocaleFacts::Neutral(), "4000", 0, "4000", 11025},
      {"exactly half", LocaleFacts::Neutral(), "11025", 1, "11025", 22050},
      {"above half of 48000", LocaleFacts::Neutral(), "30000", 3, "24000", 48000},
      {"fraction kept below half", LocaleFacts::German(), "3000,25", 2, "3000,25", 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageRecorder messages;
    // Inside the loop and before the window, so each case opens under its own locale and the
    // former one is back before the next case starts.
    const UserLocaleGuard locale(c.locale);
    Window window;
    PocsagEncoderWindow& form = window.form;
    // The field takes no typing while the filter is off.
    TypeInto(form.cutoffEdit, c.typed);
    EXPECT_EQ(form.cutoffEdit->Text(), QStringLiteral("4000"));
    form.waveOut.filterBox->click();
    EXPECT_TRUE(form.cutoffEdit->isEnabled());
    TypeInto(form.cutoffEdit, c.typed);
    Pick(form.waveOut.sampleRateCombo, c.rateItem);
    EXPECT_EQ(form.cutoffEdit->Text(), c.shown);
    EXPECT_EQ(form.Output().SampleRate, c.rate);
    form.waveOut.filterBox->click();
    EXPECT_FALSE(form.cutoffEdit->isEnabled());
    EXPECT_TRUE(messages.Messages().empty());
  }
}

TEST(PocsagWindow, TypingASampleRateLeavesTheCutoffFieldAlone) {
  MessageRecorder messages;
  Window window;
  PocsagEncoderWindow& form = window.form;
  form.waveOut.filterBox->click();
  TypeInto(form.cutoffEdit, "6000");
  // While this is typed the box passes through values such as 1600, whose half is 800. If typing
  // applied the limit as picking does, the 6000 would already be lost, although 16000 itself
  // allows it.
  TypeInto(form.waveOut.sampleRateCombo, "16000");
  EXPECT_EQ(form.Output().SampleRate, 16000);
  EXPECT_EQ(form.cutoffEdit->Text(), QStringLiteral("6000"));
  EXPECT_TRUE(messages.Messages().empty());
}

}  // namespace
}  // namespace tonlark::pocsag_tx
