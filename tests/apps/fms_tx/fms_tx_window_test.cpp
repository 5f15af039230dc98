// The FMS encoder's window driven as a user drives it: its layout and lists, the hex fields,
// the random buttons, the redundancy display, and sends on an in-memory output compared with
// what `tonlark-cli encode fms` writes.

#include <gtest/gtest.h>

#include <sndfile.h>
#include <QCoreApplication>

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "apps/fms_tx/fms_window.h"
#include "base/convert.h"
#include "base/locale.h"
#include "base/maker.h"
#include "base/numeric.h"
#include "base/random.h"
#include "encoders/playback/send.h"
#include "formats/fms_telegram.h"
#include "platform/wave_output_memory.h"
#include "tests/support/cli_runner.h"
#include "tests/support/window_support.h"

namespace tonlark::fms_tx {
namespace {

using encoders::WaveOutput;
using testing::MessageRecorder;
using testing::TempDir;

constexpr std::uint64_t kSeed = 4242;

// Bits of a transmission with `blocks` blocks after the sync word, end mark included.
int BitCount(int blocks) {
  return formats::kFmsPreambleBits + 8 + formats::kFmsBlockBits * blocks + 1;
}

QString Hex(int value, int digits) {
  return QStringLiteral("$") +
         QString::fromStdString(IntToHex(static_cast<std::uint32_t>(value), digits));
}

// The redundancy display a status block with these fields must give.
QString ExpectedRedundancy(const formats::FmsStatusFields& fields) {
  formats::FmsBlockBitArray bits{};
  formats::LayOutStatusData(fields, bits.data());
  return Hex(formats::RedundancyByteOf(formats::FmsRedundancy(bits.data())), 2);
}

int HexValue(const ui::Edit& field) {
  const std::optional<std::int32_t> value = StrToInt(ui::ToCp1252(field.Text()));
  EXPECT_TRUE(value) << field.Text().toStdString();
  return value.value_or(-1);
}

class FmsWindow : public ::testing::Test {
 protected:
  FmsWindow() : service_(std::vector<std::string>{"Memory out", "Second out"}) { Open(kSeed); }

  void Open(std::uint64_t seed) {
    form_.reset();
    testing::ForgetSettings(QStringLiteral("fms_tx"));
    form_ = std::make_unique<FmsEncoderWindow>(service_, seed);
    form_->show();
    QApplication::setActiveWindow(form_.get());
    QApplication::processEvents();
  }

  static void Focus(QWidget* widget) {
    widget->setFocus();
    QApplication::processEvents();
  }

  // Replaces the text of an edit (or a list's edit part) by typing.
  static void TypeInto(QLineEdit* edit, const QString& text) {
    Focus(edit);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // One key press per character, carrying the character itself, so that letters beyond
    // ASCII arrive as a keyboard would deliver them.
    for (const QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(edit, &press);
      QApplication::sendEvent(edit, &release);
    }
  }

  // Leaves whatever field has the focus for the text field.
  void Leave() { Focus(form_->textEdit); }

  // Picks entry `index` of a list with the arrow keys.
  static void Pick(ui::ComboBox* list, int index) {
    Focus(list);
    for (int guard = 0; list->ItemIndex() != index && guard < 32; ++guard) {
      QTest::keyClick(list, list->ItemIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    }
    ASSERT_EQ(list->ItemIndex(), index);
  }

  // The fields as the window shows them.
  formats::FmsStatusFields ShownFields() const {
    formats::FmsStatusFields f;
    f.Boskennung = form_->organisationCombo->ItemIndex();
    f.Land = form_->stateCombo->ItemIndex();
    f.Ort = HexValue(*form_->placeEdit);
    f.KFZ = HexValue(*form_->vehicleEdit);
    f.Status = form_->statusCombo->ItemIndex();
    f.Baustufenkennung = form_->stageCombo->ItemIndex();
    f.Richtung = form_->directionCombo->ItemIndex();
    f.TKI = form_->tkiCombo->ItemIndex();
    return f;
  }

  // The encoder's fields and the redundancy display agree with what the window shows.
  void ExpectTelegramFollowsTheControls() const {
    const formats::FmsStatusFields shown = ShownFields();
    const encoders::TelegramFields& used = form_->Encoder().Fields;
    EXPECT_EQ(used.Sync, formats::kFmsSyncWord);
    EXPECT_EQ(used.Boskennung, shown.Boskennung);
    EXPECT_EQ(used.Land, shown.Land);
    EXPECT_EQ(used.Ort, shown.Ort);
    EXPECT_EQ(used.KFZ, shown.KFZ);
    EXPECT_EQ(used.Status, shown.Status);
    EXPECT_EQ(used.Baustufenkennung, shown.Baustufenkennung);
    EXPECT_EQ(used.Richtung, shown.Richtung);
    EXPECT_EQ(used.TKI, shown.TKI);
    EXPECT_EQ(form_->redundancyEdit->Text(), ExpectedRedundancy(shown));
  }

  // Lets the played buffer finish and the timer close the device.
  void FinishPlayback() {
    service_.FinishAll();
    QCoreApplication::processEvents();
    ASSERT_EQ(form_->Output().CurrentState(), WaveOutput::State::kIdle);
  }

  platform::MemoryWaveOutput service_;
  MessageRecorder messages_;
  std::unique_ptr<FmsEncoderWindow> form_;
};

TEST_F(FmsWindow, LayoutFollowsTheDesignAndCaptionsFit) {
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Tonlark FMS Encoder ") + kMakerWebAddress);
  EXPECT_EQ(form_->size(), QSize(641, 280));
  EXPECT_EQ(form_->minimumSize(), form_->maximumSize());
  const std::vector<std::string> faults = testing::CaptionFaults(form_.get());
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);

