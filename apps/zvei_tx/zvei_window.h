#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/random.h"
#include "encoders/playback/wave_output_service.h"
#include "encoders/playback/waveoutput.h"
#include "encoders/zvei/zvei_sender.h"
#include "ui/toolkit.h"

namespace tonlark::zvei_tx {

using encoders::kSequenceLength;
using encoders::WaveOutput;
using encoders::WaveOutputService;
using encoders::ZveiTx;

// The five-tone encoder's window: five symbol pickers with their sequence display, the
// random picks, the tone set, and the wave-output options beside "Senden". One sequence
// plays at a time; the timer closes the device once it has been played.
class TForm1 : public ui::Form {
 public:
  // `seed` seeds the one uniform source behind the dither and the random picks; none
  // gives a fresh one per run.
  TForm1(WaveOutputService& service, std::optional<std::uint64_t> seed = {});
  ~TForm1() override;

  ui::Edit* Edit1 = nullptr;  // the sequence display
  ui::UpDown* UpDown1 = nullptr;
  ui::UpDown* UpDown2 = nullptr;
  ui::UpDown* UpDown3 = nullptr;
  ui::UpDown* UpDown4 = nullptr;
  ui::UpDown* UpDown5 = nullptr;
  ui::Button* Button3 = nullptr;  // "Zufall Ziffern"
  ui::Button* Button2 = nullptr;  // "Zufall alles"
  ui::Label* Label1 = nullptr;
  ui::ComboBox* ComboBox1 = nullptr;  // tone set
  ui::Button* Button1 = nullptr;      // "Senden"
  ui::GroupBox* GroupBox1 = nullptr;
  ui::Label* Label2 = nullptr;
  ui::ComboBox* ComboBox2 = nullptr;  // output device
  ui::Label* Label12 = nullptr;
  ui::ComboBox* ComboBox6 = nullptr;  // sample rate
  ui::Label* Label3 = nullptr;
  ui::TrackBar* TrackBar1 = nullptr;  // level
  ui::CheckBox* CheckBox1 = nullptr;  // raised-cosine tone edges
  ui::Timer* Timer1 = nullptr;

  // Handlers, as bound to the controls.
  void UpDown1Click(ui::UpDown& sender);
  void Button2Click(ui::Button& sender);
  void ComboBox1Change();
  void Button1Click();
  void ComboBox2Change();
  void Timer1Timer();

  // The five pickers in the order of their Tag.
  std::array<ui::UpDown*, kSequenceLength> Pickers() const {
    return {UpDown1, UpDown2, UpDown3, UpDown4, UpDown5};
  }
  WaveOutput& Output() { return output_; }
  const ZveiTx& Encoder() const { return tx_; }

 private:
  void FormCreate();
  void FormClose();
  void UpdateSequenceText();

  WaveOutput output_;
  UniformSource random_;
  ZveiTx tx_;
};

}  // namespace tonlark::zvei_tx
