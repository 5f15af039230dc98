#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "encoders/playback/wave_output_service.h"
#include "encoders/playback/waveoutput.h"
#include "encoders/pocsag/language_table.h"
#include "encoders/pocsag/pocsag_sender.h"
#include "ui/toolkit.h"

// The POCSAG encoder's window: up to five call rows (address, function, mode, text), the
// preamble length, the language table, the wave-output options and four send buttons that
// fix the bit rate. A send builds the whole transmission and streams it on the chosen device.
namespace tonlark::pocsag_tx {

// One call row: the controls it is made of. Row 1 is the designed row with its column
// headings; the rows added at run time have no headings (null label pointers).
class tpocdatavisu {
 public:
  ui::Edit* MessageEdit = nullptr;
  ui::ComboBox* ModeBox = nullptr;      // "alpha", "numerisch", "beep"
  ui::ComboBox* FunctionBox = nullptr;  // "0" .. "3"
  ui::Edit* AddressEdit = nullptr;
  ui::Label* AddressLabel = nullptr;
  ui::Label* FunctionLabel = nullptr;
  ui::Label* ModeLabel = nullptr;
  ui::Label* MessageLabel = nullptr;
};

class TForm1 : public ui::Form {
 public:
  static constexpr int kClientWidth = 671;
  static constexpr int kClientHeight = 212;  // with one call row
  static constexpr int kRowPitch = 40;       // the window grows by this per added row

  // `languageFile` is the language table file (empty: none, only "Standard" is offered);
  // `ditherSeed` seeds the synthesis' dither (none: a fresh seed).
  TForm1(encoders::WaveOutputService& service, std::filesystem::path languageFile,
         std::optional<std::uint64_t> ditherSeed = {});
  ~TForm1() override;

  // Call row 1 and its headings.
  ui::Label* Label1 = nullptr;        // "Adresse"
  ui::Label* Label2 = nullptr;        // "Funktion"
  ui::Label* Label3 = nullptr;        // "Modus"
  ui::Label* Label4 = nullptr;        // "Nachricht"
  ui::Edit* Edit2 = nullptr;          // address
  ui::ComboBox* ComboBox2 = nullptr;  // function
  ui::ComboBox* ComboBox1 = nullptr;  // mode
  ui::Edit* Edit1 = nullptr;          // message

  // Below the rows; moved down with them.
  ui::Label* Label5 = nullptr;  // "Präambellänge"
  ui::Edit* Edit4 = nullptr;
  ui::Label* Label6 = nullptr;  // "Auswahl Bits / s"
  ui::Edit* Edit3 = nullptr;
  ui::Label* Label11 = nullptr;  // "Sprachtabelle"
  ui::ComboBox* ComboBox5 = nullptr;
  ui::Button* Button2 = nullptr;  // Tag 1: 512 bit/s
  ui::Button* Button1 = nullptr;  // Tag 2: 1200 bit/s
  ui::Button* Button3 = nullptr;  // Tag 3: 2400 bit/s
  ui::Button* Button6 = nullptr;  // Tag 4: the rate typed in Edit3
  ui::Button* Button4 = nullptr;  // "+ Meldung"
  ui::Button* Button5 = nullptr;  // "- Meldung"

  // "Waveout Optionen", right of the rows.
  ui::GroupBox* GroupBox2 = nullptr;
  ui::Label* Label10 = nullptr;  // "Ausgabegerät"
  ui::ComboBox* ComboBox4 = nullptr;
  ui::Label* Label7 = nullptr;  // "Samplefrequenz"
  ui::ComboBox* ComboBox3 = nullptr;
  ui::Label* Label8 = nullptr;  // "Digitaler Pegel"
  ui::TrackBar* TrackBar1 = nullptr;
  ui::CheckBox* CheckBox1 = nullptr;  // "Aliasing Filter (Experte)"
  ui::Edit* Edit5 = nullptr;          // cutoff in Hz
  ui::Label* Label9 = nullptr;        // "Hz"
  ui::CheckBox* CheckBox2 = nullptr;  // "Invertiere Phase (Experte)"
  ui::CheckBox* CheckBox3 = nullptr;  // "Basisband (Experte)"

  ui::Timer* Timer1 = nullptr;  // 100 ms: closes the device once everything has played

  // The call rows in use, row 1 first.
  std::vector<tpocdatavisu> MessageRows;
  int RowCount = 1;

  // Handlers, as bound to the controls.
  void Button1Click(ui::Button& sender);
  void Button4Click();
  void Button5Click();
  void CheckBox1Click();
  void CheckBox2Click();
  void ComboBox3Change();
  void ComboBox4Change();
  void ComboBox5Change();
  void Timer1Timer();

  encoders::WaveOutput& Output() { return output_; }
  const encoders::PocsagSender& Sender() const { return *sender_; }
  const encoders::LanguageTable& Language() const { return *language_; }

 private:
  void CreateControls();
  void CreateWaveOutOptions();
  void BindHandlers();
  void FormCreate();
  void FormClose();
  // Puts the controls below the rows under the last row.
  void PlaceBelowRows();
  // The calls of the rows, or nullopt when a row's address is no number (the conversion
  // message has been shown then).
  std::optional<std::vector<encoders::PocsagCall>> ReadCalls();

  std::filesystem::path languageFile_;
  std::unique_ptr<encoders::LanguageTable> language_;
  // Declared before the output, so that the output (which stops playback when it goes)
  // never outlives the generator it calls.
  std::unique_ptr<encoders::PocsagSender> sender_;
  encoders::WaveOutput output_;
  // The controls below the rows with their places for a single row.
  struct BelowRows {
    QWidget* Control;
    int Top;
  };
  std::vector<BelowRows> belowRows_;
};

}  // namespace tonlark::pocsag_tx
