#include "apps/zvei_tx/zvei_window.h"

#include <QFontDatabase>
#include <string>
#include <vector>

#include "base/maker.h"
#include "encoders/playback/output_level.h"
#include "encoders/playback/send.h"
#include "formats/five_tone.h"

namespace tonlark::zvei_tx {

using encoders::SendOutcome;
using encoders::SendStatus;
using encoders::ZveiSendSettings;

namespace {

constexpr int kClientWidth = 518;
constexpr int kClientHeight = 149;
constexpr int kTimerIntervalMs = 100;

const QString kSampleRates = QStringLiteral("11025,22050,44100,48000");

// Rows of the left half; the wave-output options sit in the group box on the right.
constexpr int kDisplayTop = 8;
constexpr int kRandomTop = 40;
constexpr int kTableLabelTop = 72;
constexpr int kTableTop = 88;
constexpr int kSendTop = 116;
constexpr int kPickerLeft = 175;
constexpr int kPickerSpacing = 22;

QFont FixedPitchFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(10.0);
  return font;
}

}  // namespace

TForm1::TForm1(WaveOutputService& service, std::optional<std::uint64_t> seed)
    : ui::Form(kClientWidth, kClientHeight, Border::kFixed),
      output_(service),
      random_(seed ? *seed : FreshSeed()),
      tx_(output_, random_) {
  Edit1 = new ui::Edit(this, 8, kDisplayTop, 161, 21);
  Edit1->SetReadOnly(true);
  Edit1->setFont(FixedPitchFont());
  ui::UpDown** pickers[kSequenceLength] = {&UpDown1, &UpDown2, &UpDown3, &UpDown4, &UpDown5};
  for (int tag = 0; tag < kSequenceLength; ++tag) {
    auto* picker =
        new ui::UpDown(this, kPickerLeft + tag * kPickerSpacing, kDisplayTop, 17, 21, tag);
    picker->Min = 0;
    picker->Max = formats::kToneTableSize - 1;
    picker->SetPosition(0);
    picker->Wrap = true;
    picker->OnClick = [this](ui::UpDown& sender) { UpDown1Click(sender); };
    *pickers[tag] = picker;
  }
  Button3 = new ui::Button(this, 8, kRandomTop, 133, 25, QStringLiteral("Zufall Ziffern"));
  Button2 = new ui::Button(this, 147, kRandomTop, 133, 25, QStringLiteral("Zufall alles"));
  Label1 = new ui::Label(this, 8, kTableLabelTop, QStringLiteral("ZVEI Tabelle"));
  ComboBox1 = new ui::ComboBox(this, 8, kTableTop, 133);
  std::vector<QString> tables;
  for (const formats::ToneTable& table : formats::kToneTables) {
    tables.push_back(ui::FromCp1252(table.ComboText));
  }
  ComboBox1->SetItems(tables);
  Button1 = new ui::Button(this, 8, kSendTop, 133, 25, QStringLiteral("Senden"));

  GroupBox1 = new ui::GroupBox(this, 288, 8, 222, 133, QStringLiteral("Waveout Optionen"));
  Label2 = new ui::Label(GroupBox1, 8, 21, QStringLiteral("Ausgabegerät"));
  ComboBox2 = new ui::ComboBox(GroupBox1, 8, 35, 206);
  Label12 = new ui::Label(GroupBox1, 8, 60, QStringLiteral("Samplefreq"));
  ComboBox6 = new ui::ComboBox(GroupBox1, 8, 74, 89);
  Label3 = new ui::Label(GroupBox1, 112, 60, QStringLiteral("Digitaler Pegel"));
  TrackBar1 = new ui::TrackBar(GroupBox1, 104, 74, 110, 30, encoders::kMinLevelPosition,
                               encoders::kMaxLevelPosition, encoders::kDefaultLevelPosition);
  CheckBox1 =
      new ui::CheckBox(GroupBox1, 8, 107, 150, 17, QStringLiteral("Tiefpass Filter (Experte)"));

  Button3->OnClick = [this](ui::Button& sender) { Button2Click(sender); };
  Button2->OnClick = [this](ui::Button& sender) { Button2Click(sender); };
  ComboBox1->OnChange = [this](ui::ComboBox&) { ComboBox1Change(); };
  Button1->OnClick = [this](ui::Button&) { Button1Click(); };
  ComboBox2->OnChange = [this](ui::ComboBox&) { ComboBox2Change(); };
  OnClose = [this] { FormClose(); };

  FormCreate();
  Timer1 = new ui::Timer(this, kTimerIntervalMs, [this] { Timer1Timer(); });
  CenterOnScreen();
}