  struct Placed {
    QWidget* widget;
    QRect at;  // in its parent; labels give only left and top
    bool label;
    QString caption;
  };
  FmsEncoderWindow& f = *form_;
  const Placed controls[] = {
      {f.syncLabel, {8, 8, 0, 0}, true, "Sync"},
      {f.syncEdit, {8, 24, 73, 21}, false, ""},
      {f.tableLabel, {96, 8, 0, 0}, true, "Tabelle"},
      {f.tableCombo, {96, 24, 121, 21}, false, ""},
      {f.organisationLabel, {8, 56, 0, 0}, true, "Boskennung"},
      {f.organisationCombo, {8, 72, 121, 21}, false, ""},
      {f.stateLabel, {144, 56, 0, 0}, true, "Land"},
      {f.stateCombo, {144, 72, 121, 21}, false, ""},
      {f.placeLabel, {280, 56, 0, 0}, true, "Ort"},
      {f.placeEdit, {280, 72, 121, 21}, false, ""},
      {f.vehicleLabel, {8, 104, 0, 0}, true, "KFZ"},
      {f.vehicleEdit, {8, 120, 121, 21}, false, ""},
      {f.statusLabel, {144, 104, 0, 0}, true, "Status"},
      {f.statusCombo, {144, 120, 121, 21}, false, ""},
      {f.stageLabel, {280, 104, 0, 0}, true, "Baustufenkennung"},
      {f.stageCombo, {280, 120, 121, 21}, false, ""},
      {f.directionLabel, {8, 152, 0, 0}, true, "Richtung"},
      {f.directionCombo, {8, 168, 121, 21}, false, ""},
      {f.tkiLabel, {144, 152, 0, 0}, true, "TKI"},
      {f.tkiCombo, {144, 168, 121, 21}, false, ""},
      {f.redundancyLabel, {280, 152, 0, 0}, true, "Redundanz mit Schlußbit"},
      {f.redundancyEdit, {280, 168, 121, 21}, false, ""},
      {f.textLabel, {8, 200, 0, 0}, true, "Text falls leer dann nur ein Block auf Sendung"},
      {f.textEdit, {8, 216, 393, 21}, false, ""},
      {f.sendButton, {8, 248, 113, 25}, false, "Senden"},
      {f.randomFieldButton, {128, 248, 105, 25}, false, "Zufall"},
      {f.randomAllButton, {240, 248, 105, 25}, false, "Zufall alle"},
      {f.waveOut.group, {416, 72, 217, 201}, false, "Waveout Optionen"},
      {f.waveOut.deviceLabel, {8, 32, 0, 0}, true, "Ausgabegerät"},
      {f.waveOut.deviceCombo, {8, 48, 201, 21}, false, ""},
      {f.waveOut.sampleRateLabel, {8, 80, 0, 0}, true, "Samplefrequenz"},
      {f.waveOut.sampleRateCombo, {8, 96, 89, 21}, false, ""},
      {f.waveOut.levelLabel, {120, 80, 0, 0}, true, "Digitaler Pegel"},
      {f.waveOut.levelBar, {112, 96, 97, 33}, false, ""},
      {f.waveOut.filterBox, {8, 136, 129, 17}, false, "Aliasing Filter (Experte)"},
      {f.cutoffUnitLabel, {96, 160, 0, 0}, true, "Hz"},
      {f.cutoffEdit, {8, 152, 81, 21}, false, ""},
  };
  for (const Placed& c : controls) {
    SCOPED_TRACE(c.caption.toStdString() + " at " + std::to_string(c.at.left()) + "," +
                 std::to_string(c.at.top()));
    if (c.label) {
      EXPECT_EQ(c.widget->pos(), c.at.topLeft());
      EXPECT_EQ(static_cast<QLabel*>(c.widget)->text(), c.caption);
    } else {
      EXPECT_EQ(c.widget->geometry(), c.at);
    }
  }
  for (QWidget* inBox :
       {static_cast<QWidget*>(f.waveOut.deviceLabel), static_cast<QWidget*>(f.waveOut.deviceCombo),
        static_cast<QWidget*>(f.waveOut.levelBar), static_cast<QWidget*>(f.waveOut.filterBox),
        static_cast<QWidget*>(f.cutoffEdit), static_cast<QWidget*>(f.cutoffUnitLabel)}) {
    EXPECT_EQ(inBox->parentWidget(), f.waveOut.group);
  }
  EXPECT_EQ(f.sendButton->text(), QStringLiteral("Senden"));
  EXPECT_EQ(f.waveOut.group->title(), QStringLiteral("Waveout Optionen"));
  EXPECT_EQ(f.waveOut.filterBox->text(), QStringLiteral("Aliasing Filter (Experte)"));
}

TEST_F(FmsWindow, StartsWithNumberedListsAndTheDefaults) {
  FmsEncoderWindow& f = *form_;
  struct Entry {
    ui::ComboBox* list;
    int count;
    int index;
    const char* text;  // UTF-8
  };
  const Entry entries[] = {
      {f.organisationCombo, 16, 0, "0: Fehler"},
      {f.organisationCombo, 16, 1, "1: Polizei"},
      {f.organisationCombo, 16, 15, "15: Fernwirktel."},
      {f.stateCombo, 16, 2, "2: Bad-Würt"},
      {f.stateCombo, 16, 15, "15: Th/Brandenb."},
      {f.statusCombo, 16, 3, "3: Einsatzauftrag übernommen"},
      {f.statusCombo, 16, 12, "12: 12"},
      {f.stageCombo, 2, 0, "0: 0"},
      {f.stageCombo, 2, 1, "1: 1"},
      {f.directionCombo, 2, 0, "0: F>L"},
      {f.directionCombo, 2, 1, "1: L>F"},
      {f.tkiCombo, 4, 0, "0: I"},
      {f.tkiCombo, 4, 3, "3: IV"},
      {f.tableCombo, 4, 0, "0: Tabelle 1"},
      {f.tableCombo, 4, 3, "3: Tabelle 4"},
      {f.waveOut.sampleRateCombo, 4, 0, "11025"},
      {f.waveOut.sampleRateCombo, 4, 3, "48000"},
      {f.waveOut.deviceCombo, 2, 1, "Second out"},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.text);
    ASSERT_EQ(e.list->count(), e.count);
    EXPECT_EQ(e.list->itemText(e.index), QString::fromUtf8(e.text));
  }
  EXPECT_EQ(f.tableCombo->ItemIndex(), 0);
  EXPECT_EQ(f.waveOut.sampleRateCombo->ItemIndex(), 0);
  EXPECT_EQ(f.waveOut.deviceCombo->ItemIndex(), 0);
  EXPECT_EQ(f.syncEdit->Text(), QStringLiteral("$1A"));
  EXPECT_TRUE(f.syncEdit->isReadOnly());
  EXPECT_TRUE(f.redundancyEdit->isReadOnly());
  EXPECT_EQ(f.textEdit->Text(), QStringLiteral("synthesized from FMS Encoder"));
  EXPECT_EQ(f.cutoffEdit->Text(), QStringLiteral("4000"));
  EXPECT_FALSE(f.waveOut.filterBox->Checked());
  EXPECT_FALSE(f.cutoffEdit->isEnabled());
  EXPECT_EQ(f.waveOut.levelBar->Position(), 4);
  EXPECT_EQ(f.waveOut.levelBar->minimum(), 0);
  EXPECT_EQ(f.waveOut.levelBar->maximum(), 8);
  EXPECT_EQ(f.ActiveHexField, nullptr);
  ExpectTelegramFollowsTheControls();
  EXPECT_TRUE(messages_.Messages().empty());
}

// The draws of "Zufall alle" in their order, from a copy of the window's source.
struct AllDraws {
  int tki, land, richtung, boskennung, baustufe, status, kfz, ort;
};
AllDraws DrawAll(UniformSource& source) {
  AllDraws d{};
  d.tki = source.Below(3);
  d.land = source.Below(15);
  d.richtung = static_cast<int>(Round(source.Next()));
  d.boskennung = source.Below(15);
  d.baustufe = static_cast<int>(Round(source.Next()));
  d.status = source.Below(15);
  d.kfz = source.Below(65535);
  d.ort = source.Below(255);
  return d;
}

TEST_F(FmsWindow, StartFieldsAndZufallAlleDrawInTheirOrder) {
  UniformSource fromStart(FmsEncoderWindow::FieldPickSeed(kSeed));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "at start" : "after Zufall alle");
    const AllDraws d = DrawAll(fromStart);
    EXPECT_EQ(form_->tkiCombo->ItemIndex(), d.tki);
    EXPECT_EQ(form_->stateCombo->ItemIndex(), d.land);
    EXPECT_EQ(form_->directionCombo->ItemIndex(), d.richtung);
    EXPECT_EQ(form_->organisationCombo->ItemIndex(), d.boskennung);
    EXPECT_EQ(form_->stageCombo->ItemIndex(), d.baustufe);
    EXPECT_EQ(form_->statusCombo->ItemIndex(), d.status);
    EXPECT_EQ(form_->vehicleEdit->Text(), Hex(d.kfz, 4));
    EXPECT_EQ(form_->placeEdit->Text(), Hex(d.ort, 2));
    ExpectTelegramFollowsTheControls();
    form_->randomAllButton->click();
  }
}

