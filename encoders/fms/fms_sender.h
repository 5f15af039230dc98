#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/random.h"
#include "encoders/playback/output_level.h"
#include "encoders/playback/send.h"
#include "encoders/playback/waveoutput.h"
#include "formats/fms_telegram.h"

// FMS transmission assembly and its synthesis as 1200 bit/s FSK, plain (phase-continuous
// sines) or band-limited (steady tones plus precomputed filtered-edge corrections).
namespace tonlark::encoders {

struct TelegramFields : formats::FmsStatusFields {
  int Sync = formats::kFmsSyncWord;
};

// Preamble, sync, status block, 26 text blocks and the end mark.
inline constexpr int kFmsMaxBitCount =
    formats::kFmsPreambleBits + 8 + formats::kFmsBlockBits * 27 + 1;

class FmsTx {
 public:
  static constexpr int K = 4;       // oversampling of the correction tables
  static constexpr int M = 64 * K;  // kernel length
  static constexpr int C = M / 2;   // kernel centre
  static constexpr int kSineTableLength = 10000;
  static constexpr int kAccLength = 64;
  // Harmonics beyond the oversampled grid's Nyquist add nothing but cost; the kernel stops
  // there whatever cutoff is asked for.
  static constexpr int kMaxHarmonics = M / 2;

  FmsTx(WaveOutput& output, UniformSource& random);

  TelegramFields Fields;     // the telegram's fields
  std::string TelegramText;  // cp1252, at most 100 characters are sent
  double OutputLevel = OutputLevelForPosition(kDefaultLevelPosition);
  double FilterCutoff = 4000.0;
  bool FilterEnabled = false;

  std::array<int, kFmsMaxBitCount> FmsBitArray{};  // 1, 0, and -1 as the end mark
  int FmsBitCount = 0;
  int FmsBitPos = 0;
  int RedundancyByte = 0;

  void AssembleFmsTransmission();
  // Each sizes and fills the output's SampleBuffer and plays it. While the output is not idle
  // its device may still read SampleBuffer, so then they do nothing.
  void SynthesizeFms();
  void SynthesizePlain();
  void SynthesizeFiltered();

  // Band-limit tables of the last filtered synthesis, kept for inspection.
  std::array<double, M> FmsKernel{};
  double KernelSum = 0.0;
  std::array<double, M + 1> SwitchTable{};
  std::array<double, M + 1> OnsetTable{};
  std::vector<double> Sine1800Table;
  std::vector<double> Sine1200Table;
  // Output accumulator of the band-limited path: entry 0 is the next sample out, entries up
  // to 63 hold the corrections and tones still to come.
  double* CorrectionAcc() { return accStore_.data() + accStart_; }

  // Builds the kernel and the four tables for the wave output's sample rate.
  void BuildFilterTables();

  WaveOutput& Output() const { return output_; }

 private:
  using Signal = std::array<double, 2 * M>;
  using Filtered = std::array<double, M>;

  void Append(int bit) { FmsBitArray[FmsBitCount++] = bit; }
  void AppendBlock(const std::uint8_t* bits);
  void Filter(const Signal& w, Filtered& out) const;
  // The filter's gain at a steady tone: `filtered` is `raw` run through the kernel.
  static double SteadyToneGain(const Filtered& filtered, const Signal& raw);
  std::int16_t FilteredSample(double acc);

  // Moves the accumulator on by one sample and clears its new last entry.
  void ShiftCorrectionAcc();

  WaveOutput& output_;
  UniformSource& random_;
  // The accumulator slides along a longer store, so that a shift is an index step and the 63
  // live entries are copied back only once every few hundred samples.
  std::array<double, 16 * kAccLength> accStore_{};
  int accStart_ = 0;
};

// What one press of "Senden" asks for.
struct FmsSendSettings {
  int SampleRate = kDefaultSampleRate;
  int LevelPosition = kDefaultLevelPosition;  // OutputLevel = OutputLevelForPosition(it)
  bool FilterEnabled = false;                 // "Aliasing Filter (Experte)"
  double FilterCutoff = 4000.0;               // Hz, read whether or not the filter is on
  TelegramFields Fields;
  std::string Text;  // Windows-1252, at most 100 characters; empty sends the status alone
};

// Why these settings cannot be sent; nullopt when they can.
std::optional<std::string> SendRefusal(const FmsSendSettings& settings);

// The send: refused with kBusy while the encoder's output is not idle, before anything is
// touched; refused with a reason for fields, text, cutoff or output settings out of range;
// otherwise sets the output's sample rate and the encoder's inputs, assembles, synthesises
// and starts playback.
SendOutcome SendFmsTelegram(FmsTx& tx, const FmsSendSettings& settings);

}  // namespace tonlark::encoders
