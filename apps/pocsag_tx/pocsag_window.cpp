#include "apps/pocsag_tx/pocsag_window.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "base/convert.h"
#include "base/maker.h"
#include "base/random.h"
#include "encoders/playback/send.h"
#include "ui/wave_out_playback.h"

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

// Tags of the send buttons.
constexpr int kTag512 = 1;
constexpr int kTag1200 = 2;
constexpr int kTag2400 = 3;
constexpr int kTagTyped = 4;

const QString kModeItems = QStringLiteral("alpha,numerisch,beep");
const QString kFunctionItems = QStringLiteral("0,1,2,3");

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

PocsagEncoderWindow::PocsagEncoderWindow(encoders::WaveOutputService& service,
                                         std::filesystem::path languageFile,
                                         std::optional<std::uint64_t> ditherSeed)
    : ui::Form(kClientWidth, kClientHeight, Border::kFixed),
      languageFile_(std::move(languageFile)),
      language_(std::make_unique<encoders::LanguageTable>()),
      sender_(std::make_unique<encoders::PocsagSender>(*language_,
                                                       ditherSeed ? *ditherSeed : FreshSeed())),
      output_(service) {
  CreateControls();
  BindHandlers();
  FillLists();
  ui::CloseDeviceWhenPlayed(*this, output_);
  CenterOnScreen();
}

PocsagEncoderWindow::~PocsagEncoderWindow() { CloseOutput(); }

void PocsagEncoderWindow::CreateControls() {
  addressLabel = new ui::Label(this, kAddressLeft, kHeadingTop, QStringLiteral("Adresse"));
  functionLabel = new ui::Label(this, kFunctionLeft, kHeadingTop, QStringLiteral("Funktion"));
  modeLabel = new ui::Label(this, kModeLeft, kHeadingTop, QStringLiteral("Modus"));
  messageLabel = new ui::Label(this, kMessageLeft, kHeadingTop, QStringLiteral("Nachricht"));
  addressEdit = new ui::Edit(this, kAddressLeft, kRowTop, 73, kEditHeight, QStringLiteral("12345"));
  functionCombo = new ui::ComboBox(this, kFunctionLeft, kRowTop, 49);
  modeCombo = new ui::ComboBox(this, kModeLeft, kRowTop, 89);
  messageEdit = new ui::Edit(this, kMessageLeft, kRowTop, kMessageWidth, kEditHeight,
                             QStringLiteral("Testnachricht"));

  preambleLabel = new ui::Label(this, 8, kFieldLabelTop, QStringLiteral("Präambellänge"));
  preambleEdit = new ui::Edit(this, 8, kFieldTop, 81, kEditHeight, QStringLiteral("600"));
  typedRateLabel = new ui::Label(this, 96, kFieldLabelTop, QStringLiteral("Auswahl Bits / s"));
  typedRateEdit = new ui::Edit(this, 96, kFieldTop, 97, kEditHeight, QStringLiteral("2500"));
  languageLabel = new ui::Label(this, 200, kFieldLabelTop, QStringLiteral("Sprachtabelle"));
  languageCombo = new ui::ComboBox(this, 200, kFieldTop, 121);

  const int secondLine = kSendTop + kSendPitch;
  send512Button = new ui::Button(this, 8, kSendTop, 153, kButtonHeight,
                                 QStringLiteral("Sende mit 512 Bits / s"), kTag512);
  send1200Button = new ui::Button(this, 168, kSendTop, 153, kButtonHeight,
                                  QStringLiteral("Sende mit 1200 Bits / s"), kTag1200);
  send2400Button = new ui::Button(this, 8, secondLine, 153, kButtonHeight,
                                  QStringLiteral("Sende mit 2400 Bits / s"), kTag2400);
  sendTypedRateButton = new ui::Button(this, 168, secondLine, 153, kButtonHeight,
                                       QStringLiteral("Sende mit Auswahl"), kTagTyped);
  addRowButton =
      new ui::Button(this, 336, kSendTop, 96, kButtonHeight, QStringLiteral("+ Meldung"));
  removeRowButton =
      new ui::Button(this, 336, secondLine, 96, kButtonHeight, QStringLiteral("- Meldung"));

  for (QWidget* control : std::initializer_list<QWidget*>{
           preambleLabel, preambleEdit, typedRateLabel, typedRateEdit, languageLabel, languageCombo,
           send512Button, send1200Button, send2400Button, sendTypedRateButton, addRowButton,
           removeRowButton}) {
    belowRows_.push_back({control, control->y()});
  }

  CreateWaveOutGroup();
}

