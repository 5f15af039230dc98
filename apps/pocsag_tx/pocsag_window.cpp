#include "apps/pocsag_tx/pocsag_window.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "base/convert.h"
#include "base/maker.h"
#include "base/random.h"
#include "encoders/playback/send.h"

namespace tonlark::pocsag_tx {
namespace {

// Call rows: headings above row 1, row k's controls kRowPitch × (k − 1) below row 1's.
constexpr int kHeadingTop = 8;
constexpr int kRowTop = 24;
constexpr int kEditHeight = 21;
constexpr int kButtonHeight = 25;
constexpr int kMaxRows = encoders::kMaxPocsagCalls;
constexpr int kFirstAddedAddress = 12344;  // + RowCount: rows 2 to 5 propose 12346 to 12349

// Columns of the rows: address, function, mode, message.
constexpr int kAddressLeft = 8;
constexpr int kFunctionLeft = 88;
constexpr int kModeLeft = 144;
constexpr int kMessageLeft = 240;
constexpr int kMessageWidth = 192;

// Below the rows, placed for a single row and moved down with every added one.
constexpr int kFieldLabelTop = 64;
constexpr int kFieldTop = 80;
constexpr int kSendTop = 120;
constexpr int kSendPitch = 32;

// Right of the rows, never moved: the rows and everything below them stay left of it.
constexpr int kGroupLeft = 440;
constexpr int kGroupTop = 8;
constexpr int kGroupWidth = 223;
constexpr int kGroupHeight = 196;

// Tags of the send buttons.
constexpr int kTag512 = 1;
constexpr int kTag1200 = 2;
constexpr int kTag2400 = 3;
constexpr int kTagTyped = 4;

const QString kModeItems = QStringLiteral("alpha,numerisch,beep");
const QString kFunctionItems = QStringLiteral("0,1,2,3");
const QString kSampleRateItems = QStringLiteral("11025,22050,44100,48000");

// Half a sample rate as the user writes numbers: "5512.5" (or "5512,5"), "11025".
QString HalfRateText(int sampleRate) {
  return ui::FromCp1252(FormatFixed(sampleRate / 2.0, sampleRate % 2 != 0 ? 1 : 0));
}

// Mode box positions, in the order of the items.
encoders::PocsagCallMode ModeForItem(int item) {
  switch (item) {
    case 1:
      return encoders::PocsagCallMode::kNumeric;
    case 2:
      return encoders::PocsagCallMode::kTone;
    default:
      return encoders::PocsagCallMode::kAlpha;
  }
}

}  // namespace

TForm1::TForm1(encoders::WaveOutputService& service, std::filesystem::path languageFile,
               std::optional<std::uint64_t> ditherSeed)
    : ui::Form(kClientWidth, kClientHeight, Border::kFixed),
      languageFile_(std::move(languageFile)),
      language_(std::make_unique<encoders::LanguageTable>()),
      sender_(std::make_unique<encoders::PocsagSender>(*language_,
                                                       ditherSeed ? *ditherSeed : FreshSeed())),
      output_(service) {
  CreateControls();
  BindHandlers();
  FormCreate();
  Timer1 = new ui::Timer(this, 100, [this] { Timer1Timer(); });
  CenterOnScreen();
}

TForm1::~TForm1() { FormClose(); }

void TForm1::CreateControls() {
  Label1 = new ui::Label(this, kAddressLeft, kHeadingTop, QStringLiteral("Adresse"));
  Label2 = new ui::Label(this, kFunctionLeft, kHeadingTop, QStringLiteral("Funktion"));
  Label3 = new ui::Label(this, kModeLeft, kHeadingTop, QStringLiteral("Modus"));
  Label4 = new ui::Label(this, kMessageLeft, kHeadingTop, QStringLiteral("Nachricht"));
  Edit2 = new ui::Edit(this, kAddressLeft, kRowTop, 73, kEditHeight, QStringLiteral("12345"));
  ComboBox2 = new ui::ComboBox(this, kFunctionLeft, kRowTop, 49);
  ComboBox1 = new ui::ComboBox(this, kModeLeft, kRowTop, 89);
  Edit1 = new ui::Edit(this, kMessageLeft, kRowTop, kMessageWidth, kEditHeight,
                       QStringLiteral("Testnachricht"));

  Label5 = new ui::Label(this, 8, kFieldLabelTop, QStringLiteral("Präambellänge"));
  Edit4 = new ui::Edit(this, 8, kFieldTop, 81, kEditHeight, QStringLiteral("600"));
  Label6 = new ui::Label(this, 96, kFieldLabelTop, QStringLiteral("Auswahl Bits / s"));
  Edit3 = new ui::Edit(this, 96, kFieldTop, 97, kEditHeight, QStringLiteral("2500"));
  Label11 = new ui::Label(this, 200, kFieldLabelTop, QStringLiteral("Sprachtabelle"));
  ComboBox5 = new ui::ComboBox(this, 200, kFieldTop, 121);

  const int secondLine = kSendTop + kSendPitch;
  Button2 = new ui::Button(this, 8, kSendTop, 153, kButtonHeight,
                           QStringLiteral("Sende mit 512 Bits / s"), kTag512);
  Button1 = new ui::Button(this, 168, kSendTop, 153, kButtonHeight,
                           QStringLiteral("Sende mit 1200 Bits / s"), kTag1200);
  Button3 = new ui::Button(this, 8, secondLine, 153, kButtonHeight,
                           QStringLiteral("Sende mit 2400 Bits / s"), kTag2400);
  Button6 = new ui::Button(this, 168, secondLine, 153, kButtonHeight,
                           QStringLiteral("Sende mit Auswahl"), kTagTyped);
  Button4 = new ui::Button(this, 336, kSendTop, 96, kButtonHeight, QStringLiteral("+ Meldung"));
  Button5 = new ui::Button(this, 336, secondLine, 96, kButtonHeight, QStringLiteral("- Meldung"));

  for (QWidget* control :
       std::initializer_list<QWidget*>{Label5, Edit4, Label6, Edit3, Label11, ComboBox5, Button2,
                                       Button1, Button3, Button6, Button4, Button5}) {
    belowRows_.push_back({control, control->y()});
  }

  CreateWaveOutOptions();
}

void TForm1::CreateWaveOutOptions() {
  GroupBox2 = new ui::GroupBox(this, kGroupLeft, kGroupTop, kGroupWidth, kGroupHeight,
                               QStringLiteral("Waveout Optionen"));
  Label10 = new ui::Label(GroupBox2, 8, 22, QStringLiteral("Ausgabegerät"));
  ComboBox4 = new ui::ComboBox(GroupBox2, 8, 38, 207);
  Label7 = new ui::Label(GroupBox2, 8, 64, QStringLiteral("Samplefrequenz"));
  ComboBox3 = new ui::ComboBox(GroupBox2, 8, 80, 89);
  Label8 = new ui::Label(GroupBox2, 120, 64, QStringLiteral("Digitaler Pegel"));
  TrackBar1 = new ui::TrackBar(GroupBox2, 112, 78, 103, 28, encoders::kMinLevelPosition,
                               encoders::kMaxLevelPosition, encoders::kDefaultLevelPosition);
  CheckBox1 =
      new ui::CheckBox(GroupBox2, 8, 108, 145, 17, QStringLiteral("Aliasing Filter (Experte)"));
  Edit5 = new ui::Edit(GroupBox2, 8, 127, 81, kEditHeight, QStringLiteral("4000"));
  Label9 = new ui::Label(GroupBox2, 96, 131, QStringLiteral("Hz"));
  CheckBox2 =
      new ui::CheckBox(GroupBox2, 8, 153, 161, 17, QStringLiteral("Invertiere Phase (Experte)"));
  CheckBox3 = new ui::CheckBox(GroupBox2, 8, 171, 161, 17, QStringLiteral("Basisband (Experte)"));
}

void TForm1::BindHandlers() {
  for (ui::Button* send : {Button1, Button2, Button3, Button6}) {
    send->OnClick = [this](ui::Button& sender) { Button1Click(sender); };
  }
  Button4->OnClick = [this](ui::Button&) { Button4Click(); };
  Button5->OnClick = [this](ui::Button&) { Button5Click(); };
  CheckBox1->OnClick = [this](ui::CheckBox&) { CheckBox1Click(); };
  CheckBox2->OnClick = [this](ui::CheckBox&) { CheckBox2Click(); };
  CheckBox3->OnClick = [this](ui::CheckBox&) { CheckBox2Click(); };
  ComboBox3->OnChange = [this](ui::ComboBox&) { ComboBox3Change(); };
  ComboBox4->OnChange = [this](ui::ComboBox&) { ComboBox4Change(); };
  ComboBox5->OnChange = [this](ui::ComboBox&) { ComboBox5Change(); };
  OnClose = [this] { FormClose(); };
}

void TForm1::FormCreate() {
  SetCaption(QStringLiteral("Tonlark POCSAG Encoder ") + kMakerWebAddress);
  ComboBox1->SetItemsCommaText(kModeItems);
  ComboBox1->SetItemIndex(0);
  ComboBox2->SetItemsCommaText(kFunctionItems);
  ComboBox2->SetItemIndex(0);
  ComboBox3->SetItemsCommaText(kSampleRateItems);
  ComboBox3->SetItemIndex(0);

  tpocdatavisu first;
  first.MessageEdit = Edit1;
  first.ModeBox = ComboBox1;
  first.FunctionBox = ComboBox2;
  first.AddressEdit = Edit2;
  first.AddressLabel = Label1;
  first.FunctionLabel = Label2;
  first.ModeLabel = Label3;
  first.MessageLabel = Label4;
  MessageRows = {first};
  RowCount = 1;

  CheckBox1Click();
  ComboBox3Change();

  output_.ListOutputDevices();
  std::vector<QString> devices;
  for (int i = 0; i < output_.OutputDeviceCount; ++i) {
    devices.push_back(ui::FromCp1252(output_.OutputDeviceNames[i]));
  }
  ComboBox4->SetItems(devices);
  ComboBox4->SetItemIndex(0);

  language_->ReadLanguageNames(languageFile_);
  std::vector<QString> languages = {QString::fromLatin1(encoders::kStandardLanguage)};
  for (int i = 0; i < language_->LanguageCount; ++i) {
    languages.push_back(ui::FromCp1252(language_->LanguageNames[i]));
  }
  ComboBox5->SetItems(languages);
  ComboBox5->SetItemIndex(0);
  language_->LoadLanguage(encoders::kStandardLanguage, languageFile_);
}

void TForm1::FormClose() {
  if (Timer1 != nullptr) Timer1->stop();
  output_.StopPlayback();
}

void TForm1::Button1Click(ui::Button& sender) {
  // Read at every send, so that a typed text that is no rate is reported before anything
  // plays instead of sending at the last rate that was one.
  const std::optional<int> sampleRate = ui::ToInteger(this, ComboBox3->Text());
  if (!sampleRate) return;
  encoders::PocsagSendSettings settings;
  settings.SampleRate = *sampleRate;

  switch (sender.Tag) {
    case kTag512:
      settings.BitRate = 512.0;
      break;
    case kTag1200:
      settings.BitRate = 1200.0;
      break;
    case kTag2400:
      settings.BitRate = 2400.0;
      break;
    case kTagTyped: {
      const std::optional<double> typed = ui::ToReal(this, Edit3->Text());
      if (!typed) return;
      settings.BitRate = *typed;
      break;
    }
    default:
      return;
  }
  // Limited to half the sample rate by the send; the field keeps what was typed.
  const std::optional<double> cutoff = ui::ToReal(this, Edit5->Text());
  if (!cutoff) return;
  settings.CutoffFrequency = *cutoff;
  settings.AliasingFilter = CheckBox1->Checked();
  settings.LevelPosition = TrackBar1->Position();
  const std::optional<int> preamble = ui::ToInteger(this, Edit4->Text());
  if (!preamble) return;
  settings.PreambleLength = *preamble;
  std::optional<std::vector<encoders::PocsagCall>> calls = ReadCalls();
  if (!calls) return;
  settings.Calls = std::move(*calls);

  const encoders::SendOutcome outcome = encoders::SendTransmission(*sender_, output_, settings);
  if (outcome.Status == encoders::SendStatus::kRefused) {
    ui::ShowMessage(this, QString::fromStdString(outcome.Message));
  }
}

std::optional<std::vector<encoders::PocsagCall>> TForm1::ReadCalls() {
  std::vector<encoders::PocsagCall> calls;
  for (const tpocdatavisu& row : MessageRows) {
    const int mode = row.ModeBox->ItemIndex();
    if (mode < 0) continue;  // a typed mode that is none of the three sends nothing
    const std::optional<int> address = ui::ToInteger(this, row.AddressEdit->Text());
    if (!address) return std::nullopt;
    const int function = row.FunctionBox->ItemIndex();
    encoders::PocsagCall call;
    call.Mode = ModeForItem(mode);
    call.Address = *address;
    call.Function = function >= 0 ? function : encoders::kMaxPocsagFunction;
    // A tone-only call carries no text, whatever the row's text field still holds.
    if (call.Mode != encoders::PocsagCallMode::kTone) {
      call.Text = ui::ToCp1252(row.MessageEdit->Text());
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

void TForm1::Button4Click() {
  if (RowCount >= kMaxRows) return;
  ++RowCount;
  const tpocdatavisu& above = MessageRows.back();
  // Same left edge and size as the control above, one row pitch lower.
  auto below = [](const QWidget* upper, QWidget* lower) {
    lower->setGeometry(upper->geometry().translated(0, kRowPitch));
    lower->show();
  };
  tpocdatavisu row;
  row.AddressEdit = new ui::Edit(this, 0, 0, 0, 0, QString::number(kFirstAddedAddress + RowCount));
  row.FunctionBox = new ui::ComboBox(this, 0, 0, 0);
  row.ModeBox = new ui::ComboBox(this, 0, 0, 0);
  row.MessageEdit = new ui::Edit(this, 0, 0, 0, 0);
  below(above.AddressEdit, row.AddressEdit);
  below(above.FunctionBox, row.FunctionBox);
  below(above.ModeBox, row.ModeBox);
  below(above.MessageEdit, row.MessageEdit);
  row.FunctionBox->SetItems(above.FunctionBox->Items());
  row.FunctionBox->SetItemIndex(0);
  row.ModeBox->SetItems(above.ModeBox->Items());
  row.ModeBox->SetItemIndex(0);
  // Tab goes through the new row right after the row above.
  QWidget::setTabOrder(above.MessageEdit, row.AddressEdit);
  QWidget::setTabOrder(row.AddressEdit, row.FunctionBox);
  QWidget::setTabOrder(row.FunctionBox, row.ModeBox);
  QWidget::setTabOrder(row.ModeBox, row.MessageEdit);
  MessageRows.push_back(row);

  SetClientHeight(kClientHeight + (RowCount - 1) * kRowPitch);
  PlaceBelowRows();
}

void TForm1::Button5Click() {
  if (RowCount <= 1) return;
  --RowCount;
  const tpocdatavisu row = MessageRows.back();
  MessageRows.pop_back();
  delete row.MessageEdit;
  delete row.ModeBox;
  delete row.FunctionBox;
  delete row.AddressEdit;

  PlaceBelowRows();
  SetClientHeight(kClientHeight + (RowCount - 1) * kRowPitch);
}

void TForm1::PlaceBelowRows() {
  const int shift = (RowCount - 1) * kRowPitch;
  for (const BelowRows& place : belowRows_)
    place.Control->move(place.Control->x(), place.Top + shift);
}

void TForm1::CheckBox1Click() { Edit5->SetEnabled(CheckBox1->Checked()); }

void TForm1::CheckBox2Click() { output_.Polarity = CheckBox2->Checked() ? -1 : 1; }

void TForm1::ComboBox3Change() {
  // No message while a rate is being typed: the send reports a text that is no number.
  const std::optional<std::int32_t> rate = StrToInt(ui::ToCp1252(ComboBox3->Text()));
  if (!rate) return;
  output_.SampleRate = *rate;
  // Only a listed rate limits the cutoff field: the first digits of a rate being typed
  // ("1", "11", ...) would otherwise cut the typed cutoff down to nothing. The send limits
  // the cutoff to half the rate anyway.
  if (ComboBox3->ItemIndex() < 0) return;
  const std::optional<double> cutoff = StrToFloat(ui::ToCp1252(Edit5->Text()));
  if (cutoff && *cutoff > *rate / 2.0) Edit5->SetText(HalfRateText(*rate));
}

void TForm1::ComboBox4Change() {
  // A typed name that matches no device keeps the device chosen last.
  const int device = ComboBox4->ItemIndex();
  if (device >= 0) output_.OutputDeviceIndex = device;
}

void TForm1::ComboBox5Change() {
  language_->LoadLanguage(ui::ToCp1252(ComboBox5->Text()), languageFile_);
}

void TForm1::Timer1Timer() {
  if (output_.PlaybackState.load() > encoders::WaveOutput::kLastBlockQueued) {
    output_.StopPlayback();
  }
}

}  // namespace tonlark::pocsag_tx
