#pragma once

#include <cstdint>
#include <optional>

#include "base/random.h"
#include "encoders/playback/wave_output_service.h"
#include "encoders/playback/waveoutput.h"
#include "encoders/fms/fms_sender.h"
#include "ui/toolkit.h"

namespace tonlark::fms_tx {

using encoders::FmsTx;
using encoders::WaveOutput;
using encoders::WaveOutputService;

// The FMS encoder's window: the telegram's fields as lists and hex fields, an optional text,
// the output settings in "Waveout Optionen", and "Senden", which plays one transmission.
// The window keeps the fields in the encoder's TelegramFields and shows the status block's
// redundancy whenever a field changes.
class TForm1 : public ui::Form {
 public:
  // `seed` (none: a fresh one) seeds the dither of every send exactly as
  // `tonlark-cli encode fms --seed` does, so the first send of a window made with seed S holds
  // the samples the command line writes for the same fields and S. The random field values
  // ("Zufall", "Zufall alle") come from a second source seeded from S by FieldPickSeed.
  explicit TForm1(WaveOutputService& service, std::optional<std::uint64_t> seed = {});
  ~TForm1() override;

  // Seed of the field-value source for a window made with `seed`: a different stream, so the
  // field values are not the dither's first numbers.
  static std::uint64_t FieldPickSeed(std::uint64_t seed);

  // Telegram fields.
  ui::Label* Label1 = nullptr;  // "Sync"
  ui::Edit* Edit1 = nullptr;    // sync word, read-only
  ui::Label* Label2 = nullptr;  // "Tabelle"
  ui::ComboBox* ComboBox1 = nullptr;
  ui::Label* Label3 = nullptr;  // "Boskennung"
  ui::ComboBox* ComboBox2 = nullptr;
  ui::Label* Label4 = nullptr;  // "Land"
  ui::ComboBox* ComboBox3 = nullptr;
  ui::Label* Label5 = nullptr;  // "Ort"
  ui::Edit* Edit2 = nullptr;
  ui::Label* Label6 = nullptr;  // "KFZ"
  ui::Edit* Edit3 = nullptr;
  ui::Label* Label7 = nullptr;  // "Status"
  ui::ComboBox* ComboBox4 = nullptr;
  ui::Label* Label8 = nullptr;  // "Baustufenkennung"
  ui::ComboBox* ComboBox5 = nullptr;
  ui::Label* Label9 = nullptr;  // "Richtung"
  ui::ComboBox* ComboBox6 = nullptr;
  ui::Label* Label10 = nullptr;  // "TKI"
  ui::ComboBox* ComboBox7 = nullptr;
  ui::Label* Label11 = nullptr;   // "Redundanz mit Schlußbit"
  ui::Edit* Edit4 = nullptr;      // read-only
  ui::Label* Label12 = nullptr;   // the text's caption
  ui::Edit* Edit5 = nullptr;      // the text sent after the status block
  ui::Button* Button1 = nullptr;  // "Senden"
  ui::Button* Button2 = nullptr;  // "Zufall"
  ui::Button* Button3 = nullptr;  // "Zufall alle"

  // "Waveout Optionen".
  ui::GroupBox* GroupBox1 = nullptr;
  ui::Label* Label13 = nullptr;  // "Ausgabegerät"
  ui::ComboBox* ComboBox8 = nullptr;
  ui::Label* Label14 = nullptr;  // "Samplefrequenz"
  ui::ComboBox* ComboBox9 = nullptr;
  ui::Label* Label15 = nullptr;  // "Digitaler Pegel"
  ui::TrackBar* TrackBar1 = nullptr;
  ui::CheckBox* CheckBox1 = nullptr;  // "Aliasing Filter (Experte)"
  ui::Label* Label16 = nullptr;       // "Hz"
  ui::Edit* Edit6 = nullptr;          // cutoff

  ui::Timer* Timer1 = nullptr;  // 100 ms: closes the device once the buffer has played

  // The hex field ("Ort" or "KFZ") that last received the focus, none before either had it;
  // its digit count; and its value when it received the focus.
  ui::Edit* ActiveHexField = nullptr;
  int ActiveHexDigits = 0;
  int ActiveHexPrevious = 0;

  // Reads the fields into TelegramFields, assembles and shows the redundancy.
  void UpdateTelegram();

  // Handlers, as bound to the controls.
  void ComboBox1Change();             // "Tabelle"
  void ComboBox2Change();             // the six field lists
  void ComboBox8Change();             // "Ausgabegerät"
  void Edit2Enter(ui::Edit& sender);  // both hex fields
  void Edit2Exit();                   // both hex fields, also on Enter
  bool Edit2ReturnKey();              // swallows Enter after applying the value
  void Button1Click();                // "Senden"
  void Button2Click();                // "Zufall"
  void Button3Click();                // "Zufall alle"
  void CheckBox1Click();
  void Timer1Timer();
  void FormClose();

  FmsTx& Encoder() { return tx_; }
  WaveOutput& Output() { return output_; }
  UniformSource& FieldPicks() { return picks_; }
  // The seed the window was made with (the fresh one when none was given).
  std::uint64_t Seed() const { return seed_; }

 private:
  void CreateControls();
  void BindHandlers();
  void FormCreate();
  // Writes `value` as "$" and at least `digits` upper-case hex digits into `field`.
  static void ShowHex(ui::Edit& field, int value, int digits);
  // The hex text of `field` as a value of `digits` hex digits; `fallback` when it is no number.
  static int HexFieldValue(const ui::Edit& field, int digits, int fallback);

  const std::uint64_t seed_;
  WaveOutput output_;
  UniformSource dither_;
  UniformSource picks_;
  FmsTx tx_;
  bool closed_ = false;
};

}  // namespace tonlark::fms_tx
