#include "apps/fms_tx/fms_window.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/convert.h"
#include "base/maker.h"
#include "base/numeric.h"
#include "encoders/playback/send.h"
#include "formats/fms_telegram.h"

namespace tonlark::fms_tx {
namespace {

constexpr int kClientWidth = 641;
constexpr int kClientHeight = 280;
constexpr int kTimerIntervalMs = 100;
constexpr int kOrtDigits = 2;
constexpr int kKfzDigits = 4;
constexpr char kSampleRates[] = "11025,22050,44100,48000";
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

std::uint64_t TForm1::FieldPickSeed(std::uint64_t seed) { return seed ^ 0x6A09E667F3BCC908u; }

TForm1::TForm1(WaveOutputService& service, std::optional<std::uint64_t> seed)
    : ui::Form(kClientWidth, kClientHeight, Border::kFixed),
      seed_(seed ? *seed : FreshSeed()),
      output_(service),
      dither_(seed_),
      picks_(FieldPickSeed(seed_)),
      tx_(output_, dither_) {
  CreateControls();
  BindHandlers();
  FormCreate();
  Timer1 = new ui::Timer(this, kTimerIntervalMs, [this] { Timer1Timer(); });
  CenterOnScreen();
}

TForm1::~TForm1() {
  FormClose();
  // The fields outlive this part of the window and may still lose the focus while it goes.
  for (ui::Edit* hex : {Edit2, Edit3}) {
    hex->OnEnter = nullptr;
    hex->OnExit = nullptr;
    hex->OnReturnKey = nullptr;
  }
}

void TForm1::CreateControls() {
  Label1 = new ui::Label(this, 8, 8, QStringLiteral("Sync"));
  Edit1 = new ui::Edit(this, 8, 24, 73, 21, QStringLiteral("$1A"));
  Edit1->SetReadOnly(true);
  Label2 = new ui::Label(this, 96, 8, QStringLiteral("Tabelle"));
  ComboBox1 = new ui::ComboBox(this, 96, 24, 121);
  Label3 = new ui::Label(this, 8, 56, QStringLiteral("Boskennung"));
  ComboBox2 = new ui::ComboBox(this, 8, 72, 121);
  Label4 = new ui::Label(this, 144, 56, QStringLiteral("Land"));
  ComboBox3 = new ui::ComboBox(this, 144, 72, 121);
  Label5 = new ui::Label(this, 280, 56, QStringLiteral("Ort"));
  Edit2 = new ui::Edit(this, 280, 72, 121, 21, QStringLiteral("$00"));
  Label6 = new ui::Label(this, 8, 104, QStringLiteral("KFZ"));
  Edit3 = new ui::Edit(this, 8, 120, 121, 21, QStringLiteral("$0000"));
  Label7 = new ui::Label(this, 144, 104, QStringLiteral("Status"));
  ComboBox4 = new ui::ComboBox(this, 144, 120, 121);
  Label8 = new ui::Label(this, 280, 104, QStringLiteral("Baustufenkennung"));
  ComboBox5 = new ui::ComboBox(this, 280, 120, 121);
  Label9 = new ui::Label(this, 8, 152, QStringLiteral("Richtung"));
  ComboBox6 = new ui::ComboBox(this, 8, 168, 121);
  Label10 = new ui::Label(this, 144, 152, QStringLiteral("TKI"));
  ComboBox7 = new ui::ComboBox(this, 144, 168, 121);
  Label11 = new ui::Label(this, 280, 152, QStringLiteral("Redundanz mit Schlußbit"));
  Edit4 = new ui::Edit(this, 280, 168, 121, 21);
  Edit4->SetReadOnly(true);
  Label12 =
      new ui::Label(this, 8, 200, QStringLiteral("Text falls leer dann nur ein Block auf Sendung"));
  Edit5 = new ui::Edit(this, 8, 216, 393, 21, QString::fromLatin1(kDefaultText));
  Button1 = new ui::Button(this, 8, 248, 113, 25, QStringLiteral("Senden"));
  Button2 = new ui::Button(this, 128, 248, 105, 25, QStringLiteral("Zufall"));
  Button3 = new ui::Button(this, 240, 248, 105, 25, QStringLiteral("Zufall alle"));

  GroupBox1 = new ui::GroupBox(this, 416, 72, 217, 201, QStringLiteral("Waveout Optionen"));
  Label13 = new ui::Label(GroupBox1, 8, 32, QStringLiteral("Ausgabegerät"));
  ComboBox8 = new ui::ComboBox(GroupBox1, 8, 48, 201);
  Label14 = new ui::Label(GroupBox1, 8, 80, QStringLiteral("Samplefrequenz"));
  ComboBox9 = new ui::ComboBox(GroupBox1, 8, 96, 89);
  Label15 = new ui::Label(GroupBox1, 120, 80, QStringLiteral("Digitaler Pegel"));
  TrackBar1 = new ui::TrackBar(GroupBox1, 112, 96, 97, 33, encoders::kMinLevelPosition,
                               encoders::kMaxLevelPosition, encoders::kDefaultLevelPosition);
  CheckBox1 =
      new ui::CheckBox(GroupBox1, 8, 136, 129, 17, QStringLiteral("Aliasing Filter (Experte)"));
  Label16 = new ui::Label(GroupBox1, 96, 160, QStringLiteral("Hz"));
  Edit6 = new ui::Edit(GroupBox1, 8, 152, 81, 21, QString::fromLatin1(kDefaultCutoff));
}

void TForm1::BindHandlers() {
  ComboBox1->OnChange = [this](ui::ComboBox&) { ComboBox1Change(); };
  for (ui::ComboBox* field : {ComboBox2, ComboBox3, ComboBox4, ComboBox5, ComboBox6, ComboBox7}) {
    field->OnChange = [this](ui::ComboBox&) { ComboBox2Change(); };
  }
  ComboBox8->OnChange = [this](ui::ComboBox&) { ComboBox8Change(); };
  for (ui::Edit* hex : {Edit2, Edit3}) {
    hex->OnEnter = [this](ui::Edit& sender) { Edit2Enter(sender); };
    hex->OnExit = [this](ui::Edit&) { Edit2Exit(); };
    hex->OnReturnKey = [this](ui::Edit&) { return Edit2ReturnKey(); };
  }
  Button1->OnClick = [this](ui::Button&) { Button1Click(); };
  Button2->OnClick = [this](ui::Button&) { Button2Click(); };
  Button3->OnClick = [this](ui::Button&) { Button3Click(); };
  CheckBox1->OnClick = [this](ui::CheckBox&) { CheckBox1Click(); };
  OnClose = [this] { FormClose(); };
}

void TForm1::FormCreate() {
  SetCaption(QStringLiteral("Tonlark FMS Encoder ") + QString::fromLatin1(kMakerWebAddress));
  ComboBox7->SetItems(NumberedEntries(formats::kFmsEncoderTki));
  ComboBox3->SetItems(NumberedEntries(formats::kFmsStates));
  ComboBox6->SetItems(NumberedEntries(formats::kFmsDirections));
  ComboBox2->SetItems(NumberedEntries(formats::kFmsOrganisations));
  ComboBox5->SetItems(
      NumberedEntries(std::array<const char*, 2>{formats::kFmsDigits[0], formats::kFmsDigits[1]}));
  ComboBox4->SetItems(NumberedEntries(formats::kFmsStatusTexts[0]));
  ComboBox1->SetItems(NumberedEntries(formats::kFmsStatusTableNames));
  Button3Click();
  ComboBox9->SetItemsCommaText(QString::fromLatin1(kSampleRates));
  ComboBox9->SetItemIndex(0);
  ComboBox1->SetItemIndex(0);
  CheckBox1Click();
  output_.ListOutputDevices();
  std::vector<QString> devices;
  for (int k = 0; k < output_.OutputDeviceCount; ++k) {
    devices.push_back(ui::FromCp1252(output_.OutputDeviceNames[k]));
  }
  ComboBox8->SetItems(devices);
  ComboBox8->SetItemIndex(0);
}

void TForm1::FormClose() {
  if (closed_) return;
  closed_ = true;
  if (Timer1 != nullptr) Timer1->stop();
  output_.StopPlayback();
}

void TForm1::ShowHex(ui::Edit& field, int value, int digits) {
  field.SetText(QStringLiteral("$") +
                QString::fromLatin1(IntToHex(static_cast<std::uint32_t>(value), digits)));
}

int TForm1::HexFieldValue(const ui::Edit& field, int digits, int fallback) {
  const std::optional<std::int32_t> value = StrToInt(ui::ToCp1252(field.Text()));
  if (!value) return fallback;
  // A negative number has no hex digits to show; it counts as 0.
  return std::clamp<int>(*value, 0, HexLimit(digits));
}

void TForm1::UpdateTelegram() {
  encoders::TelegramFields& fields = tx_.Fields;
  if (const std::optional<std::int32_t> sync = StrToInt(ui::ToCp1252(Edit1->Text()))) {
    fields.Sync = *sync & 0xFF;
  }
  fields.Boskennung = ListField(*ComboBox2, 4);
  fields.Land = ListField(*ComboBox3, 4);
  fields.Ort = HexFieldValue(*Edit2, kOrtDigits, fields.Ort);
  fields.KFZ = HexFieldValue(*Edit3, kKfzDigits, fields.KFZ);
  fields.Status = ListField(*ComboBox4, 4);
  fields.Baustufenkennung = ListField(*ComboBox5, 1);
  fields.Richtung = ListField(*ComboBox6, 1);
  fields.TKI = ListField(*ComboBox7, 2);
  tx_.AssembleFmsTransmission();
  Edit4->SetText(QStringLiteral("$") +
                 QString::fromLatin1(IntToHex(static_cast<std::uint32_t>(tx_.RedundancyByte), 2)));
}

void TForm1::ComboBox1Change() {
  const int table = ComboBox1->ItemIndex();
  // A typed-over table name names no table; the status texts stay as they are.
  if (table < 0) return;
  const int status = ComboBox4->ItemIndex();
  ComboBox4->SetItems(NumberedEntries(formats::kFmsStatusTexts[table]));
  ComboBox4->SetItemIndex(status);
}

void TForm1::ComboBox2Change() { UpdateTelegram(); }

void TForm1::ComboBox8Change() { output_.OutputDeviceIndex = ComboBox8->ItemIndex(); }

void TForm1::Edit2Enter(ui::Edit& sender) {
  ActiveHexField = &sender;
  ActiveHexDigits = &sender == Edit3 ? kKfzDigits : kOrtDigits;
  ActiveHexPrevious = StrToInt(ui::ToCp1252(sender.Text())).value_or(0);
}

void TForm1::Edit2Exit() {
  if (ActiveHexField == nullptr) return;
  const int value = HexFieldValue(*ActiveHexField, ActiveHexDigits,
                                  std::clamp(ActiveHexPrevious, 0, HexLimit(ActiveHexDigits)));
  ShowHex(*ActiveHexField, value, ActiveHexDigits);
  UpdateTelegram();
}

bool TForm1::Edit2ReturnKey() {
  Edit2Exit();
  return true;
}

void TForm1::Button1Click() {
  if (encoders::IsBusy(output_)) return;
  encoders::FmsSendSettings settings;
  settings.LevelPosition = TrackBar1->Position();
  const std::optional<double> cutoff = ui::ToReal(this, Edit6->Text());
  if (!cutoff) return;
  settings.FilterCutoff = *cutoff;
  settings.Text = ui::ToCp1252(Edit5->Text()).substr(0, formats::kFmsMaxTextLength);
  const std::optional<int> rate = ui::ToInteger(this, ComboBox9->Text());
  if (!rate) return;
  settings.SampleRate = *rate;
  settings.FilterEnabled = CheckBox1->Checked();
  // The fields as the last UpdateTelegram left them; the controls are not read again.
  settings.Fields = tx_.Fields;
  const encoders::SendOutcome outcome = encoders::SendFmsTelegram(tx_, settings);
  if (outcome.Status == encoders::SendStatus::kRefused) {
    ui::ShowMessage(this, QString::fromStdString(outcome.Message));
  }
}

void TForm1::Button2Click() {
  if (ActiveHexField == nullptr) return;
  const int value = static_cast<int>(Round(picks_.Next() * HexLimit(ActiveHexDigits)));
  ShowHex(*ActiveHexField, value, ActiveHexDigits);
  UpdateTelegram();
}

void TForm1::Button3Click() {
  ComboBox7->SetItemIndex(picks_.Below(3));
  ComboBox3->SetItemIndex(picks_.Below(15));
  ComboBox6->SetItemIndex(static_cast<int>(Round(picks_.Next())));
  ComboBox2->SetItemIndex(picks_.Below(15));
  ComboBox5->SetItemIndex(static_cast<int>(Round(picks_.Next())));
  ComboBox4->SetItemIndex(picks_.Below(15));
  ShowHex(*Edit3, picks_.Below(HexLimit(kKfzDigits)), kKfzDigits);
  ShowHex(*Edit2, picks_.Below(HexLimit(kOrtDigits)), kOrtDigits);
  UpdateTelegram();
}

void TForm1::CheckBox1Click() { Edit6->SetEnabled(CheckBox1->Checked()); }

void TForm1::Timer1Timer() {
  if (output_.PlaybackState.load() > WaveOutput::kPlaying) output_.StopPlayback();
}

}  // namespace tonlark::fms_tx
