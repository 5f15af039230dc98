#include "encoders/fms/fms_sender.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "base/numeric.h"

namespace tonlark::encoders {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

void PutCharacter(std::uint8_t* bits, int at, unsigned char code) {
  // Seven bits LSB first, then the even parity bit receivers check: codes from 128 up lose
  // their top bit.
  int ones = 0;
  for (int k = 0; k < 7; ++k) {
    bits[at + k] = static_cast<std::uint8_t>((code >> k) & 1);
    ones += bits[at + k];
  }
  bits[at + 7] = static_cast<std::uint8_t>(ones & 1);
}

}  // namespace

FmsTx::FmsTx(WaveOutput& output, UniformSource& random)
    : Sine1800Table(kSineTableLength),
      Sine1200Table(kSineTableLength),
      output_(output),
      random_(random) {}

void FmsTx::AppendBlock(const std::uint8_t* bits) {
  for (int k = 0; k < formats::kFmsBlockBits; ++k) Append(bits[k]);
}

void FmsTx::AssembleFmsTransmission() {
  FmsBitCount = 0;
  for (int k = 0; k < formats::kFmsPreambleBits; ++k) Append(1);
  for (int k = 7; k >= 0; --k) Append((Fields.Sync >> k) & 1);

  formats::FmsBlockBitArray block{};
  formats::LayOutStatusData(Fields, block.data());
  RedundancyByte = formats::RedundancyByteOf(formats::FmsRedundancy(block.data()));
  formats::LayOutRedundancy(block.data());
  AppendBlock(block.data());

  const int n = std::min<int>(static_cast<int>(TelegramText.size()), formats::kFmsMaxTextLength);
  auto code = [&](int index) {
    return index < n ? static_cast<unsigned char>(TelegramText[index])
                     : static_cast<unsigned char>(formats::kFmsFillerCode);
  };
  if (n >= 1) {
    // As real equipment sends a text: the first block counts the text blocks (bits 1..6,
    // LSB first), and the last one repeats the status as the end mark 0xB.
    const int blocks = formats::FmsTextBlockCount(n);
    formats::FmsStatusFields tail = Fields;
    const auto finish = [&](int index) {
      tail.Status = index == blocks - 1 ? formats::kFmsTextEndStatus : Fields.Status;
      formats::LayOutStatusTail(tail, block.data());
      formats::LayOutRedundancy(block.data());
      AppendBlock(block.data());
    };
    block.fill(0);
    for (int k = 0; k < 6; ++k) block[1 + k] = static_cast<std::uint8_t>((blocks >> k) & 1);
    block[7] = 1;
    for (int slot = 0; slot < 3; ++slot) PutCharacter(block.data(), 8 + 8 * slot, code(slot));
    finish(0);
    for (int index = 1, first = 3; first < n; ++index, first += 4) {
      block.fill(0);
      for (int slot = 0; slot < 4; ++slot) PutCharacter(block.data(), 8 * slot, code(first + slot));
      finish(index);
    }
  }
  Append(-1);
  FmsBitPos = 1;
}

void FmsTx::SynthesizeFms() {
  if (output_.Busy()) return;
  if (FilterEnabled) {
    SynthesizeFiltered();
  } else {
    SynthesizePlain();
  }
}

void FmsTx::SynthesizePlain() {
  if (output_.Busy()) return;
  const double fs = output_.SampleRate;
  const int n = static_cast<int>(Round(fs / 1200.0 * FmsBitCount + 1.0)) + 1000;
  std::vector<std::int16_t>& buffer = output_.SampleBuffer;
  buffer.assign(static_cast<std::size_t>(std::max(n, 0)), 0);

  double d = 0.0;  // bit phase
  double c = 1.0;  // cycles per bit: 1 for 1200 Hz, 1.5 for 1800 Hz
  double s = 1.0;
  int p = 1;
  int i = 0;
  while (FmsBitPos < FmsBitCount && i < n) {
    double x = s * OutputLevel * std::sin(kTwoPi * d * c) + random_.Next() - 0.5;
    x = std::clamp(x, -32768.0, 32767.0);
    buffer[i] = static_cast<std::int16_t>(RoundEven(x));
    const double next = Frac(d + 1200.0 / fs);
    if (next < d) {
      const int b = FmsBitArray[FmsBitPos];
      c = b == 0 ? 1.5 : 1.0;
      // An 1800 Hz bit ends half way through a cycle; flipping the sign keeps the wave
      // continuous.
      if (p == 0) s = -s;
      p = b;
      ++FmsBitPos;
    }
    d = next;
    ++i;
  }
  output_.PlaySampleBuffer(n);
}

