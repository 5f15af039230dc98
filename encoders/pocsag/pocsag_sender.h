#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/random.h"
#include "encoders/playback/output_level.h"
#include "encoders/playback/send.h"
#include "encoders/playback/waveoutput.h"
#include "encoders/pocsag/language_table.h"

// The POCSAG encoder's bit stream and signal: a transmission of preamble and batches built
// from up to five calls, played as two-level NRZ, plain or band-limited, block by block.
namespace tonlark::encoders {

inline constexpr int kTxMaxBits = 20001;
inline constexpr int kTxMaxPreamble = 10000;
inline constexpr int kTxMaxMessageWords = 100;
inline constexpr int kTxBatchElements = 17;  // sync + 16 codeword positions
inline constexpr int kSynthesisBlockLength = 1024;
inline constexpr int kStepTableLength = 1024;
inline constexpr int kStepTaps = 64;
inline constexpr int kStepPhases = 16;
inline constexpr int kMaxPocsagCalls = 5;  // rows of the window
inline constexpr int kMaxPocsagFunction = 3;

// Why a transmission cannot be built. Nothing is shortened: a refused transmission is not
// played at all.
enum class TxResult { kOk, kBitStreamFull, kMessageTooLong };

// One line of text saying why, empty for kOk.
std::string_view TxResultText(TxResult result);

enum class PocsagCallMode { kAlpha, kNumeric, kTone };

struct PocsagCall {
  PocsagCallMode Mode = PocsagCallMode::kAlpha;
  int Address = 0;
  int Function = 0;
  std::string Text;  // Windows-1252; unused for tone-only calls
};

class PocsagSender {
 public:
  // The language table is read while packing alphanumeric texts; the seed drives the dither.
  explicit PocsagSender(const LanguageTable& language, std::uint64_t seed);

  // ---- Bit stream ----
  std::array<int, kTxMaxBits> TxBits{};
  int TxBitCount = 0;
  int TxBitPos = 0;
  std::array<std::uint32_t, kTxBatchElements> TxBatch{};
  std::array<std::uint32_t, kTxMaxMessageWords> TxMessageWords{};

  // Preamble of alternating bits starting with 0; negative lengths send none, lengths over
  // 10000 are clipped. Starts a fresh batch.
  void BeginTransmission(int preambleLength);
  void ResetBatch();
  // Appends the 17 words of TxBatch, MSB first. Refused (nothing appended) when the stream
  // would grow past kTxMaxBits.
  [[nodiscard]] TxResult EmitBatch();
  void PlaceAddress(int address, int function);
  // Whether a call with `count` message codewords whose address goes to `element` may start
  // in this batch: the elements from `element` to max(15, element + count - 1) must be idle
  // and lie inside the batch, so the message may run at most one position past its end.
  bool BatchHasRoom(int element, int count) const;
  // Fill TxMessageWords with information words and return how many the text needs; words
  // past kTxMaxMessageWords are counted but not stored.
  int PackAlpha(std::string_view text);
  int PackNumeric(std::string_view text);
  static int NumericCode(char character);
  [[nodiscard]] TxResult QueueAlphaCall(int address, int function, std::string_view text);
  [[nodiscard]] TxResult QueueNumericCall(int address, int function, std::string_view text);
  [[nodiscard]] TxResult QueueToneCall(int address, int function);

  // The whole stream of a send: preamble, one queue operation per call in order, and the
  // closing batch. On a refusal the stream is left incomplete and must not be played.
  [[nodiscard]] TxResult BuildTransmission(int preambleLength, std::span<const PocsagCall> calls);

  // ---- Synthesis ----
  double BitRate = 1200.0;
  int SampleRate = 11025;
  double CutoffFrequency = 4000.0;
  bool AliasingFilter = false;
  int OutputLevel = OutputLevelForPosition(kDefaultLevelPosition);
  std::array<double, kStepTableLength> StepTable{};
  std::array<double, kStepTaps> StepDelay{};
  double BitPhase = 0.0;
  int PlainLevel = -1;
  int FilterBit = 0;

  // Band-limited step residue for CutoffFrequency at SampleRate; returns the highest harmonic
  // index N (harmonics 1, 3, ..., 2N + 1 of a 128-sample square wave). CutoffFrequency must
  // not be negative.
  int BuildStepTable();

  // Clears `block` and fills it from the front with the next samples of the transmission.
  // Returns true in the call in which the stream runs out (the rest of the block stays 0).
  // At a rate BitRateRefusal refuses, the stream runs out at once without a sample.
  bool GenerateSamples(std::span<double, kSynthesisBlockLength> block);

 private:
  [[nodiscard]] TxResult QueueMessageCall(int address, int function, int count);
  void AppendWord(std::uint32_t word);
  void GeneratePlain(std::span<double, kSynthesisBlockLength> block);
  void GenerateFiltered(std::span<double, kSynthesisBlockLength> block);

  const LanguageTable& language_;
  UniformSource dither_;
  bool streamStarting_ = false;
  // Filtered mode: a bit takes effect only at the boundary that ends the period before it
  // and comes out 32 samples later, so after the last bit has taken effect the stream runs
  // on for its whole period (-1 while waiting for its end) and then for the 32 samples
  // still in the delay line (counting down). Without this tail the last codeword would be
  // cut short and a call that it ends would be lost.
  int filterTail_ = 0;
};

// What one press of a send button asks for.
struct PocsagSendSettings {
  int SampleRate = kDefaultSampleRate;
  double BitRate = 1200.0;
  int PreambleLength = 600;
  std::vector<PocsagCall> Calls;  // at most kMaxPocsagCalls
  bool AliasingFilter = false;
  double CutoffFrequency = 4000.0;
  int LevelPosition = kDefaultLevelPosition;  // OutputLevel = OutputLevelForPosition(it)
};

// The lowest bit rate a send accepts.
inline constexpr double kMinBitRate = 1.0;

// Why a transmission cannot run at `bitRate` on an output at `sampleRate`; nullopt when it
// can. The synthesis advances the bit phase by bitRate / sampleRate per sample and starts a
// bit where the phase wraps: from half the sample rate up a step of a whole period (or
// more) could land on the phase it left, so that no bit boundary ever comes and the
// transmission never ends; rates that are not finite or below 1 bit/s give no usable
// signal (or one that would take hours to play).
std::optional<std::string> BitRateRefusal(double bitRate, int sampleRate);

// Why these settings cannot be sent; nullopt when they can. Whether the calls fit into a
// transmission shows only when the bit stream is built.
std::optional<std::string> SendRefusal(const PocsagSendSettings& settings);

// The send sequence: refused with kBusy while `output` is not idle, before anything is
// touched, so a running transmission is never rewritten underneath its playback; refused
// with a reason for settings out of range. Otherwise it builds the bit stream (refused when
// the calls do not fit), sets the output's sample rate, the settings and the step table (the
// cutoff limited to half the output rate) and starts the stream on `output` with `sender` as
// its generator.
SendOutcome SendTransmission(PocsagSender& sender, WaveOutput& output,
                             const PocsagSendSettings& settings);

}  // namespace tonlark::encoders
