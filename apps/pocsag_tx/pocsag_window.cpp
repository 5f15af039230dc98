#include "apps/pocsag_tx/pocsag_window.h"

#include <QSettings>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "base/convert.h"
#include "base/locale.h"
#include "base/maker.h"
#include "base/random.h"
#include "encoders/playback/send.h"
#include "formats/pocsag_codeword.h"
#include "ui/send_checks.h"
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
const QString kLanguageKey = QStringLiteral("language/table");
const QString kCutoffField = QStringLiteral("Grenzfrequenz (Hz)");

// Why a file cannot be read, as the user reads it.
QString ReadFailureText(const std::error_code& error) {
  switch (error.value()) {
    case EACCES:
    case EPERM:
      return QStringLiteral("keine Leseberechtigung");
    case EISDIR:
      return QStringLiteral("ist ein Ordner");
    case EIO:
      return QStringLiteral("Lesefehler");
    default:
      return QString::fromStdString(error.message());
  }
}

// A rate as the user types numbers: "5512,5" or "5512.5", "2400".
QString RateText(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return QString::fromLatin1(buffer).replace(QLatin1Char('.'),
                                             QLatin1Char(UserLocale().DecimalSeparator));
}

// "„Deutsch“"
QString QuotedName(const QString& name) { return QStringLiteral("„") + name + QStringLiteral("“"); }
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
  settings_ = ui::ProgramSettings(QStringLiteral("pocsag_tx"));
  CreateControls();
  BindHandlers();
  FillLists();
  RestoreSettings();
  ui::CloseDeviceWhenPlayed(*this, output_);
  CenterOnScreen();
}

PocsagEncoderWindow::~PocsagEncoderWindow() {
  StoreSettings();
  CloseOutput();
}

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
  OnClose = [this] {
    RememberSettings();
    CloseOutput();
  };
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

  // A file that is not there offers "Standard" alone, as none does; one that is there and
  // cannot be read is said once.
  if (!languageFile_.empty() && !language_->ReadLanguageNames(languageFile_) &&
      language_->ReadError != std::errc::no_such_file_or_directory) {
    ReportUnreadableLanguageFile();
  }
  std::vector<QString> languages = {QString::fromLatin1(encoders::kStandardLanguage)};
  for (int i = 0; i < language_->LanguageCount; ++i) {
    languages.push_back(ui::FromCp1252(language_->LanguageNames[i]));
  }
  languageCombo->SetItems(languages);
  languageCombo->SetItemIndex(0);
  language_->LoadLanguage(encoders::kStandardLanguage, languageFile_);
}

void PocsagEncoderWindow::ReportUnreadableLanguageFile() {
  ui::ShowMessage(
      this, QStringLiteral("Die Sprachtabellen-Datei „%1“ lässt sich nicht lesen "
                           "(%2); angeboten wird nur „%3“.")
                .arg(ui::FromCp1252(languageFile_.string()), ReadFailureText(language_->ReadError),
                     QString::fromLatin1(encoders::kStandardLanguage)));
}

void PocsagEncoderWindow::RestoreSettings() {
  waveOut.Restore(*settings_);
  SelectDevice();
  SampleRateChanged();
  const int language = languageCombo->findText(settings_->value(kLanguageKey).toString());
  if (language >= 0) {
    languageCombo->SetItemIndex(language);
    SelectLanguage();
  }
}

void PocsagEncoderWindow::StoreSettings() {
  waveOut.Remember(*settings_);
  if (languageCombo->ItemIndex() >= 0) settings_->setValue(kLanguageKey, languageCombo->Text());
}

void PocsagEncoderWindow::RememberSettings() {
  StoreSettings();
  ui::WriteSettings(this, *settings_);
}

void PocsagEncoderWindow::CloseOutput() { output_.StopPlayback(); }

