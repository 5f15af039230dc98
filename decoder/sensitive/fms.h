#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "decoder/protocol/fms.h"
#include "decoder/block/signal_block.h"
#include "formats/fms_telegram.h"

namespace tonlark::decoder {

// Soft bits the sync search and the bit reader can reach back to (a power of two).
inline constexpr int kSensitiveFmsRingSize = 2048;
// Samples of the low-pass after the mixer and of the delay of the phase detector: one bit.
// The turn between two averages one bit apart measures the bit between their centres.
inline constexpr int kSensitiveFmsTaps = 9;

// Everything the sensitive FMS receiver keeps from block to block.
struct SensitiveFmsState {
  enum Mode : int { kSearching = 0, kConfirming = 1, kReading = 2 };

  // Demodulator: mixer to the centre frequency, moving-average low-pass, phase detector.
  double DcLevel = 0.0;
  std::complex<double> Oscillator{1.0, 0.0};
  std::array<std::complex<double>, kSensitiveFmsTaps> Taps{};
  std::complex<double> TapSum{};
  int TapIndex = 0;
  std::array<std::complex<double>, kSensitiveFmsTaps + 1> Filtered{};
  int FilteredIndex = 0;
  std::int64_t SamplesIn = 0;  // absolute index of the next sample
  // Soft frequency decision per sample: +1 for 1200 Hz (a one), -1 for 1800 Hz (a zero).
  std::array<double, kSensitiveFmsRingSize> Soft{};
  // Envelope of the mixed-down signal per sample: steady for FSK, restless for noise.
  std::array<double, kSensitiveFmsRingSize> Envelope{};

  // Sync search: the best match of the current candidate and where it lies.
  int Mode = kSearching;
  double BestMatch = 0.0;
  std::int64_t BestAt = 0;
  int SinceBest = 0;

  // Bit reader.
  double NextBit = 0.0;  // absolute sample position of the next bit's decision
  double PreviousSoft = 0.0;
  int BitCount = 0;
  formats::FmsBlockBitArray Bits{};
  std::array<double, formats::kFmsBlockBits> Reliability{};
  std::array<double, formats::kFmsBlockBits> BitEnvelope{};
  int BlockIndex = 0;  // 0 status, 1 first text block, 2 further text
};

// FMS receiver made for noise. The input is mixed down around 1500 Hz, low-passed over one
// bit, and the turn of its phase over one bit tells 1200 from 1800 Hz; the preamble's end and
// the sync word, found by matching their soft bits, give the bit timing, which follows the
// transitions afterwards. Every block's redundancy is checked and a single bit error
// corrected; a status block that stays inconsistent is not shown.
class SensitiveFmsDecoder final : public BlockDecoder {
 public:
  SensitiveFmsDecoder(SignalBlock& block, const EventEmitter& events);

  void ProcessBlock() override;

  SensitiveFmsState State;

 private:
  void Demodulate(int index);
  double SoftAt(double position) const;
  bool CarriesFsk(int bits, double spreadShare) const;
  bool LooksLikeFsk() const;
  static bool Modulated(const formats::FmsBlockBitArray& bits);
  void SearchAgainSince(std::int64_t from, std::int64_t to);
  double SyncMatch(double lastBit) const;
  void SearchSync(std::int64_t n);
  void ReadBits(std::int64_t available);
  void FinishBlock();
  bool Repair(formats::FmsBlockBitArray& bits) const;
  void EndTelegram();

  SignalBlock& block_;
  FmsProtocol protocol_;
  // The mixer's turn per sample.
  std::complex<double> step_;
};

}  // namespace tonlark::decoder
