#include "apps/zvei_tx/zvei_window.h"

#include <QSettings>
#include <string>
#include <vector>

#include "base/maker.h"
#include "encoders/playback/output_level.h"
#include "encoders/playback/send.h"
#include "formats/five_tone.h"
#include "ui/send_checks.h"
#include "ui/wave_out_playback.h"

namespace tonlark::zvei_tx {

using encoders::SendOutcome;
using encoders::SendStatus;
using encoders::ZveiSendSettings;

namespace {

constexpr int kClientWidth = 518;
constexpr int kClientHeight = 149;

// Rows of the left half; the wave-output options sit in the group box on the right.
constexpr int kDisplayTop = 8;
constexpr int kRandomTop = 40;
constexpr int kTableLabelTop = 72;
constexpr int kTableTop = 88;
constexpr int kSendTop = 116;
constexpr int kPickerLeft = 175;
constexpr int kPickerSpacing = 22;

}  // namespace

ZveiEncoderWindow::ZveiEncoderWindow(WaveOutputService& service, std::optional<std::uint64_t> seed)
    : ui::Form(kClientWidth, kClientHeight, Border::kFixed),
      output_(service),
      random_(seed ? *seed : FreshSeed()),
      tx_(output_, random_),
      settings_(ui::ProgramSettings(QStringLiteral("zvei_tx"))) {
  sequenceDisplay = new ui::Edit(this, 8, kDisplayTop, 161, 21);
  sequenceDisplay->SetReadOnly(true);
  sequenceDisplay->setFont(ui::FixedPitchFont(10.0));
  for (int tag = 0; tag < kSequenceLength; ++tag) {
    auto* picker =
        new ui::UpDown(this, kPickerLeft + tag * kPickerSpacing, kDisplayTop, 17, 21, tag);
    picker->Min = 0;
    picker->Max = formats::kToneTableSize - 1;
    picker->SetPosition(0);
    picker->Wrap = true;
    picker->OnClick = [this](ui::UpDown& sender) { StepSymbol(sender); };
    symbolPickers[tag] = picker;
  }
  randomDigitsButton =
      new ui::Button(this, 8, kRandomTop, 133, 25, QStringLiteral("Zufall Ziffern"));
  randomSymbolsButton =
      new ui::Button(this, 147, kRandomTop, 133, 25, QStringLiteral("Zufall alles"));
  toneSetLabel = new ui::Label(this, 8, kTableLabelTop, QStringLiteral("ZVEI Tabelle"));
  toneSetCombo = new ui::ComboBox(this, 8, kTableTop, 133);
  std::vector<QString> tables;
  for (const formats::ToneTable& table : formats::kToneTables) {
    tables.push_back(ui::FromCp1252(table.ComboText));
  }
  toneSetCombo->SetItems(tables);
  sendButton = new ui::Button(this, 8, kSendTop, 133, 25, QStringLiteral("Senden"));
  // Places in the order of ui::WaveOutPlaces.
  waveOut =
      ui::WaveOutGroup(this, {288, 8,  222, 133, 8,   21, 8,   35, 206, 8,   60,  8,
                              74,  89, 112, 60,  104, 74, 110, 30, 8,   107, 150, 17},
                       QStringLiteral("Samplefreq"), QStringLiteral("Tiefpass Filter (Experte)"));

  randomDigitsButton->OnClick = [this](ui::Button& sender) { PickRandom(sender); };
  randomSymbolsButton->OnClick = [this](ui::Button& sender) { PickRandom(sender); };
  toneSetCombo->OnChange = [this](ui::ComboBox&) { SelectToneSet(); };
  sendButton->OnClick = [this](ui::Button&) { Send(); };
  waveOut.deviceCombo->OnChange = [this](ui::ComboBox&) { SelectDevice(); };
  OnClose = [this] {
    RememberSettings();
    CloseOutput();
  };

  FillLists();
  RestoreSettings();
  ui::CloseDeviceWhenPlayed(*this, output_);
  CenterOnScreen();
}

ZveiEncoderWindow::~ZveiEncoderWindow() {
  StoreSettings();
  CloseOutput();
}

void ZveiEncoderWindow::RestoreSettings() {
  waveOut.Restore(*settings_);
  SelectDevice();
}

void ZveiEncoderWindow::StoreSettings() { waveOut.Remember(*settings_); }

void ZveiEncoderWindow::RememberSettings() {
  StoreSettings();
  ui::WriteSettings(this, *settings_);
}

void ZveiEncoderWindow::FillLists() {
  SetCaption(QStringLiteral("Tonlark ZVEI Encoder ") + kMakerWebAddress);
  UpdateSequenceText();
  // From code, so the pickers keep their full range until the user picks a set.
  toneSetCombo->SetItemIndex(0);
  ui::ShowOutputDevices(waveOut, output_);
}

void ZveiEncoderWindow::CloseOutput() { output_.StopPlayback(); }

void ZveiEncoderWindow::UpdateSequenceText() {
  sequenceDisplay->SetText(ui::FromCp1252(tx_.UpdateSequenceText()));
}

void ZveiEncoderWindow::StepSymbol(ui::UpDown& sender) {
  tx_.SequenceDigits[sender.Tag] = sender.Position();
  UpdateSequenceText();
}

void ZveiEncoderWindow::PickRandom(ui::Button& sender) {
  if (&sender == randomDigitsButton) {
    tx_.PickRandomDigits();
  } else {
    tx_.PickRandomSymbols();
  }
  for (ui::UpDown* picker : symbolPickers) picker->SetPosition(tx_.SequenceDigits[picker->Tag]);
  UpdateSequenceText();
}

void ZveiEncoderWindow::SelectToneSet() {
  // A typed name that matches no set keeps the current one.
  const int table = toneSetCombo->ItemIndex();
  if (table < 0) return;
  tx_.SelectedTable = table;
  const int last = encoders::ZveiTxTables().SymbolsPerTable[table] - 1;
  for (ui::UpDown* picker : symbolPickers) {
    picker->Max = last;
    // A pick beyond the smaller set moves to its last symbol, so that picker, display and
    // the tone sent agree.
    picker->SetPosition(picker->Position());
    tx_.SequenceDigits[picker->Tag] = picker->Position();
  }
  UpdateSequenceText();
}

void ZveiEncoderWindow::Send() {
  if (output_.Busy()) return;
  const std::optional<int> rate = ui::ReadSampleRate(this, waveOut);
  if (!rate) return;
  ZveiSendSettings settings;
  settings.SampleRate = *rate;
  settings.LevelPosition = waveOut.levelBar->Position();
  settings.Ramped = waveOut.filterBox->Checked();
  settings.Table = tx_.SelectedTable;
  settings.Digits = tx_.SequenceDigits;
  const SendOutcome outcome = ui::SendFindingDevices(
      waveOut, output_, [&] { return encoders::SendZveiSequence(tx_, settings); });
  if (outcome.Status == SendStatus::kRefused) {
    ui::ShowMessage(this, ui::RefusalMessage(outcome.Message));
  } else if (outcome.Status == SendStatus::kStarted &&
             ui::CheckPlaybackStarted(this, output_, waveOut)) {
    RememberSettings();
  }
}

void ZveiEncoderWindow::SelectDevice() {
  // A typed name that matches no device keeps the current one.
  const int device = waveOut.deviceCombo->ItemIndex();
  if (device >= 0) output_.OutputDeviceIndex = device;
}

}  // namespace tonlark::zvei_tx