void PocsagEncoderWindow::CreateWaveOutGroup() {
  // Right of the rows, never moved: the rows and everything below them stay left of it.
  // Places in the order of ui::WaveOutPlaces.
  waveOut = ui::WaveOutGroup(this, {440, 8,  223, 196, 8,   22, 8,   38, 207, 8,   64,  8,
                                    80,  89, 120, 64,  112, 78, 103, 28, 8,   108, 145, 17},
                             QStringLiteral("Samplefrequenz"),
                             QStringLiteral("Aliasing Filter (Experte)"));
  cutoffEdit = new ui::Edit(waveOut.group, 8, 127, 81, kEditHeight, QStringLiteral("4000"));
  cutoffUnitLabel = new ui::Label(waveOut.group, 96, 131, QStringLiteral("Hz"));
  invertBox = new ui::CheckBox(waveOut.group, 8, 153, 161, 17,
                               QStringLiteral("Invertiere Phase (Experte)"));
  basebandBox =
      new ui::CheckBox(waveOut.group, 8, 171, 161, 17, QStringLiteral("Basisband (Experte)"));
}

void PocsagEncoderWindow::BindHandlers() {
  for (ui::Button* send : {send1200Button, send512Button, send2400Button, sendTypedRateButton}) {
    send->OnClick = [this](ui::Button& sender) { Send(sender); };
  }
  addRowButton->OnClick = [this](ui::Button&) { AddRow(); };
  removeRowButton->OnClick = [this](ui::Button&) { RemoveRow(); };
  waveOut.filterBox->OnClick = [this](ui::CheckBox&) { EnableCutoff(); };
  invertBox->OnClick = [this](ui::CheckBox&) { ApplyPolarity(); };
  // "Basisband (Experte)" changes nothing that is sent: a click only applies the polarity
  // box again, as it always has.
  basebandBox->OnClick = [this](ui::CheckBox&) { ApplyPolarity(); };
  waveOut.sampleRateCombo->OnChange = [this](ui::ComboBox&) { SampleRateChanged(); };
  waveOut.deviceCombo->OnChange = [this](ui::ComboBox&) { SelectDevice(); };
  languageCombo->OnChange = [this](ui::ComboBox&) { SelectLanguage(); };
  OnClose = [this] { CloseOutput(); };
}

void PocsagEncoderWindow::FillLists() {
  SetCaption(QStringLiteral("Tonlark POCSAG Encoder ") + kMakerWebAddress);
  modeCombo->SetItemsCommaText(kModeItems);
  modeCombo->SetItemIndex(0);
  functionCombo->SetItemsCommaText(kFunctionItems);
  functionCombo->SetItemIndex(0);

  CallRow first;
  first.MessageEdit = messageEdit;
  first.ModeBox = modeCombo;
  first.FunctionBox = functionCombo;
  first.AddressEdit = addressEdit;
  first.AddressLabel = addressLabel;
  first.FunctionLabel = functionLabel;
  first.ModeLabel = modeLabel;
  first.MessageLabel = messageLabel;
  MessageRows = {first};
  RowCount = 1;

  EnableCutoff();
  SampleRateChanged();

  ui::ShowOutputDevices(waveOut, output_);

  language_->ReadLanguageNames(languageFile_);
  std::vector<QString> languages = {QString::fromLatin1(encoders::kStandardLanguage)};
  for (int i = 0; i < language_->LanguageCount; ++i) {
    languages.push_back(ui::FromCp1252(language_->LanguageNames[i]));
  }
  languageCombo->SetItems(languages);
  languageCombo->SetItemIndex(0);
  language_->LoadLanguage(encoders::kStandardLanguage, languageFile_);
}

void PocsagEncoderWindow::CloseOutput() { output_.StopPlayback(); }