void FmsTx::Filter(const Signal& w, Filtered& out) const {
  for (int n = 0; n < M; ++n) {
    double sum = 0.0;
    for (int j = 0; j < M; ++j) sum += w[M + n - j] * FmsKernel[j];
    out[n] = sum;
  }
}

double FmsTx::SteadyToneGain(const Filtered& filtered, const Signal& raw) {
  // The kernel is symmetric, so each filtered sample is the raw tone at the kernel centre
  // times the gain. One sample gives it only while the raw value there is well away from
  // zero; at rates where that point falls on a zero crossing the quotient is rounding noise.
  // Fitted over all M samples, which never all lie near zero, it is exact at every rate.
  double product = 0.0;
  double power = 0.0;
  for (int n = 0; n < M; ++n) {
    const double centre = raw[M + n - C];
    product += filtered[n] * centre;
    power += centre * centre;
  }
  return product / power;
}

void FmsTx::BuildFilterTables() {
  const double fs = output_.SampleRate;
  // Clamped as a double first: any cutoff, however large, gives a valid harmonic count.
  const double wanted = Trunc(64.0 * FilterCutoff / fs) + 1.0;
  const int harmonics =
      std::isnan(wanted) ? 0 : static_cast<int>(std::clamp(wanted, 0.0, double{kMaxHarmonics}));
  KernelSum = 0.0;
  for (int n = 0; n < M; ++n) {
    double sum = 0.5;
    for (int k = 1; k < harmonics; ++k) sum += std::cos(kTwoPi * k * (n - C) / M);
    FmsKernel[n] = sum * (1.0 - std::cos(kTwoPi * n / M));
    KernelSum += FmsKernel[n];
  }

  auto tone = [&](double frequency, int i) { return std::sin(kTwoPi * frequency * i / (K * fs)); };
  Signal sw{}, steady1800{}, steady1200{}, onset{};
  for (int i = 0; i < 2 * M; ++i) {
    steady1800[i] = tone(1800.0, i - M);
    steady1200[i] = tone(1200.0, i - M);
    sw[i] = i < M ? steady1800[i] : steady1200[i];
    onset[i] = i < M ? 0.0 : steady1200[i];
  }
  Filtered fSwitch{}, f1800{}, f1200{}, fOnset{};
  Filter(sw, fSwitch);
  Filter(steady1800, f1800);
  Filter(steady1200, f1200);
  Filter(onset, fOnset);

  const double r1800 = SteadyToneGain(f1800, steady1800);
  const double r1200 = SteadyToneGain(f1200, steady1200);

  for (int n = 0; n < M; ++n) {
    SwitchTable[n] = fSwitch[n] - (n < C ? f1800[n] : f1200[n]);
    OnsetTable[n] = fOnset[n] - (n < C ? 0.0 : f1200[n]);
  }
  SwitchTable[M] = 0.0;
  OnsetTable[M] = 0.0;
  for (int i = 0; i < kSineTableLength; ++i) {
    Sine1800Table[i] = r1800 * std::sin(3.0 * std::numbers::pi * i / 9999.0);
    Sine1200Table[i] = r1200 * std::sin(2.0 * std::numbers::pi * i / 9999.0);
  }
}

void FmsTx::ShiftCorrectionAcc() {
  ++accStart_;
  if (accStart_ + kAccLength > static_cast<int>(accStore_.size())) {
    std::copy(accStore_.begin() + accStart_, accStore_.end(), accStore_.begin());
    accStart_ = 0;
  }
  CorrectionAcc()[kAccLength - 1] = 0.0;
}

std::int16_t FmsTx::FilteredSample(double acc) {
  double x = random_.Next() + acc * OutputLevel / KernelSum - 0.5;
  x = std::clamp(x, -32768.0, 32767.0);
  return static_cast<std::int16_t>(RoundEven(x));
}

