#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encoders/playback/wave_output_service.h"
#include "encoders/playback/waveoutput.h"
#include "encoders/pocsag/language_table.h"
#include "encoders/pocsag/pocsag_sender.h"
#include "ui/toolkit.h"
#include "ui/wave_out_group.h"

// The POCSAG encoder's window: up to five call rows (address, function, mode, text), the
// preamble length, the language table, the wave-output options and four send buttons that
// fix the bit rate. A send builds the whole transmission and streams it on the chosen device.
namespace tonlark::pocsag_tx {

// One call row: the controls it is made of. Row 1 is the designed row with its column
// headings; the rows added at run time have no headings (null label pointers).
class CallRow {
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

class PocsagEncoderWindow : public ui::Form {
 public:
  static constexpr int kClientWidth = 671;
  static constexpr int kClientHeight = 212;  // with one call row
  static constexpr int kRowPitch = 40;       // the window grows by this per added row

  // `languageFile` is the language table file (empty: none, only "Standard" is offered);
  // `ditherSeed` seeds the synthesis' dither (none: a fresh seed).
  PocsagEncoderWindow(encoders::WaveOutputService& service, std::filesystem::path languageFile,
                      std::optional<std::uint64_t> ditherSeed = {});
  ~PocsagEncoderWindow() override;

  // Call row 1 and its headings.
  ui::Label* addressLabel = nullptr;      // "Adresse"
  ui::Label* functionLabel = nullptr;     // "Funktion"
  ui::Label* modeLabel = nullptr;         // "Modus"
  ui::Label* messageLabel = nullptr;      // "Nachricht"
  ui::Edit* addressEdit = nullptr;        // address
  ui::ComboBox* functionCombo = nullptr;  // function
  ui::ComboBox* modeCombo = nullptr;      // mode
  ui::Edit* messageEdit = nullptr;        // message

  // Below the rows and moved down with them: the fields "Präambellänge", "Auswahl Bits / s"
  // and "Sprachtabelle" with their captions, and the buttons.
  ui::Edit* preambleEdit = nullptr;
  ui::Edit* typedRateEdit = nullptr;
  ui::ComboBox* languageCombo = nullptr;
  ui::Label* preambleLabel = nullptr;
  ui::Label* typedRateLabel = nullptr;
  ui::Label* languageLabel = nullptr;
  ui::Button* send512Button = nullptr;        // Tag 1: 512 bit/s
  ui::Button* send1200Button = nullptr;       // Tag 2: 1200 bit/s
  ui::Button* send2400Button = nullptr;       // Tag 3: 2400 bit/s
  ui::Button* sendTypedRateButton = nullptr;  // Tag 4: the rate typed in typedRateEdit
  ui::Button* addRowButton = nullptr;         // "+ Meldung"
  ui::Button* removeRowButton = nullptr;      // "- Meldung"

  // "Waveout Optionen", right of the rows.
  // Its filter box is "Aliasing Filter (Experte)", which enables the cutoff field.
  ui::WaveOutGroup waveOut;
  ui::Edit* cutoffEdit = nullptr;        // cutoff in Hz
  ui::Label* cutoffUnitLabel = nullptr;  // "Hz"
  ui::CheckBox* invertBox = nullptr;     // "Invertiere Phase (Experte)"
  ui::CheckBox* basebandBox = nullptr;   // "Basisband (Experte)"

  // The call rows in use, row 1 first.
  std::vector<CallRow> MessageRows;
  int RowCount = 1;

  // Handlers, as bound to the controls.
  void Send(ui::Button& sender);
  void AddRow();
  void RemoveRow();
  void EnableCutoff();
  void ApplyPolarity();
  void SampleRateChanged();
  void SelectDevice();
  void SelectLanguage();

  encoders::WaveOutput& Output() { return output_; }
  const encoders::PocsagSender& Sender() const { return *sender_; }
  const encoders::LanguageTable& Language() const { return *language_; }

 private:
  void CreateControls();
  void CreateWaveOutGroup();
  void BindHandlers();
  void FillLists();
  void CloseOutput();
  // The language table and output settings a user expects to find again at the next start.
  void RestoreSettings();
  // Store puts the settings into the file's object, which writes them when it goes;
  // Remember also writes them at once and says when that fails.
  void StoreSettings();
  void RememberSettings();
  // Says once when the language file is there but cannot be read.
  void ReportUnreadableLanguageFile();
  // Alpha texts with characters the chosen table changes on air: says so once for the same
  // characters and table, and offers a table of the file that sends them as typed.
  void CheckTextCharacters(const std::vector<encoders::PocsagCall>& calls);
  // The same for numeric texts, whose signs no table changes.
  void CheckNumericCharacters(const std::vector<encoders::PocsagCall>& calls);
  // Says why the transmission cannot be built, naming the row when one call alone is too
  // long; true when it can.
  bool CheckTransmissionFits(int preambleLength, const std::vector<encoders::PocsagCall>& calls,
                             const std::vector<int>& rows);
  // Puts the controls below the rows under the last row.
  void PlaceBelowRows();
  // The calls of the rows and, in `rows`, the row number (from 1) of each; nullopt when a
  // row's address is no number or outside its range (the message has been shown then).
  std::optional<std::vector<encoders::PocsagCall>> ReadCalls(std::vector<int>& rows);

  std::unique_ptr<QSettings> settings_;
  std::string warnedCharacters_;
  std::string warnedDigits_;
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
