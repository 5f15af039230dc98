#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/random.h"
#include "encoders/fms/fms_sender.h"
#include "encoders/playback/wave_output_service.h"
#include "encoders/playback/waveoutput.h"
#include "ui/toolkit.h"
#include "ui/wave_out_group.h"

namespace tonlark::fms_tx {

using encoders::FmsTx;
using encoders::WaveOutput;
using encoders::WaveOutputService;

// The FMS encoder's window: the telegram's fields as lists and hex fields, an optional text,
// the output settings in "Waveout Optionen", and "Senden", which plays one transmission.
// The window keeps the fields in the encoder's TelegramFields and shows the status block's
// redundancy whenever a field changes.
class FmsEncoderWindow : public ui::Form {
 public:
  // `seed` (none: a fresh one) seeds the dither of every send exactly as
  // `tonlark-cli encode fms --seed` does, so the first send of a window made with seed S holds
  // the samples the command line writes for the same fields and S. The random field values
  // ("Zufall", "Zufall alle") come from a second source seeded from S by FieldPickSeed.
  explicit FmsEncoderWindow(WaveOutputService& service, std::optional<std::uint64_t> seed = {});
  ~FmsEncoderWindow() override;

  // Seed of the field-value source for a window made with `seed`: a different stream, so the
  // field values are not the dither's first numbers.
  static std::uint64_t FieldPickSeed(std::uint64_t seed);

  // Telegram fields.
  ui::Label* syncLabel = nullptr;   // "Sync"
  ui::Edit* syncEdit = nullptr;     // sync word, read-only
  ui::Label* tableLabel = nullptr;  // "Tabelle"
  ui::ComboBox* tableCombo = nullptr;
  ui::Label* organisationLabel = nullptr;  // "Boskennung"
  ui::ComboBox* organisationCombo = nullptr;
  ui::Label* stateLabel = nullptr;  // "Land"
  ui::ComboBox* stateCombo = nullptr;
  ui::Label* placeLabel = nullptr;  // "Ort"
  ui::Edit* placeEdit = nullptr;
  ui::Label* vehicleLabel = nullptr;  // "KFZ"
  ui::Edit* vehicleEdit = nullptr;
  ui::Label* statusLabel = nullptr;  // "Status"
  ui::ComboBox* statusCombo = nullptr;
  ui::Label* stageLabel = nullptr;  // "Baustufenkennung"
  ui::ComboBox* stageCombo = nullptr;
  ui::Label* directionLabel = nullptr;  // "Richtung"
  ui::ComboBox* directionCombo = nullptr;
  ui::Label* tkiLabel = nullptr;  // "TKI"
  ui::ComboBox* tkiCombo = nullptr;
  ui::Label* redundancyLabel = nullptr;     // "Redundanz mit Schlußbit"
  ui::Edit* redundancyEdit = nullptr;       // read-only
  ui::Label* textLabel = nullptr;           // the text's caption
  ui::Edit* textEdit = nullptr;             // the text sent after the status block
  ui::Button* sendButton = nullptr;         // "Senden"
  ui::Button* randomFieldButton = nullptr;  // "Zufall"
  ui::Button* randomAllButton = nullptr;    // "Zufall alle"

  // "Waveout Optionen".
  // Its filter box is "Aliasing Filter (Experte)", which enables the cutoff field.
  ui::WaveOutGroup waveOut;
  ui::Label* cutoffUnitLabel = nullptr;  // "Hz"
  ui::Edit* cutoffEdit = nullptr;        // cutoff

  // The hex field ("Ort" or "KFZ") that last received the focus, none before either had it;
  // its digit count; and its value when it received the focus.
  ui::Edit* ActiveHexField = nullptr;
  int ActiveHexDigits = 0;
  int ActiveHexPrevious = 0;

  // Reads the fields into TelegramFields, assembles and shows the redundancy.
  void UpdateTelegram();

  // Handlers, as bound to the controls.
  void SelectStatusTable();                // "Tabelle"
  void FieldChanged();                     // the six field lists
  void SelectDevice();                     // "Ausgabegerät"
  void HexFieldEntered(ui::Edit& sender);  // both hex fields
  void ApplyHexField();                    // both hex fields, also on Enter
  bool HexFieldReturnKey();                // swallows Enter after applying the value
  void Send();                             // "Senden"
  void PickRandomHexValue();               // "Zufall"
  void PickRandomFields();                 // "Zufall alle"
  void EnableCutoff();
  void CloseOutput();

  FmsTx& Encoder() { return tx_; }
  WaveOutput& Output() { return output_; }
  UniformSource& FieldPicks() { return picks_; }
  // The seed the window was made with (the fresh one when none was given).
  std::uint64_t Seed() const { return seed_; }

 private:
  void CreateControls();
  void BindHandlers();
  void FillLists();
  // The output settings a user expects to find again at the next start.
  void RestoreSettings();
  // Store puts the settings into the file's object, which writes them when it goes;
  // Remember also writes them at once and says when that fails.
  void StoreSettings();
  void RememberSettings();
  // Says once per text what of it does not go on air as typed: the part beyond the longest
  // text, and characters FMS cannot send.
  void WarnAboutText(const std::string& text);
  // Writes `value` as "$" and at least `digits` upper-case hex digits into `field`.
  static void ShowHex(ui::Edit& field, int value, int digits);
  // The hex text of `field` as a value of `digits` hex digits; `fallback` when it is no number.
  static int HexFieldValue(const ui::Edit& field, int digits, int fallback);

  const std::uint64_t seed_;
  WaveOutput output_;
  UniformSource dither_;
  UniformSource picks_;
  FmsTx tx_;
  std::unique_ptr<QSettings> settings_;
  std::string warnedText_;
  bool closed_ = false;
};

}  // namespace tonlark::fms_tx