void FmsTx::SynthesizeFiltered() {
  if (output_.Busy()) return;
  const double fs = output_.SampleRate;
  const int n = static_cast<int>(Trunc(fs * FmsBitCount / 1200.0)) + 1065;
  std::vector<std::int16_t>& buffer = output_.SampleBuffer;
  buffer.assign(static_cast<std::size_t>(std::max(n, 0)), 0);
  BuildFilterTables();

  accStart_ = 0;
  std::fill(accStore_.begin(), accStore_.begin() + kAccLength, 0.0);
  double e = 1.0;  // bit phase; 1 makes the first sample start a bit
  int c = 1;
  double s = 1.0;
  int p = -1;  // nothing sent yet
  int j = 0;
  while (FmsBitPos < FmsBitCount && j < n) {
    double* acc = CorrectionAcc();
    const double previous = e;
    e = Frac(e + 1200.0 / fs);
    if (e < previous) {
      c = FmsBitArray[FmsBitPos];
      if (p == 0) s = -s;
      if (c != p) {
        // How far before this sample the boundary lies, in quarter samples.
        const int l = static_cast<int>(Trunc(K * e * fs / 1200.0));
        if (p == 0 && c == 1) {
          for (int k = 0; k < kAccLength; ++k) acc[k] += s * SwitchTable[k * K + l];
        } else if (p == 1 && c == 0) {
          // The 1200-to-1800 change is the 1800-to-1200 one played backwards.
          for (int k = 0; k < kAccLength; ++k) {
            acc[k] -= s * SwitchTable[64 * K - k * K - l];
          }
        } else if (p == -1) {
          for (int k = 0; k < kAccLength; ++k) acc[k] += s * OnsetTable[k * K + l];
        } else if (c == -1) {
          for (int k = 0; k < kAccLength; ++k) {
            acc[k] -= s * OnsetTable[64 * K - k * K - l];
          }
        }
      }
      p = c;
      ++FmsBitPos;
    }
    const int index = static_cast<int>(Trunc(e * kSineTableLength));
    double toneValue = 0.0;
    if (c == 0) toneValue = s * Sine1800Table[index];
    if (c == 1) toneValue = s * Sine1200Table[index];
    // The steady tone enters 32 samples ahead of the output: the kernel's delay.
    acc[32] += toneValue;
    buffer[j++] = FilteredSample(acc[0]);
    ShiftCorrectionAcc();
  }
  const double* acc = CorrectionAcc();
  for (int k = 0; k < kAccLength && j < n; ++k) buffer[j++] = FilteredSample(acc[k]);
  output_.PlaySampleBuffer(n);
}

std::optional<std::string> SendRefusal(const FmsSendSettings& settings) {
  if (auto refusal = OutputSettingsRefusal(settings.SampleRate, settings.LevelPosition)) {
    return refusal;
  }
  const TelegramFields& f = settings.Fields;
  struct FieldRange {
    const char* name;
    int value;
    int highest;
  };
  const FieldRange ranges[] = {
      {"sync word", f.Sync, 0xFF},
      {"organisation", f.Boskennung, 15},
      {"state", f.Land, 15},
      {"place", f.Ort, 0xFF},
      {"vehicle", f.KFZ, 0xFFFF},
      {"status", f.Status, 15},
      {"Baustufenkennung", f.Baustufenkennung, 1},
      {"direction", f.Richtung, 1},
      {"TKI", f.TKI, 3},
  };
  for (const FieldRange& range : ranges) {
    if (auto refusal = RangeRefusal(range.name, range.value, 0, range.highest)) return refusal;
  }
  if (settings.Text.size() > static_cast<std::size_t>(formats::kFmsMaxTextLength)) {
    return "text has " + std::to_string(settings.Text.size()) + " characters; at most " +
           std::to_string(formats::kFmsMaxTextLength) + " fit";
  }
  // A negative cutoff has no meaning, and NaN or infinity would give no kernel.
  if (!std::isfinite(settings.FilterCutoff)) return "cutoff must be a finite number of Hz";
  if (settings.FilterCutoff < 0.0) return "cutoff must not be negative";
  return std::nullopt;
}

SendOutcome SendFmsTelegram(FmsTx& tx, const FmsSendSettings& settings) {
  if (tx.Output().Busy()) return SendOutcome::Busy();
  if (auto refusal = SendRefusal(settings)) return SendOutcome::Refused(std::move(*refusal));
  tx.Output().SampleRate = settings.SampleRate;
  tx.Fields = settings.Fields;
  tx.TelegramText = settings.Text;
  tx.OutputLevel = OutputLevelForPosition(settings.LevelPosition);
  tx.FilterCutoff = settings.FilterCutoff;
  tx.FilterEnabled = settings.FilterEnabled;
  tx.AssembleFmsTransmission();
  tx.SynthesizeFms();
  return SendOutcome::Started();
}

}  // namespace tonlark::encoders
