#pragma once

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <string>

#include "decoder/block/signal_block.h"
#include "decoder/protocol/pocsag.h"

namespace tonlark::decoder {

// Samples of the restored signal the bit clock can reach back to (a power of two).
inline constexpr int kSensitivePocsagRingSize = 4096;
// Longest lag of the preamble search: twice the bit period at about 480 bit/s.
inline constexpr int kSensitivePocsagMaxLag = 46;
// Bins across a bit of the folded preamble.
inline constexpr int kPreambleShapeBins = 16;
// Bit starts remembered: the sync word and the end of the preamble before it.
inline constexpr int kSensitivePocsagBitHistory = 64;
// CharacteristicSetting: the discriminator output, the line output, or told from the preamble.
inline constexpr int kPocsagDiscriminatorSetting = 0;
inline constexpr int kPocsagLineSetting = 1;
inline constexpr int kPocsagAutomaticSetting = 2;
// Other low-pass corners the end of the preamble is decided with, to find the sync word.
inline constexpr int kCornerGuesses = 7;

// A codeword of the batch being received, kept until the batch is complete.
struct HeldCodeword {
  std::uint32_t Received = 0;
  std::uint32_t Word = 0;  // repaired, or as received when unreadable
  bool Readable = false;
  int BitsFixed = 0;
};

// Everything the sensitive POCSAG receiver keeps from block to block.
struct SensitivePocsagState {
  enum Mode : int { kHunting = 0, kPreamble = 1, kBatches = 2 };

  // Conditioning: DC removal and, for the line output, the restoring filter.
  double DcLevel = 0.0;
  double PreviousInput = 0.0;
  double EarlierInput = 0.0;  // the sample before PreviousInput
  // DC-free input of this block behind the last lags of the previous one (preamble search).
  std::array<double, kSensitivePocsagMaxLag + kBlockLength> Input{};
  // The restored NRZ signal by absolute sample index modulo the ring size.
  std::array<double, kSensitivePocsagRingSize> Restored{};
  // The DC-free input by absolute sample index (the line output's bit decisions use it).
  std::array<double, kSensitivePocsagRingSize> Raw{};
  std::int64_t SamplesIn = 0;  // absolute index of the next sample

  // Bit clock.
  int Mode = kHunting;
  double BitPeriod = 0.0;     // samples
  double LockedPeriod = 0.0;  // the period the clock may stray from only a little
  double LockScore = 0.0;     // how clearly the preamble showed when the clock was set
  double NextBoundary = 0.0;  // absolute sample position where the next bit starts
  double Level = 0.0;         // signal level per sample (the restored NRZ's amplitude)
  double LineState = 0.0;     // the line output's low-pass as the decided bits drive it
  double LineLate = 0.0;      // how late the last line-output bit began, from its fit
  double LevelFit = 0.0;      // the codeword's input against its decided low-pass run...
  double LevelNorm = 0.0;     // ...and that run against itself
  double PreviousSoft = 0.0;
  bool HavePrevious = false;
  int BitsSinceAlternation = 0;
  bool PreambleSeen = false;  // since the clock was set
  std::uint32_t Shift = 0;    // the newest hard bits, newest in bit 0

  // Batches: codeword 0..15 of the batch, 16 for the sync that must follow.
  bool Inverted = false;
  int CodewordIndex = 0;
  int WordBits = 0;
  double WordMagnitude = 0.0;
  int WordWeakBits = 0;
  // Reliability of each bit of the codeword being collected, first bit sent at index 0.
  std::array<double, 32> WordReliability{};
  int UnreadableInRow = 0;
  // The batch's codewords so far; they are interpreted together once it is complete.
  std::array<HeldCodeword, 16> Held{};
  int HeldCount = 0;

  // Bit counters of the transmission (the call layer counts the codewords).
  int Counts = 0;
  int Fails = 0;

  // The model the bits are decided with: 0 discriminator output, 1 line output through a
  // one-pole low-pass whose step per sample is LineAlpha.
  int Characteristic = 0;
  double LineAlpha = 0.0;
  // With the automatic setting: the preamble's bits folded onto one bit, every other one
  // negated, in bins across the bit. Its shape shows how the receiver's low-pass bends the
  // square wave, and where the bits truly begin.
  bool Automatic = false;
  std::array<double, kPreambleShapeBins> PreambleShape{};
  std::array<int, kPreambleShapeBins> PreambleShapeCount{};
  int PreambleShapeBits = 0;
  bool PreambleShifted = false;   // the clock has been moved to where the fit puts the bits
  bool CornerFromSync = false;    // the sync word decides the low-pass corner (high rates)
  bool CornerUnresolved = false;  // the preamble shows a low-pass too low to tell its corner
  // Where the latest bits began and how they were decided (newest in bit 0), so that the
  // sync word, whose bits are then known, can be fitted again with other corners.
  std::array<double, kSensitivePocsagBitHistory> BitStarts{};
  std::uint64_t Decided = 0;
  int BitHistory = 0;  // bits since the clock was set
  // The low-pass states and the hard bits of the other corners.
  std::array<double, kCornerGuesses> GuessState{};
  std::array<std::uint32_t, kCornerGuesses> GuessShift{};
};

// POCSAG receiver made for noisy input. The preamble is found by the autocorrelation of the
// input (its period is twice the bit period, at any rate from about 480 to 2500 bit/s), a bit
// clock locked on it integrates each bit over its period and follows the transitions, and
// every codeword passes the two-error BCH correction. An address codeword that cannot be
// repaired starts no call; a message codeword that cannot be repaired is kept and counted.
class SensitivePocsagDecoder final : public BlockDecoder {
 public:
  SensitivePocsagDecoder(SignalBlock& block, const EventEmitter& events);

  void ProcessBlock() override;

  // One of the kPocsag...Setting values (the line output behind a 300 Hz de-emphasis); any
  // thread, taken at the next block.
  std::atomic<int> CharacteristicSetting{kPocsagDiscriminatorSetting};

  SensitivePocsagState State;
  // The call layer: its counters of the transmission so far.
  const PocsagProtocol& Protocol() const { return protocol_; }

 private:
  void Condition();
  void RestoreBlock();
  void FoldPreambleBit(double start, double period, bool one);
  void ChooseModel();
  void RefineCorner();
  void SearchPreamble();
  std::complex<double> Fundamental(double bitPeriod) const;
  void StartClock(double estimate, bool retune);
  void RunClock();
  double WindowSum(double from, double to) const;
  void LineFits(double start, double period, double alpha, double level, double state,
                double previous, std::array<double, 2>& fit, std::array<double, 2>& endState) const;
  double GuessLevel(int guess) const;
  double LineOutputSoft(double start, double period);
  void TakeBit(double soft);
  void SeekSync();
  void CollectBit(double soft);
  void FinishCodeword();
  bool FlipsWereWeakBits(std::uint32_t flipped) const;
  void InterpretBatch();
  void EndTransmission();
  void WriteStatus();

  SignalBlock& block_;
  PocsagProtocol protocol_;
  // Step of the line output's one-pole low-pass per sample.
  double lineAlpha_;
  std::array<double, kCornerGuesses> guessAlpha_{};
};

}  // namespace tonlark::decoder