void PocsagEncoderWindow::Send(ui::Button& sender) {
  // Read at every send, so that a typed text that is no rate is reported before anything
  // plays instead of sending at the last rate that was one.
  const std::optional<int> sampleRate = ui::ToInteger(this, waveOut.sampleRateCombo->Text());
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
      const std::optional<double> typed = ui::ToReal(this, typedRateEdit->Text());
      if (!typed) return;
      settings.BitRate = *typed;
      break;
    }
    default:
      return;
  }
  // Limited to half the sample rate by the send; the field keeps what was typed.
  const std::optional<double> cutoff = ui::ToReal(this, cutoffEdit->Text());
  if (!cutoff) return;
  settings.CutoffFrequency = *cutoff;
  settings.AliasingFilter = waveOut.filterBox->Checked();
  settings.LevelPosition = waveOut.levelBar->Position();
  const std::optional<int> preamble = ui::ToInteger(this, preambleEdit->Text());
  if (!preamble) return;
  settings.PreambleLength = *preamble;
  std::optional<std::vector<encoders::PocsagCall>> calls = ReadCalls();
  if (!calls) return;
  settings.Calls = std::move(*calls);

  const encoders::SendOutcome outcome = ui::SendFindingDevices(
      waveOut, output_, [&] { return encoders::SendTransmission(*sender_, output_, settings); });
  if (outcome.Status == encoders::SendStatus::kRefused) {
    ui::ShowMessage(this, QString::fromStdString(outcome.Message));
  }
}

std::optional<std::vector<encoders::PocsagCall>> PocsagEncoderWindow::ReadCalls() {
  std::vector<encoders::PocsagCall> calls;
  for (const CallRow& row : MessageRows) {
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

void PocsagEncoderWindow::AddRow() {
  if (RowCount >= kMaxRows) return;
  ++RowCount;
  const CallRow& above = MessageRows.back();
  // Same left edge and size as the control above, one row pitch lower.
  auto below = [](const QWidget* upper, QWidget* lower) {
    lower->setGeometry(upper->geometry().translated(0, kRowPitch));
    lower->show();
  };
  CallRow row;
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

void PocsagEncoderWindow::RemoveRow() {
  if (RowCount <= 1) return;
  --RowCount;
  const CallRow row = MessageRows.back();
  MessageRows.pop_back();
  delete row.MessageEdit;
  delete row.ModeBox;
  delete row.FunctionBox;
  delete row.AddressEdit;

  PlaceBelowRows();
  SetClientHeight(kClientHeight + (RowCount - 1) * kRowPitch);
}

void PocsagEncoderWindow::PlaceBelowRows() {
  const int shift = (RowCount - 1) * kRowPitch;
  for (const BelowRows& place : belowRows_)
    place.Control->move(place.Control->x(), place.Top + shift);
}

void PocsagEncoderWindow::EnableCutoff() { cutoffEdit->SetEnabled(waveOut.filterBox->Checked()); }

void PocsagEncoderWindow::ApplyPolarity() { output_.Polarity = invertBox->Checked() ? -1 : 1; }

void PocsagEncoderWindow::SampleRateChanged() {
  // No message while a rate is being typed: the send reports a text that is no number.
  const std::optional<std::int32_t> rate = StrToInt(ui::ToCp1252(waveOut.sampleRateCombo->Text()));
  if (!rate) return;
  output_.SampleRate = *rate;
  // Only a listed rate limits the cutoff field: the first digits of a rate being typed
  // ("1", "11", ...) would otherwise cut the typed cutoff down to nothing. The send limits
  // the cutoff to half the rate anyway.
  if (waveOut.sampleRateCombo->ItemIndex() < 0) return;
  const std::optional<double> cutoff = StrToFloat(ui::ToCp1252(cutoffEdit->Text()));
  if (cutoff && *cutoff > *rate / 2.0) cutoffEdit->SetText(HalfRateText(*rate));
}

void PocsagEncoderWindow::SelectDevice() {
  // A typed name that matches no device keeps the device chosen last.
  const int device = waveOut.deviceCombo->ItemIndex();
  if (device >= 0) output_.OutputDeviceIndex = device;
}

void PocsagEncoderWindow::SelectLanguage() {
  language_->LoadLanguage(ui::ToCp1252(languageCombo->Text()), languageFile_);
}

}  // namespace tonlark::pocsag_tx