TEST_F(FmsWindow, ZufallAlleStaysInsideItsRanges) {
  std::set<int> tki, land, richtung, boskennung, baustufe, status;
  for (int k = 0; k < 400; ++k) {
    form_->randomAllButton->click();
    tki.insert(form_->tkiCombo->ItemIndex());
    land.insert(form_->stateCombo->ItemIndex());
    richtung.insert(form_->directionCombo->ItemIndex());
    boskennung.insert(form_->organisationCombo->ItemIndex());
    baustufe.insert(form_->stageCombo->ItemIndex());
    status.insert(form_->statusCombo->ItemIndex());
    ASSERT_EQ(form_->vehicleEdit->Text().size(), 5);
    ASSERT_EQ(form_->placeEdit->Text().size(), 3);
    ASSERT_NE(form_->vehicleEdit->Text(), QStringLiteral("$FFFF"));
    ASSERT_NE(form_->placeEdit->Text(), QStringLiteral("$FF"));
  }
  ExpectTelegramFollowsTheControls();
  auto range = [](int first, int last) {
    std::set<int> all;
    for (int v = first; v <= last; ++v) all.insert(v);
    return all;
  };
  EXPECT_EQ(tki, range(0, 2));
  EXPECT_EQ(land, range(0, 14));
  EXPECT_EQ(richtung, range(0, 1));
  EXPECT_EQ(boskennung, range(0, 14));
  EXPECT_EQ(baustufe, range(0, 1));
  EXPECT_EQ(status, range(0, 14));
}

