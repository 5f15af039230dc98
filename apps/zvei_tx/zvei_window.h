#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/random.h"
#include "encoders/playback/wave_output_service.h"
#include "encoders/playback/waveoutput.h"
#include "encoders/zvei/zvei_sender.h"
#include "ui/toolkit.h"
#include "ui/wave_out_group.h"

namespace tonlark::zvei_tx {

using encoders::kSequenceLength;
using encoders::WaveOutput;
using encoders::WaveOutputService;
using encoders::ZveiTx;

// The five-tone encoder's window: five symbol pickers with their sequence display, the
// random picks, the tone set, and the wave-output options beside "Senden". One sequence
// plays at a time; the device is closed once it has been heard.
class ZveiEncoderWindow : public ui::Form {
 public:
  // `seed` seeds the one uniform source behind the dither and the random picks; none
  // gives a fresh one per run.
  ZveiEncoderWindow(WaveOutputService& service, std::optional<std::uint64_t> seed = {});
  ~ZveiEncoderWindow() override;

  ui::Edit* sequenceDisplay = nullptr;
  // In the order of their Tag, one per symbol of the sequence.
  std::array<ui::UpDown*, kSequenceLength> symbolPickers{};
  ui::Button* randomDigitsButton = nullptr;   // "Zufall Ziffern"
  ui::Button* randomSymbolsButton = nullptr;  // "Zufall alles"
  ui::Label* toneSetLabel = nullptr;
  ui::ComboBox* toneSetCombo = nullptr;
  ui::Button* sendButton = nullptr;  // "Senden"
  // Its filter box ("Tiefpass Filter (Experte)") gives the tones raised-cosine edges.
  ui::WaveOutGroup waveOut;

  // Handlers, as bound to the controls.
  void StepSymbol(ui::UpDown& sender);
  void PickRandom(ui::Button& sender);
  void SelectToneSet();
  void Send();
  void SelectDevice();

  WaveOutput& Output() { return output_; }
  const ZveiTx& Encoder() const { return tx_; }

 private:
  void FillLists();
  void CloseOutput();
  // The output settings a user expects to find again at the next start.
  void RestoreSettings();
  // Store puts the settings into the file's object, which writes them when it goes;
  // Remember also writes them at once and says when that fails.
  void StoreSettings();
  void RememberSettings();
  void UpdateSequenceText();

  WaveOutput output_;
  UniformSource random_;
  ZveiTx tx_;
  std::unique_ptr<QSettings> settings_;
};

}  // namespace tonlark::zvei_tx
