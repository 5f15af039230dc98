#include "apps/fms_tx/fms_window.h"

#include <QSettings>
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "base/convert.h"
#include "base/maker.h"
#include "base/numeric.h"
#include "encoders/playback/send.h"
#include "formats/fms_telegram.h"
#include "ui/send_checks.h"
#include "ui/wave_out_playback.h"

namespace tonlark::fms_tx {
namespace {

constexpr int kClientWidth = 641;
constexpr int kClientHeight = 280;
constexpr int kOrtDigits = 2;
constexpr int kKfzDigits = 4;
constexpr char kDefaultText[] = "synthesized from FMS Encoder";
constexpr char kDefaultCutoff[] = "4000";

// "n: text" for every entry of a table, the text converted for the screen.
template <std::size_t N>
std::vector<QString> NumberedEntries(const std::array<const char*, N>& table) {
  std::vector<QString> entries;
  for (std::size_t k = 0; k < N; ++k) {
    entries.push_back(QString::number(k) + QStringLiteral(": ") + ui::FromCp1252(table[k]));
  }
  return entries;
}

// The largest value of `digits` hex digits.
int HexLimit(int digits) { return (1 << (4 * digits)) - 1; }

// A list position as a field of `bits` bits. A list whose text has been typed over has
// position -1, which becomes all ones.
int ListField(const ui::ComboBox& list, int bits) { return list.ItemIndex() & ((1 << bits) - 1); }

}  // namespace

std::uint64_t FmsEncoderWindow::FieldPickSeed(std::uint64_t seed) {
  return seed ^ 0x6A09E667F3BCC908u;
}

FmsEncoderWindow::FmsEncoderWindow(WaveOutputService& service, std::optional<std::uint64_t> seed)
    : ui::Form(kClientWidth, kClientHeight, Border::kFixed),
      seed_(seed ? *seed : FreshSeed()),
      output_(service),
      dither_(seed_),
      picks_(FieldPickSeed(seed_)),
      tx_(output_, dither_),
      settings_(ui::ProgramSettings(QStringLiteral("fms_tx"))) {
  CreateControls();
  BindHandlers();
  FillLists();
  RestoreSettings();
  ui::CloseDeviceWhenPlayed(*this, output_);
  CenterOnScreen();
}

FmsEncoderWindow::~FmsEncoderWindow() {
  StoreSettings();
  CloseOutput();
  // The fields outlive this part of the window and may still lose the focus while it goes.
  for (ui::Edit* hex : {placeEdit, vehicleEdit}) {
    hex->OnEnter = nullptr;
    hex->OnExit = nullptr;
    hex->OnReturnKey = nullptr;
  }
}

void FmsEncoderWindow::CreateControls() {
  syncLabel = new ui::Label(this, 8, 8, QStringLiteral("Sync"));
  syncEdit = new ui::Edit(this, 8, 24, 73, 21, QStringLiteral("$1A"));
  syncEdit->SetReadOnly(true);
  tableLabel = new ui::Label(this, 96, 8, QStringLiteral("Tabelle"));
  tableCombo = new ui::ComboBox(this, 96, 24, 121);
  organisationLabel = new ui::Label(this, 8, 56, QStringLiteral("Boskennung"));
  organisationCombo = new ui::ComboBox(this, 8, 72, 121);
  stateLabel = new ui::Label(this, 144, 56, QStringLiteral("Land"));
  stateCombo = new ui::ComboBox(this, 144, 72, 121);
  placeLabel = new ui::Label(this, 280, 56, QStringLiteral("Ort"));
  placeEdit = new ui::Edit(this, 280, 72, 121, 21, QStringLiteral("$00"));
  vehicleLabel = new ui::Label(this, 8, 104, QStringLiteral("KFZ"));
  vehicleEdit = new ui::Edit(this, 8, 120, 121, 21, QStringLiteral("$0000"));
  statusLabel = new ui::Label(this, 144, 104, QStringLiteral("Status"));
  statusCombo = new ui::ComboBox(this, 144, 120, 121);
  stageLabel = new ui::Label(this, 280, 104, QStringLiteral("Baustufenkennung"));
  stageCombo = new ui::ComboBox(this, 280, 120, 121);
  directionLabel = new ui::Label(this, 8, 152, QStringLiteral("Richtung"));
  directionCombo = new ui::ComboBox(this, 8, 168, 121);
  tkiLabel = new ui::Label(this, 144, 152, QStringLiteral("TKI"));
  tkiCombo = new ui::ComboBox(this, 144, 168, 121);
  redundancyLabel = new ui::Label(this, 280, 152, QStringLiteral("Redundanz mit Schlußbit"));
  redundancyEdit = new ui::Edit(this, 280, 168, 121, 21);
  redundancyEdit->SetReadOnly(true);
  textLabel =
      new ui::Label(this, 8, 200, QStringLiteral("Text falls leer dann nur ein Block auf Sendung"));
  textEdit = new ui::Edit(this, 8, 216, 393, 21, QString::fromLatin1(kDefaultText));
  sendButton = new ui::Button(this, 8, 248, 113, 25, QStringLiteral("Senden"));
  randomFieldButton = new ui::Button(this, 128, 248, 105, 25, QStringLiteral("Zufall"));
  randomAllButton = new ui::Button(this, 240, 248, 105, 25, QStringLiteral("Zufall alle"));
  // Places in the order of ui::WaveOutPlaces.
  waveOut = ui::WaveOutGroup(this, {416, 72, 217, 201, 8,   32, 8,  48, 201, 8,   80,  8,
                                    96,  89, 120, 80,  112, 96, 97, 33, 8,   136, 129, 17},
                             QStringLiteral("Samplefrequenz"),
                             QStringLiteral("Aliasing Filter (Experte)"));
  cutoffUnitLabel = new ui::Label(waveOut.group, 96, 160, QStringLiteral("Hz"));
  cutoffEdit = new ui::Edit(waveOut.group, 8, 152, 81, 21, QString::fromLatin1(kDefaultCutoff));
}

void FmsEncoderWindow::BindHandlers() {
  tableCombo->OnChange = [this](ui::ComboBox&) { SelectStatusTable(); };
  for (ui::ComboBox* field :
       {organisationCombo, stateCombo, statusCombo, stageCombo, directionCombo, tkiCombo}) {
    field->OnChange = [this](ui::ComboBox&) { FieldChanged(); };
  }
  waveOut.deviceCombo->OnChange = [this](ui::ComboBox&) { SelectDevice(); };
  for (ui::Edit* hex : {placeEdit, vehicleEdit}) {
    hex->OnEnter = [this](ui::Edit& sender) { HexFieldEntered(sender); };
    hex->OnExit = [this](ui::Edit&) { ApplyHexField(); };
    hex->OnReturnKey = [this](ui::Edit&) { return HexFieldReturnKey(); };
  }
  sendButton->OnClick = [this](ui::Button&) { Send(); };
  randomFieldButton->OnClick = [this](ui::Button&) { PickRandomHexValue(); };
  randomAllButton->OnClick = [this](ui::Button&) { PickRandomFields(); };
  waveOut.filterBox->OnClick = [this](ui::CheckBox&) { EnableCutoff(); };
  OnClose = [this] {
    RememberSettings();
    CloseOutput();
  };
}

void FmsEncoderWindow::FillLists() {
  SetCaption(QStringLiteral("Tonlark FMS Encoder ") + QString::fromLatin1(kMakerWebAddress));
  tkiCombo->SetItems(NumberedEntries(formats::kFmsEncoderTki));
  stateCombo->SetItems(NumberedEntries(formats::kFmsStates));
  directionCombo->SetItems(NumberedEntries(formats::kFmsDirections));
  organisationCombo->SetItems(NumberedEntries(formats::kFmsOrganisations));
  stageCombo->SetItems(
      NumberedEntries(std::array<const char*, 2>{formats::kFmsDigits[0], formats::kFmsDigits[1]}));
  statusCombo->SetItems(NumberedEntries(formats::kFmsStatusTexts[0]));
  tableCombo->SetItems(NumberedEntries(formats::kFmsStatusTableNames));
  PickRandomFields();
  tableCombo->SetItemIndex(0);
  EnableCutoff();
  ui::ShowOutputDevices(waveOut, output_);
}

void FmsEncoderWindow::RestoreSettings() {
  waveOut.Restore(*settings_);
  SelectDevice();
}

void FmsEncoderWindow::StoreSettings() { waveOut.Remember(*settings_); }

void FmsEncoderWindow::RememberSettings() {
  StoreSettings();
  ui::WriteSettings(this, *settings_);
}

void FmsEncoderWindow::CloseOutput() {
  if (closed_) return;
  closed_ = true;
  output_.StopPlayback();
}

void FmsEncoderWindow::ShowHex(ui::Edit& field, int value, int digits) {
  field.SetText(QStringLiteral("$") +
                QString::fromLatin1(IntToHex(static_cast<std::uint32_t>(value), digits)));
}

int FmsEncoderWindow::HexFieldValue(const ui::Edit& field, int digits, int fallback) {
  const std::optional<std::int32_t> value = StrToInt(ui::ToCp1252(field.Text()));
  if (!value) return fallback;
  // A negative number has no hex digits to show; it counts as 0.
  return std::clamp<int>(*value, 0, HexLimit(digits));
}

void FmsEncoderWindow::UpdateTelegram() {
  encoders::TelegramFields& fields = tx_.Fields;
  if (const std::optional<std::int32_t> sync = StrToInt(ui::ToCp1252(syncEdit->Text()))) {
    fields.Sync = *sync & 0xFF;
  }
  fields.Boskennung = ListField(*organisationCombo, 4);
  fields.Land = ListField(*stateCombo, 4);
  fields.Ort = HexFieldValue(*placeEdit, kOrtDigits, fields.Ort);
  fields.KFZ = HexFieldValue(*vehicleEdit, kKfzDigits, fields.KFZ);
  fields.Status = ListField(*statusCombo, 4);
  fields.Baustufenkennung = ListField(*stageCombo, 1);
  fields.Richtung = ListField(*directionCombo, 1);
  fields.TKI = ListField(*tkiCombo, 2);
  tx_.AssembleFmsTransmission();
  redundancyEdit->SetText(
      QStringLiteral("$") +
      QString::fromLatin1(IntToHex(static_cast<std::uint32_t>(tx_.RedundancyByte), 2)));
}

void FmsEncoderWindow::SelectStatusTable() {
  const int table = tableCombo->ItemIndex();
  // A typed-over table name names no table; the status texts stay as they are.
  if (table < 0) return;
  const int status = statusCombo->ItemIndex();
  statusCombo->SetItems(NumberedEntries(formats::kFmsStatusTexts[table]));
  statusCombo->SetItemIndex(status);
}

void FmsEncoderWindow::FieldChanged() { UpdateTelegram(); }

void FmsEncoderWindow::SelectDevice() {
  // A typed name that matches no device keeps the device chosen last.
  const int device = waveOut.deviceCombo->ItemIndex();
  if (device >= 0) output_.OutputDeviceIndex = device;
}

void FmsEncoderWindow::HexFieldEntered(ui::Edit& sender) {
  ActiveHexField = &sender;
  ActiveHexDigits = &sender == vehicleEdit ? kKfzDigits : kOrtDigits;
  ActiveHexPrevious = StrToInt(ui::ToCp1252(sender.Text())).value_or(0);
}

void FmsEncoderWindow::ApplyHexField() {
  if (ActiveHexField == nullptr) return;
  const int value = HexFieldValue(*ActiveHexField, ActiveHexDigits,
                                  std::clamp(ActiveHexPrevious, 0, HexLimit(ActiveHexDigits)));
  ShowHex(*ActiveHexField, value, ActiveHexDigits);
  UpdateTelegram();
}

bool FmsEncoderWindow::HexFieldReturnKey() {
  ApplyHexField();
  return true;
}

void FmsEncoderWindow::Send() {
  if (output_.Busy()) return;
  encoders::FmsSendSettings settings;
  settings.LevelPosition = waveOut.levelBar->Position();
  const QString cutoffField = QStringLiteral("Grenzfrequenz (Hz)");
  const std::optional<double> cutoff = ui::ToReal(this, cutoffEdit->Text(), cutoffField);
  if (!cutoff) return;
  // Infinity or NaN give no filter kernel, a negative cutoff no meaning.
  if (!std::isfinite(*cutoff) || *cutoff < 0.0) {
    ui::ShowMessage(
        this, cutoffField +
                  QStringLiteral(": \"%1\" ist keine Frequenz ab 0 Hz.").arg(cutoffEdit->Text()));
    return;
  }
  settings.FilterCutoff = *cutoff;
  const std::optional<int> rate = ui::ReadSampleRate(this, waveOut);
  if (!rate) return;
  const std::string text = ui::ToCp1252(textEdit->Text());
  WarnAboutText(text);
  settings.Text = text.substr(0, formats::kFmsMaxTextLength);
  settings.SampleRate = *rate;
  settings.FilterEnabled = waveOut.filterBox->Checked();
  // The fields as the last UpdateTelegram left them; the controls are not read again.
  settings.Fields = tx_.Fields;
  const encoders::SendOutcome outcome = ui::SendFindingDevices(
      waveOut, output_, [&] { return encoders::SendFmsTelegram(tx_, settings); });
  if (outcome.Status == encoders::SendStatus::kRefused) {
    ui::ShowMessage(this, ui::RefusalMessage(outcome.Message));
  } else if (outcome.Status == encoders::SendStatus::kStarted &&
             ui::CheckPlaybackStarted(this, output_, waveOut)) {
    RememberSettings();
  }
}

void FmsEncoderWindow::WarnAboutText(const std::string& text) {
  if (text == warnedText_) return;
  warnedText_ = text;
  QString warning;
  const auto limit = static_cast<std::size_t>(formats::kFmsMaxTextLength);
  if (text.size() > limit) {
    warning = QStringLiteral("Der Text hat %1 Zeichen; gesendet werden nur die ersten %2.")
                  .arg(text.size())
                  .arg(limit);
  }
  // Seven bits per character: from code 128 on only the low seven bits go on air.
  const ui::ChangedCharacters changed = ui::FindChangedCharacters(
      text.substr(0, limit), [](std::uint8_t code) { return code; },
      [](std::uint8_t code) { return code < 0x80; });
  if (!changed.Empty()) {
    if (!warning.isEmpty()) warning += QLatin1Char(' ');
    warning += QStringLiteral("FMS kann %1 nicht senden; gesendet wird dafür %2.")
                   .arg(changed.Typed, changed.Sent);
  }
  if (!warning.isEmpty()) ui::ShowMessage(this, warning);
}

void FmsEncoderWindow::PickRandomHexValue() {
  if (ActiveHexField == nullptr) return;
  const int value = static_cast<int>(Round(picks_.Next() * HexLimit(ActiveHexDigits)));
  ShowHex(*ActiveHexField, value, ActiveHexDigits);
  UpdateTelegram();
}

void FmsEncoderWindow::PickRandomFields() {
  tkiCombo->SetItemIndex(picks_.Below(3));
  stateCombo->SetItemIndex(picks_.Below(15));
  directionCombo->SetItemIndex(static_cast<int>(Round(picks_.Next())));
  organisationCombo->SetItemIndex(picks_.Below(15));
  stageCombo->SetItemIndex(static_cast<int>(Round(picks_.Next())));
  statusCombo->SetItemIndex(picks_.Below(15));
  ShowHex(*vehicleEdit, picks_.Below(HexLimit(kKfzDigits)), kKfzDigits);
  ShowHex(*placeEdit, picks_.Below(HexLimit(kOrtDigits)), kOrtDigits);
  UpdateTelegram();
}

void FmsEncoderWindow::EnableCutoff() { cutoffEdit->SetEnabled(waveOut.filterBox->Checked()); }

}  // namespace tonlark::fms_tx