TEST_F(FmsWindow, HexFieldsConvertLimitAndRewriteWhenLeft) {
  struct Case {
    bool kfz;
    QString typed;
    QString shown;  // empty: the value the field had when it got the focus
  };
  const Case cases[] = {
      {false, "300", "$FF"},     {false, "$1234", "$FF"},   {false, "$a", "$0A"},
      {false, " 33", "$21"},     {false, "zz", ""},         {false, "-5", "$00"},
      {true, "4660", "$1234"},   {true, "$fffff", "$FFFF"}, {true, "7", "$0007"},
      {true, "+$1A2B", "$1A2B"}, {true, "12a", ""},         {true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    ui::Edit* field = c.kfz ? form_->vehicleEdit : form_->placeEdit;
    const QString before = field->Text();
    TypeInto(field, c.typed);
    EXPECT_EQ(field->Text(), c.typed);
    EXPECT_EQ(form_->ActiveHexField, field);
    EXPECT_EQ(form_->ActiveHexDigits, c.kfz ? 4 : 2);
    Leave();
    EXPECT_EQ(field->Text(), c.shown.isEmpty() ? before : c.shown);
    ExpectTelegramFollowsTheControls();
  }
  EXPECT_TRUE(messages_.Messages().empty());
}

// Counts the Enter keys that reach a widget.
class EnterCounter : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) ++count;
    }
    return false;
  }
};

TEST_F(FmsWindow, EnterAppliesTheValueAndKeepsTheFocus) {
  EnterCounter reachingTheWindow;
  form_->installEventFilter(&reachingTheWindow);
  const QString atFocus = form_->vehicleEdit->Text();
  TypeInto(form_->vehicleEdit, QStringLiteral("4660"));
  QTest::keyClick(form_->vehicleEdit, Qt::Key_Return);
  EXPECT_EQ(form_->vehicleEdit->Text(), QStringLiteral("$1234"));
  EXPECT_TRUE(form_->vehicleEdit->hasFocus());
  EXPECT_EQ(reachingTheWindow.count, 0) << "Enter was passed on to the window";
  EXPECT_EQ(form_->Encoder().Fields.KFZ, 0x1234);
  ExpectTelegramFollowsTheControls();

  // The value to fall back on is the one the field had when it got the focus.
  form_->vehicleEdit->selectAll();
  QTest::keyClicks(form_->vehicleEdit, QStringLiteral("nope"));
  QTest::keyClick(form_->vehicleEdit, Qt::Key_Enter);
  EXPECT_EQ(form_->vehicleEdit->Text(), atFocus);
  EXPECT_TRUE(form_->vehicleEdit->hasFocus());
  ExpectTelegramFollowsTheControls();
  EXPECT_EQ(reachingTheWindow.count, 0);
  form_->removeEventFilter(&reachingTheWindow);
}