TForm1::~TForm1() { FormClose(); }

void TForm1::FormCreate() {
  SetCaption(QStringLiteral("Tonlark ZVEI Encoder ") + kMakerWebAddress);
  UpdateSequenceText();
  ComboBox6->SetItemsCommaText(kSampleRates);
  ComboBox6->SetItemIndex(0);
  // From code, so the pickers keep their full range until the user picks a set.
  ComboBox1->SetItemIndex(0);
  output_.ListOutputDevices();
  std::vector<QString> names;
  for (int device = 0; device < output_.OutputDeviceCount; ++device) {
    names.push_back(ui::FromCp1252(output_.OutputDeviceNames[device]));
  }
  ComboBox2->SetItems(names);
  ComboBox2->SetItemIndex(0);
}

void TForm1::FormClose() { output_.StopPlayback(); }

void TForm1::UpdateSequenceText() { Edit1->SetText(ui::FromCp1252(tx_.UpdateSequenceText())); }

void TForm1::UpDown1Click(ui::UpDown& sender) {
  tx_.SequenceDigits[sender.Tag] = sender.Position();
  UpdateSequenceText();
}

void TForm1::Button2Click(ui::Button& sender) {
  if (&sender == Button3) {
    tx_.PickRandomDigits();
  } else {
    tx_.PickRandomSymbols();
  }
  for (ui::UpDown* picker : Pickers()) picker->SetPosition(tx_.SequenceDigits[picker->Tag]);
  UpdateSequenceText();
}

void TForm1::ComboBox1Change() {
  // A typed name that matches no set keeps the current one.
  const int table = ComboBox1->ItemIndex();
  if (table < 0) return;
  tx_.SelectedTable = table;
  const int last = encoders::ZveiTxTables().SymbolsPerTable[table] - 1;
  for (ui::UpDown* picker : Pickers()) {
    picker->Max = last;
    // A pick beyond the smaller set moves to its last symbol, so that picker, display and
    // the tone sent agree.
    picker->SetPosition(picker->Position());
    tx_.SequenceDigits[picker->Tag] = picker->Position();
  }
  UpdateSequenceText();
}

void TForm1::Button1Click() {
  if (output_.PlaybackState.load() != WaveOutput::kIdle) return;
  const std::optional<int> rate = ui::ToInteger(this, ComboBox6->Text());
  if (!rate) return;
  ZveiSendSettings settings;
  settings.SampleRate = *rate;
  settings.LevelPosition = TrackBar1->Position();
  settings.Ramped = CheckBox1->Checked();
  settings.Table = tx_.SelectedTable;
  settings.Digits = tx_.SequenceDigits;
  const SendOutcome outcome = encoders::SendZveiSequence(tx_, settings);
  if (outcome.Status == SendStatus::kRefused) {
    ui::ShowMessage(this, QString::fromStdString(outcome.Message));
  }
}

void TForm1::ComboBox2Change() {
  // A typed name that matches no device keeps the current one.
  const int device = ComboBox2->ItemIndex();
  if (device >= 0) output_.OutputDeviceIndex = device;
}

void TForm1::Timer1Timer() {
  if (output_.PlaybackState.load() > WaveOutput::kPlaying) output_.StopPlayback();
}

}  // namespace tonlark::zvei_tx