void PocsagEncoderWindow::Send(ui::Button& sender) {
  if (output_.Busy()) return;
  // Read at every send, so that a typed text that is no rate is reported before anything
  // plays instead of sending at the last rate that was one.
  const std::optional<int> sampleRate = ui::ReadSampleRate(this, waveOut);
  if (!sampleRate) return;
  encoders::PocsagSendSettings settings;
  settings.SampleRate = *sampleRate;

  QString rateField;  // the typed rate names its field; the buttons say their rate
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
      rateField = typedRateLabel->text();
      const std::optional<double> typed = ui::ToReal(this, typedRateEdit->Text(), rateField);
      if (!typed) return;
      settings.BitRate = *typed;
      rateField += QStringLiteral(": ");
      break;
    }
    default:
      return;
  }
  if (encoders::BitRateRefusal(settings.BitRate, settings.SampleRate)) {
    ui::ShowMessage(this, rateField + QStringLiteral("%1 Bit/s gehen bei der Samplefrequenz %2 Hz "
                                                     "nicht: die Bitrate muss mindestens 1 Bit/s "
                                                     "und kleiner als %3 Bit/s sein.")
                                          .arg(RateText(settings.BitRate))
                                          .arg(settings.SampleRate)
                                          .arg(RateText(settings.SampleRate / 2.0)));
    return;
  }
  // Limited to half the sample rate by the send; the field keeps what was typed.
  const std::optional<double> cutoff = ui::ToReal(this, cutoffEdit->Text(), kCutoffField);
  if (!cutoff) return;
  if (!std::isfinite(*cutoff) || *cutoff < 0.0) {
    ui::ShowMessage(
        this, kCutoffField +
                  QStringLiteral(": \"%1\" ist keine Frequenz ab 0 Hz.").arg(cutoffEdit->Text()));
    return;
  }
  settings.CutoffFrequency = *cutoff;
  settings.AliasingFilter = waveOut.filterBox->Checked();
  settings.LevelPosition = waveOut.levelBar->Position();
  const std::optional<int> preamble =
      ui::ToInteger(this, preambleEdit->Text(), preambleLabel->text());
  if (!preamble) return;
  settings.PreambleLength = *preamble;
  std::vector<int> rows;
  std::optional<std::vector<encoders::PocsagCall>> calls = ReadCalls(rows);
  if (!calls) return;
  if (!CheckTransmissionFits(settings.PreambleLength, *calls, rows)) return;
  CheckNumericCharacters(*calls);
  CheckTextCharacters(*calls);
  settings.Calls = std::move(*calls);

  const encoders::SendOutcome outcome = ui::SendFindingDevices(
      waveOut, output_, [&] { return encoders::SendTransmission(*sender_, output_, settings); });
  if (outcome.Status == encoders::SendStatus::kRefused) {
    ui::ShowMessage(this, ui::RefusalMessage(outcome.Message));
  } else if (outcome.Status == encoders::SendStatus::kStarted &&
             ui::CheckPlaybackStarted(this, output_, waveOut)) {
    RememberSettings();
  }
}

bool PocsagEncoderWindow::CheckTransmissionFits(int preambleLength,
                                                const std::vector<encoders::PocsagCall>& calls,
                                                const std::vector<int>& rows) {
  auto trial = std::make_unique<encoders::PocsagSender>(*language_, 1);
  for (std::size_t k = 0; k < calls.size(); ++k) {
    if (trial->BuildTransmission(0, std::span(&calls[k], 1)) ==
        encoders::TxResult::kMessageTooLong) {
      ui::ShowMessage(this, QStringLiteral("Die Nachricht der Meldung %1 ist zu lang: höchstens "
                                           "%2 Codewörter (285 Zeichen alphanumerisch oder 499 "
                                           "Ziffern).")
                                .arg(rows[k])
                                .arg(encoders::kTxMaxMessageWords));
      return false;
    }
  }
  if (trial->BuildTransmission(preambleLength, calls) == encoders::TxResult::kBitStreamFull) {
    ui::ShowMessage(this, QStringLiteral("Die Sendung ist zu lang: Präambel und Meldungen "
                                         "zusammen ergäben mehr als %1 Bits.")
                              .arg(encoders::kTxMaxBits));
    return false;
  }
  return true;
}