TEST_F(FmsWindow, ZufallWritesTheLastFocusedHexFieldOnly) {
  const QString ort = form_->placeEdit->Text();
  const QString kfz = form_->vehicleEdit->Text();
  const QString redundancy = form_->redundancyEdit->Text();
  UniformSource expected = form_->FieldPicks();

  form_->randomFieldButton->click();  // no hex field has had the focus yet
  EXPECT_EQ(form_->placeEdit->Text(), ort);
  EXPECT_EQ(form_->vehicleEdit->Text(), kfz);
  EXPECT_EQ(form_->redundancyEdit->Text(), redundancy);
  EXPECT_EQ(form_->FieldPicks().Next(), expected.Next()) << "a value was drawn";

  Focus(form_->placeEdit);
  Leave();
  for (int k = 0; k < 3; ++k) {
    form_->randomFieldButton->click();
    EXPECT_EQ(form_->placeEdit->Text(), Hex(static_cast<int>(Round(expected.Next() * 255)), 2));
    EXPECT_EQ(form_->vehicleEdit->Text(), kfz);
    ExpectTelegramFollowsTheControls();
  }
  const QString ortNow = form_->placeEdit->Text();
  Focus(form_->vehicleEdit);
  Leave();
  form_->randomFieldButton->click();
  EXPECT_EQ(form_->vehicleEdit->Text(), Hex(static_cast<int>(Round(expected.Next() * 65535)), 4));
  EXPECT_EQ(form_->placeEdit->Text(), ortNow);
  ExpectTelegramFollowsTheControls();
}

TEST_F(FmsWindow, EveryFieldListUpdatesTheRedundancyAtOnce) {
  FmsEncoderWindow& f = *form_;
  for (ui::ComboBox* list : {f.organisationCombo, f.stateCombo, f.statusCombo, f.stageCombo,
                             f.directionCombo, f.tkiCombo}) {
    const int before = list->ItemIndex();
    const QString shown = f.redundancyEdit->Text();
    Pick(list, before == 0 ? 1 : 0);
    // One changed field always changes the remainder of a 7-bit code over 40 bits.
    EXPECT_NE(f.redundancyEdit->Text(), shown);
    ExpectTelegramFollowsTheControls();
  }
}

TEST_F(FmsWindow, TabelleKeepsTheStatusPosition) {
  Pick(form_->statusCombo, 5);
  EXPECT_EQ(form_->statusCombo->Text(), QStringLiteral("5: Sprechwunsch"));
  const QString redundancy = form_->redundancyEdit->Text();

  Pick(form_->tableCombo, 1);
  EXPECT_EQ(form_->statusCombo->ItemIndex(), 5);
  EXPECT_EQ(form_->statusCombo->Text(), QStringLiteral("5: -"));
  EXPECT_EQ(form_->statusCombo->itemText(1), QStringLiteral("1: Sammelruf"));
  EXPECT_EQ(form_->Encoder().Fields.Status, 5);
  EXPECT_EQ(form_->redundancyEdit->Text(), redundancy);

  Pick(form_->tableCombo, 3);
  EXPECT_EQ(form_->statusCombo->Text(), QStringLiteral("5: -"));
  EXPECT_EQ(form_->statusCombo->itemText(6), QStringLiteral("6: Sprechaufforderung"));
  Pick(form_->tableCombo, 2);
  EXPECT_EQ(form_->statusCombo->itemText(7), QStringLiteral("7: Patient aufgenommen"));
  EXPECT_EQ(form_->statusCombo->ItemIndex(), 5);
  ExpectTelegramFollowsTheControls();
}