void PocsagEncoderWindow::CheckNumericCharacters(const std::vector<encoders::PocsagCall>& calls) {
  std::string digits;
  for (const encoders::PocsagCall& call : calls) {
    if (call.Mode == encoders::PocsagCallMode::kNumeric) digits += call.Text;
  }
  // Four bits per character: the pager shows one of sixteen signs for whatever was typed.
  const auto shown = [](std::uint8_t code) {
    return static_cast<std::uint8_t>(
        formats::kPocsagDigits[encoders::PocsagSender::NumericCode(static_cast<char>(code))]);
  };
  const ui::ChangedCharacters changed = ui::FindChangedCharacters(
      digits, shown, [&shown](std::uint8_t code) { return shown(code) == code; });
  if (changed.Empty() || changed.Bytes == warnedDigits_) return;
  warnedDigits_ = changed.Bytes;
  ui::ShowMessage(this, QStringLiteral("Numerische Meldungen senden nur Ziffern, Leerzeichen, "
                                       "„U“, „-“, „[“ und „]“: %1 kommen als %2 an.")
                            .arg(changed.Typed, changed.Sent));
}

void PocsagEncoderWindow::CheckTextCharacters(const std::vector<encoders::PocsagCall>& calls) {
  std::string texts;
  for (const encoders::PocsagCall& call : calls) {
    if (call.Mode == encoders::PocsagCallMode::kAlpha) texts += call.Text;
  }
  // Seven bits per character: a byte from 128 up that the table does not translate loses
  // its top bit on air.
  const auto sendsAsTyped = [](const encoders::LanguageTable& table) {
    return [&table](std::uint8_t code) { return code < 0x80 || table.CharTable[code] != code; };
  };
  const ui::ChangedCharacters changed = ui::FindChangedCharacters(
      texts, [this](std::uint8_t code) { return language_->CharTable[code]; },
      sendsAsTyped(*language_));
  if (changed.Empty()) return;
  const QString chosen = languageCombo->Text();
  const std::string warned = ui::ToCp1252(chosen) + '\n' + changed.Bytes;
  if (warned == warnedCharacters_) return;
  warnedCharacters_ = warned;

  const QString problem =
      QStringLiteral("Die Sprachtabelle %1 kann %2 nicht senden; gesendet würde dafür %3.")
          .arg(QuotedName(chosen), changed.Typed, changed.Sent);
  for (int i = 0; i < language_->LanguageCount; ++i) {
    encoders::LanguageTable candidate;
    candidate.LoadLanguage(language_->LanguageNames[i], languageFile_);
    const auto sends = sendsAsTyped(candidate);
    bool all = true;
    for (const char c : changed.Bytes) all = all && sends(static_cast<std::uint8_t>(c));
    if (!all) continue;
    const QString name = ui::FromCp1252(language_->LanguageNames[i]);
    if (ui::AskYesNo(this, problem + QStringLiteral(" Die Sprachtabelle %1 sendet sie. Mit %1 "
                                                    "senden?")
                                         .arg(QuotedName(name)))) {
      languageCombo->SetItemIndex(languageCombo->findText(name));
      SelectLanguage();
    }
    return;
  }
  ui::ShowMessage(this, problem + QStringLiteral(" Keine Sprachtabelle sendet sie."));
}

std::optional<std::vector<encoders::PocsagCall>> PocsagEncoderWindow::ReadCalls(
    std::vector<int>& rows) {
  std::vector<encoders::PocsagCall> calls;
  rows.clear();
  for (std::size_t k = 0; k < MessageRows.size(); ++k) {
    const CallRow& row = MessageRows[k];
    const int mode = row.ModeBox->ItemIndex();
    if (mode < 0) continue;  // a typed mode that is none of the three sends nothing
    const std::optional<int> address = ui::ReadWholeNumber(
        this, row.AddressEdit->Text(), QStringLiteral("Adresse der Meldung %1").arg(k + 1), 0,
        formats::kPocsagMaxAddress);
    if (!address) return std::nullopt;
    rows.push_back(static_cast<int>(k + 1));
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