TEST_F(FmsWindow, TypedOverListsSendAllOnes) {
  TypeInto(form_->statusCombo->lineEdit(), QStringLiteral("Status?"));
  TypeInto(form_->stageCombo->lineEdit(), QStringLiteral("x"));
  EXPECT_EQ(form_->statusCombo->ItemIndex(), -1);
  EXPECT_EQ(form_->Encoder().Fields.Status, 15);
  EXPECT_EQ(form_->Encoder().Fields.Baustufenkennung, 1);
  formats::FmsStatusFields expected = ShownFields();
  expected.Status = 15;
  expected.Baustufenkennung = 1;
  EXPECT_EQ(form_->redundancyEdit->Text(), ExpectedRedundancy(expected));
  form_->sendButton->click();
  EXPECT_EQ(service_.OpenCount, 1);
  EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(FmsWindow, FilterCheckBoxEnablesTheCutoff) {
  form_->waveOut.filterBox->click();
  EXPECT_TRUE(form_->cutoffEdit->isEnabled());
  form_->waveOut.filterBox->click();
  EXPECT_FALSE(form_->cutoffEdit->isEnabled());
}

TEST_F(FmsWindow, AusgabegeraetChoosesTheDeviceThatOpens) {
  Pick(form_->waveOut.deviceCombo, 1);
  EXPECT_EQ(form_->Output().OutputDeviceIndex, 1);
  // A typed name that is no device keeps the one chosen.
  TypeInto(form_->waveOut.deviceCombo->lineEdit(), QStringLiteral("Lautsprecher"));
  EXPECT_EQ(form_->Output().OutputDeviceIndex, 1);
  form_->sendButton->click();
  EXPECT_EQ(service_.OpenedDevice, 1);
  EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(FmsWindow, SendWhilePlayingDoesNothingAndTheTimerFreesTheDevice) {
  form_->sendButton->click();
  ASSERT_EQ(service_.OpenCount, 1);
  ASSERT_EQ(service_.Written.size(), 1u);
  const std::vector<std::int16_t> first = service_.Written[0];
  EXPECT_EQ(form_->Output().CurrentState(), WaveOutput::State::kPlaying);

  form_->cutoffEdit->SetText(QStringLiteral("not a number"));
  form_->sendButton->click();         // ends before reading anything: no message either
  QCoreApplication::processEvents();  // still playing: nothing to stop
  EXPECT_EQ(service_.OpenCount, 1);
  EXPECT_EQ(service_.Written.size(), 1u);
  EXPECT_EQ(service_.CloseCount, 0);

  service_.FinishAll();
  EXPECT_EQ(form_->Output().CurrentState(), WaveOutput::State::kPlayed);
  form_->sendButton->click();  // played but not yet closed: still nothing
  EXPECT_EQ(service_.OpenCount, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(form_->Output().CurrentState(), WaveOutput::State::kIdle);
  EXPECT_EQ(service_.CloseCount, 1);

  form_->cutoffEdit->SetText(QStringLiteral("4000"));
  form_->sendButton->click();
  EXPECT_EQ(service_.OpenCount, 2);
  ASSERT_EQ(service_.Written.size(), 2u);
  EXPECT_EQ(service_.Written[1].size(), first.size());
  EXPECT_NE(service_.Written[1], first) << "the dither goes on from send to send";
  EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(FmsWindow, TheRunningTimerClosesAPlayedBuffer) {
  form_->sendButton->click();
  service_.FinishAll();
  EXPECT_TRUE(testing::RunEventsUntil(
      [&] { return form_->Output().CurrentState() == WaveOutput::State::kIdle; }));
  EXPECT_EQ(service_.CloseCount, 1);
}

TEST_F(FmsWindow, ClosingTheWindowStopsPlayback) {
  form_->sendButton->click();
  ASSERT_EQ(form_->Output().CurrentState(), WaveOutput::State::kPlaying);
  form_->close();
  EXPECT_EQ(form_->Output().CurrentState(), WaveOutput::State::kIdle);
  EXPECT_EQ(service_.CloseCount, 1);
  EXPECT_EQ(service_.CloseCount, 1);
}

TEST_F(FmsWindow, TheTextIsCutToItsFirstHundredCharacters) {
  QString long150;
  for (int k = 0; k < 150; ++k) long150 += k % 10 == 0 ? QChar(0xE4) : QChar('a' + k % 26);
  struct Case {
    QString text;
    int bitCount;
  };
  const Case cases[] = {
      {long150, BitCount(27)},  // 1 + 25 text blocks
      {long150.left(100), BitCount(27)},
      {QString(), BitCount(1)},  // the status block alone
      {QStringLiteral("abc"), BitCount(2)},
      {QStringLiteral("Straße"), BitCount(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    TypeInto(form_->textEdit, c.text);
    form_->sendButton->click();
    ASSERT_EQ(service_.Written.size(), 1u);
    EXPECT_EQ(form_->Encoder().FmsBitCount, c.bitCount);
    EXPECT_EQ(form_->Encoder().TelegramText, ui::ToCp1252(c.text.left(100)));
    service_.Written.clear();
    FinishPlayback();
  }
  EXPECT_EQ(form_->Encoder().TelegramText.size(), 6u) << "\"Straße\" is 6 characters on air";
}

TEST_F(FmsWindow, SaysOnceWhatOfTheTextDoesNotGoOnAirAsTyped) {
  QString long200;
  for (int k = 0; k < 200; ++k) long200 += QChar('a' + k % 26);
  struct Case {
    QString text;
    QString warning;  // none: the text goes on air as typed
  };
  const Case cases[] = {
      {QStringLiteral("Lage unklar"), QString()},
      {long200, QStringLiteral("Der Text hat 200 Zeichen; gesendet werden nur die ersten 100.")},
      {QStringLiteral("Ölstand 5 € über"),
       QStringLiteral("FMS kann „Ö“, „€“, „ü“ nicht senden; gesendet wird dafür „V“, <NUL>, „|“.")},
      // Only what is sent counts: the umlaut beyond the hundredth character is cut anyway.
      {long200.left(99) + QStringLiteral("ßä"),
       QStringLiteral("Der Text hat 101 Zeichen; gesendet werden nur die ersten 100. FMS kann "
                      "„ß“ nicht senden; gesendet wird dafür „_“.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.left(20).toStdString());
    TypeInto(form_->textEdit, c.text);
    for (int send = 0; send < 2; ++send) {
      const std::size_t before = messages_.Messages().size();
      form_->sendButton->click();
      const std::vector<QString> shown(messages_.Messages().begin() + before,
                                       messages_.Messages().end());
      // Said before the first send of the text, not again at the next.
      EXPECT_EQ(shown, send == 0 && !c.warning.isEmpty() ? std::vector<QString>{c.warning}
                                                         : std::vector<QString>{});
      ASSERT_FALSE(service_.Written.empty());
      EXPECT_EQ(form_->Encoder().TelegramText, ui::ToCp1252(c.text.left(100)));
      FinishPlayback();
    }
  }
}

TEST_F(FmsWindow, SendWithoutAnyOutputDeviceSaysSo) {
  platform::MemoryWaveOutput none(std::vector<std::string>{});
  FmsEncoderWindow form(none, kSeed);
  form.sendButton->click();
  ASSERT_EQ(messages_.Messages().size(), 1u);
  EXPECT_TRUE(messages_.Messages()[0].startsWith(
      QStringLiteral("Senden nicht möglich: es ist kein Ausgabegerät vorhanden.")))
      << messages_.Messages()[0].toStdString();
  EXPECT_EQ(none.OpenCount, 0);
}

TEST_F(FmsWindow, OutputSettingsComeBackAtTheNextStartWithTheDeviceFoundByName) {
  Pick(form_->waveOut.deviceCombo, 1);
  Pick(form_->waveOut.sampleRateCombo, 3);
  form_->waveOut.levelBar->SetPosition(2);
  form_->close();
  form_.reset();

  platform::MemoryWaveOutput reordered(std::vector<std::string>{"Second out", "Memory out"});
  FmsEncoderWindow form(reordered, kSeed);
  EXPECT_EQ(form.waveOut.deviceCombo->Text(), QStringLiteral("Second out"));
  EXPECT_EQ(form.waveOut.sampleRateCombo->Text(), QStringLiteral("48000"));
  EXPECT_EQ(form.waveOut.levelBar->Position(), 2);
  form.sendButton->click();
  EXPECT_EQ(reordered.OpenedDevice, 0);
  EXPECT_EQ(reordered.OpenedRate, 48000);
}

TEST_F(FmsWindow, ListsShowTheStartOfALongEntryHoweverItWasChosen) {
  // "3: Einsatzauftrag übernommen" is wider than the list; its start says what it is.
  const auto showsStart = [](ui::ComboBox* list) {
    QLineEdit* edit = list->lineEdit();
    const QRect caret = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return edit->cursorPosition() == 0 && caret.left() < edit->width() / 4;
  };
  ui::ComboBox* status = form_->statusCombo;
  ASSERT_GT(status->fontMetrics().horizontalAdvance(status->itemText(3)),
            status->lineEdit()->width());
  struct Way {
    const char* name;
    std::function<void()> choose;
  };
  const Way ways[] = {
      {"from code", [&] { status->SetItemIndex(3); }},
      {"with the keyboard",
       [&] {
         status->SetItemIndex(2);
         Focus(status);
         QTest::keyClick(status, Qt::Key_Down);
       }},
      {"picked in the open list",
       [&] {
         status->SetItemIndex(0);
         status->showPopup();
         QAbstractItemView* view = status->view();
         const QRect item = view->visualRect(view->model()->index(3, 0));
         QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
       }},
      {"kept when the status table changes",
       [&] {
         status->SetItemIndex(3);
         Pick(form_->tableCombo, 1);
       }},
      {"after leaving the list",
       [&] {
         status->SetItemIndex(3);
         Focus(status);
         Leave();
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    way.choose();
    QApplication::processEvents();
    EXPECT_EQ(status->ItemIndex(), 3);
    EXPECT_TRUE(showsStart(status)) << status->lineEdit()->cursorPosition();
  }
  // Every list of the window, after "Zufall alle" has chosen anew.
  form_->randomAllButton->click();
  for (ui::ComboBox* list : form_->findChildren<ui::ComboBox*>()) {
    EXPECT_TRUE(showsStart(list)) << list->Text().toStdString();
  }
}

TEST_F(FmsWindow, BadNumbersShowTheConversionMessageAndPlayNothing) {
  struct Case {
    QString cutoff;
    QString rate;
    QString message;
  };
  const Case cases[] = {
      {"4k", "11025", "Grenzfrequenz (Hz): " + ui::InvalidRealMessage("4k")},
      {"4000", "11O25", "Samplefrequenz: " + ui::InvalidIntegerMessage("11O25")},
      {"", "22050", "Grenzfrequenz (Hz): " + ui::InvalidRealMessage("")},
      {"x", "y", "Grenzfrequenz (Hz): " + ui::InvalidRealMessage("x")},  // the cutoff first
      {"4000", "500", "Samplefrequenz: 500 liegt nicht zwischen 1000 und 384000."},
      {"-1", "11025", "Grenzfrequenz (Hz): \"-1\" ist keine Frequenz ab 0 Hz."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cutoff.toStdString() + " / " + c.rate.toStdString());
    const std::size_t before = messages_.Messages().size();
    form_->cutoffEdit->SetText(c.cutoff);  // read even while the filter is off
    TypeInto(form_->waveOut.sampleRateCombo->lineEdit(), c.rate);
    form_->sendButton->click();
    ASSERT_EQ(messages_.Messages().size(), before + 1);
    EXPECT_EQ(messages_.Messages().back(), c.message);
    EXPECT_EQ(service_.OpenCount, 0);
    EXPECT_EQ(form_->Output().CurrentState(), WaveOutput::State::kIdle);
  }
}

// The mono 16-bit samples of a WAV file; the rate goes to `rate`.
std::vector<std::int16_t> ReadWav(const std::string& path, int* rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames));
  sf_read_short(file, samples.data(), info.frames);
  sf_close(file);
  *rate = info.channels == 1 ? info.samplerate : -1;
  return samples;
}

TEST_F(FmsWindow, SendGivesTheSamplesOfTheCommandLine) {
  struct Case {
    QString rate;
    int level;
    bool filter;
    QString cutoff;  // as typed, in the case's number format
    char decimalSeparator;
    QString text;
    std::string cliOptions;
  };
  const Case cases[] = {
      {"11025", 4, false, "4000", '.', "synthesized from FMS Encoder", ""},
      {"22050", 6, true, "3000", '.', "Einsatz Straße 12", "--filter --cutoff 3000 --level 6"},
      {"48000", 2, true, "2500,5", ',', "", "--filter --cutoff 2500.5 --level 2"},
  };
  const LocaleFacts userLocale = UserLocale();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cliOptions);
    Open(kSeed);
    LocaleFacts facts = userLocale;
    facts.DecimalSeparator = c.decimalSeparator;
    SetUserLocale(facts);
    TypeInto(form_->waveOut.sampleRateCombo->lineEdit(), c.rate);
    form_->waveOut.levelBar->SetPosition(c.level);
    if (c.filter) {
      form_->waveOut.filterBox->click();
      TypeInto(form_->cutoffEdit, c.cutoff);
    } else {
      form_->cutoffEdit->SetText(c.cutoff);
    }
    TypeInto(form_->textEdit, c.text);
    service_.Samples.clear();
    const std::size_t shownBefore = messages_.Messages().size();
    form_->sendButton->click();
    SetUserLocale(userLocale);
    // FMS sends seven bits per character: "ß" goes on air as "_", and the window says so.
    const std::vector<QString> warnings =
        c.text.contains(QChar(0xDF)) ? std::vector<QString>{QStringLiteral(
                                           "FMS kann „ß“ nicht senden; gesendet wird dafür „_“.")}
                                     : std::vector<QString>{};
    ASSERT_EQ(std::vector<QString>(messages_.Messages().begin() + shownBefore,
                                   messages_.Messages().end()),
              warnings);
    ASSERT_FALSE(service_.Samples.empty());
    EXPECT_EQ(service_.OpenedRate, c.rate.toInt());

    // The same telegram, read back from the window, through the command line.
    const formats::FmsStatusFields f = ShownFields();
    const TempDir dir;
    const std::string args =
        "encode fms --org " + std::to_string(f.Boskennung) + " --state " + std::to_string(f.Land) +
        " --place " + IntToHex(f.Ort, 2) + " --vehicle " + IntToHex(f.KFZ, 4) + " --status " +
        std::to_string(f.Status) + " --baustufe " + std::to_string(f.Baustufenkennung) +
        " --direction " + std::to_string(f.Richtung) + " --tki " + std::to_string(f.TKI) +
        " --text '" + c.text.toStdString() + "' --sample-rate " + c.rate.toStdString() +
        " --seed " + std::to_string(kSeed) + " " + c.cliOptions + " -o out.wav";
    const testing::CliRun run = testing::RunCli(args, {.workingDir = dir.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int rate = 0;
    const std::vector<std::int16_t> file = ReadWav(dir.File("out.wav"), &rate);
    EXPECT_EQ(rate, c.rate.toInt());
    EXPECT_EQ(file.size(), service_.Samples.size());
    EXPECT_TRUE(file == service_.Samples);
  }
}

}  // namespace
}  // namespace tonlark::fms_tx
