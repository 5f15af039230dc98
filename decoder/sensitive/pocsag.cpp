#include "decoder/sensitive/pocsag.h"

#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>

#include "base/numeric.h"
#include "formats/pocsag_codeword.h"

namespace tonlark::decoder {
namespace {

using formats::kPocsagIdle;
using formats::kPocsagSync;
using State_ = SensitivePocsagState;

constexpr int kRingMask = kSensitivePocsagRingSize - 1;
static_assert((kSensitivePocsagRingSize & kRingMask) == 0);

// Bit periods the clock accepts, in samples at 11025 Hz (about 2500 down to 480 bit/s).
constexpr int kMinLag = 9;
constexpr int kMaxLag = 44;
// The preamble search asks for a clear periodic signal: its autocorrelation one period
// away minus the one half a period away (2 for a clean square wave, near 0 for noise).
constexpr double kPreambleScore = 0.4;
constexpr double kPreambleHalfLag = -0.15;
// The search around the autocorrelation's period for the strongest fundamental.
constexpr int kPeriodSteps = 12;
constexpr double kPeriodStep = 0.0025;
// A different period found while waiting for the sync word restarts the clock.
constexpr double kRelockRatio = 0.03;
// A preamble search that scores this much better than the one the clock was set from sets
// it again.
constexpr double kCleanerScore = 0.15;
// A search that scores at most this much below it tunes the clock's period and phase again.
constexpr double kRetuneScoreDrop = 0.1;
// ...when its period is off by this share or its phase by this share of a bit.
constexpr double kRetunePeriod = 0.001;
constexpr double kRetunePhase = 0.05;
// Bits without the alternating preamble pattern after which a lock without sync is dropped.
constexpr int kPreambleTimeout = 96;
// The newest bits whose transitions show the preamble.
constexpr int kAlternationBits = 17;
// Bit errors tolerated in the first sync word (found anywhere) and in a due one.
constexpr int kFirstSyncErrors = 2;
constexpr int kDueSyncErrors = 6;
// A codeword whose bits average less than this share of the signal level holds no signal.
constexpr double kLostShare = 0.35;
// Bits below this share of the level count as weak ("fails").
constexpr double kWeakShare = 0.25;
// Timing loop gains: phase and period correction per transition, while the preamble runs
// and, gentler, once the batches have started.
constexpr double kPhaseGain = 0.12;
constexpr double kPeriodGain = 0.006;
constexpr double kBatchPhaseGain = 0.06;
constexpr double kBatchPeriodGain = 0.0015;
constexpr double kLineGainShare = 0.3;
// How far the period may stray from the one it had at the sync word (clock offsets of
// transmitter and sound card are far smaller).
constexpr double kPeriodStray = 0.003;
// A repaired address counts only when every flipped bit was among this many least reliable
// bits of its codeword: a word with more errors than the code repairs lies near another
// address, and the bits that would take it there are mostly not its weakest.
constexpr int kWeakestBits = 3;
// Each flipped bit must also have come out below this share of the signal level.
constexpr double kFlippedShare = 0.5;
// Nor when the codeword holds more weak bits than this: then which of them are wrong is
// anyone's guess.
constexpr int kMostWeakBitsRepaired = 5;
// A batch with this many unreadable codewords shows no repaired address, and with the
// second number none at all: noise there yields a valid address now and then.
constexpr int kFailingBatch = 3;
constexpr int kLostBatch = 5;
// Unreadable codewords in a row after which the transmission is taken to be over.
constexpr int kUnreadableEnd = 3;
// The receiver's de-emphasis corner assumed for the line output.
constexpr double kLineCornerHz = 300.0;
// Corners the preamble's harmonics are matched against, in steps of a few per cent.
constexpr double kLowestCornerHz = 100.0;
constexpr double kHighestCornerHz = 12000.0;
constexpr double kCornerStep = 1.04;
// Folded preamble bits the model is first chosen from, the starts of the bits tried (in
// steps of half a bit over this many) and the shift the clock is moved by.
constexpr int kShapeBitsNeeded = 32;
constexpr int kShiftSteps = 16;
constexpr double kShiftToMove = 0.07;
constexpr int kShapeBitsToMove = 96;
// A low-pass is taken only when it fits the preamble this much better than a square wave.
constexpr double kLineMargin = 0.3;
// Corners below this share of the bit rate are not resolved.
constexpr double kUnresolvedCornerShare = 0.25;
// Corners below this share of the bit rate are found from the sync word instead, where that
// bound lies above this multiple of the usual de-emphasis corner.
constexpr double kRefinedCornerShare = 0.35;
constexpr double kRefinedCornerFloor = 2.0;
// A corner above this multiple of the bit rate counts as no low-pass.
constexpr double kFlatCornerShare = 1.5;
// The sync word is fitted again with corners in steps of this ratio and starts of the bits
// moved by up to this share of a bit, in this many steps either way, after this many
// preamble bits that bring the model's low-pass into step.
constexpr double kRefineCornerStep = 1.05;
constexpr double kRefineShift = 0.2;
constexpr int kRefineShiftSteps = 4;
constexpr int kRefineSettleBits = 8;
// Preamble bits fitted before the sync word (the settling ones among them).
constexpr int kRefinePreambleBits = 16;
// Another corner replaces the one in use only when it lowers the misfit by this many times
// the noise power per sample the fit leaves.
constexpr double kRefineMargin = 6.0;
// Corners that decide the preamble alongside the chosen model until the sync word is found.
constexpr std::array<double, kCornerGuesses> kCornerGuessHz = {170.0,  230.0,  420.0, 650.0,
                                                               1000.0, 1600.0, 2600.0};
constexpr std::size_t kStatusTextLimit = 64;

int Distance(std::uint32_t a, std::uint32_t b) { return std::popcount(a ^ b); }

// Gain of the one-pole low-pass of step alpha at omega radians per sample (0: no low-pass).
double LowPassGain(double alpha, double omega) {
  if (alpha <= 0.0) return 1.0;
  return alpha / std::abs(1.0 - (1.0 - alpha) * std::polar(1.0, -omega));
}

}  // namespace

SensitivePocsagDecoder::SensitivePocsagDecoder(SignalBlock& block, const EventEmitter& events)
    : block_(block),
      protocol_(events, /*reportsCorrections=*/true),
      lineAlpha_(1.0 - std::exp(-2.0 * std::numbers::pi * kLineCornerHz / block.SampleRate)) {
  State.LineAlpha = lineAlpha_;
  for (int h = 0; h < kCornerGuesses; ++h) {
    guessAlpha_[h] = 1.0 - std::exp(-2.0 * std::numbers::pi * kCornerGuessHz[h] / block.SampleRate);
  }
}

void SensitivePocsagDecoder::ProcessBlock() {
  auto& s = State;
  const int setting = CharacteristicSetting.load(std::memory_order_relaxed);
  const bool automatic = setting == kPocsagAutomaticSetting;
  if (!automatic) {
    s.Characteristic = setting == kPocsagLineSetting ? 1 : 0;
    s.LineAlpha = lineAlpha_;
  }
  s.Automatic = automatic;
  Condition();
  // The picture of the preamble so far chooses the model first, so that a clock set again
  // in this block is set on the signal as that model restores it.
  if (automatic && s.Mode == State_::kPreamble) ChooseModel();
  if (s.Mode != State_::kBatches) SearchPreamble();
  RunClock();
  State.SamplesIn += kBlockLength;
  WriteStatus();
}

void SensitivePocsagDecoder::Condition() {
  auto& s = State;
  // Keep the last lags of the previous block in front of this one.
  std::copy(s.Input.end() - kSensitivePocsagMaxLag, s.Input.end(), s.Input.begin());
  const bool line = s.Characteristic == 1;
  // The line output is the NRZ signal through a one-pole low-pass; its inverse restores
  // the flat bits.
  const double alpha = s.LineAlpha;
  double dc = s.DcLevel;
  double previous = s.PreviousInput;
  for (int i = 0; i < kBlockLength; ++i) {
    const double raw = block_.BlockSamples[i];
    dc += (raw - dc) * (1.0 / 2048.0);
    const double x = raw - dc;
    // The preamble search looks at the input through a gentle low-pass: the preamble's
    // fundamental (at most 1250 Hz) keeps nearly all of its strength, broadband noise loses
    // more than half of its power.
    s.Input[kSensitivePocsagMaxLag + i] = (x + 2.0 * previous + s.EarlierInput) / 4.0;
    s.EarlierInput = previous;
    const double restored = line ? (x - (1.0 - alpha) * previous) / alpha : x;
    previous = x;
    s.Restored[(s.SamplesIn + i) & kRingMask] = restored;
    s.Raw[(s.SamplesIn + i) & kRingMask] = x;
  }
  s.DcLevel = dc;
  s.PreviousInput = previous;
}

void SensitivePocsagDecoder::RestoreBlock() {
  auto& s = State;
  // The block's restored signal under the model just chosen.
  const bool line = s.Characteristic == 1;
  const double alpha = s.LineAlpha;
  for (int i = 0; i < kBlockLength; ++i) {
    const std::int64_t n = s.SamplesIn + i;
    const double x = s.Raw[n & kRingMask];
    const double previous = s.Raw[(n - 1) & kRingMask];
    s.Restored[n & kRingMask] = line ? (x - (1.0 - alpha) * previous) / alpha : x;
  }
}

void SensitivePocsagDecoder::FoldPreambleBit(double start, double period, bool one) {
  auto& s = State;
  // Sample n covers [n, n + 1); it lands in the bin its centre lies in.
  const auto first = static_cast<std::int64_t>(std::ceil(start - 0.5));
  const auto end = static_cast<std::int64_t>(std::ceil(start + period - 0.5));
  for (std::int64_t n = first; n < end; ++n) {
    const double at = (static_cast<double>(n) + 0.5 - start) / period;
    const int bin =
        std::clamp(static_cast<int>(at * kPreambleShapeBins), 0, kPreambleShapeBins - 1);
    s.PreambleShape[bin] += one ? s.Raw[n & kRingMask] : -s.Raw[n & kRingMask];
    ++s.PreambleShapeCount[bin];
  }
  ++s.PreambleShapeBits;
}

void SensitivePocsagDecoder::ChooseModel() {
  auto& s = State;
  if (s.PreambleShapeBits < kShapeBitsNeeded) return;
  std::array<double, kPreambleShapeBins> shape{};
  for (int j = 0; j < kPreambleShapeBins; ++j) {
    if (s.PreambleShapeCount[j] == 0) return;
    shape[j] = s.PreambleShape[j] / s.PreambleShapeCount[j];
  }
  // A square wave through a one-pole low-pass of decay r per bit: a bit that begins at u = 0
  // runs as 1 - 2 r^u / (1 + r) until u = 1, and the neighbours run the other way. Every
  // corner and every start of the bits within half a bit is tried; the best fit wins, and a
  // square wave (r = 0) stands for the discriminator output.
  const double T = s.BitPeriod;
  double bestMisfit = -1.0;
  double bestAlpha = 0.0;
  double bestShift = 0.0;
  static_assert(kShiftSteps == kPreambleShapeBins);
  // Bin centres and shifts both lie on a grid of 1 / (2 bins) of a bit: the run's values there.
  constexpr int kGrid = 2 * kPreambleShapeBins;
  std::array<double, kGrid> run{};
  const auto tryModel = [&](double alpha) {
    const double decay = alpha > 0.0 ? std::pow(1.0 - alpha, T) : 0.0;
    for (int g = 0; g < kGrid; ++g) {
      run[g] = 1.0 - 2.0 * std::pow(decay, static_cast<double>(g) / kGrid) / (1.0 + decay);
    }
    for (int k = -kShiftSteps; k <= kShiftSteps; ++k) {
      const double shift = 0.5 * k / kShiftSteps;
      double fit = 0.0;
      double norm = 0.0;
      double energy = 0.0;
      for (int j = 0; j < kPreambleShapeBins; ++j) {
        // The bin's centre, 2 j + 1 grid steps into the clock's bit, lies g steps into the
        // bit that truly begins `shift` later (or in a neighbour, which runs the other way).
        int g = 2 * j + 1 - k;
        double sign = 1.0;
        if (g < 0) {
          g += kGrid;
          sign = -1.0;
        } else if (g >= kGrid) {
          g -= kGrid;
          sign = -1.0;
        }
        const double model = sign * run[g];
        fit += shape[j] * model;
        norm += model * model;
        energy += shape[j] * shape[j];
      }
      const double misfit = energy - fit * fit / norm;
      if (bestMisfit < 0.0 || misfit < bestMisfit) {
        bestMisfit = misfit;
        bestAlpha = alpha;
        bestShift = shift;
      }
    }
  };
  tryModel(0.0);
  const double squareMisfit = bestMisfit;
  for (double corner = kLowestCornerHz; corner <= kHighestCornerHz; corner *= kCornerStep) {
    tryModel(1.0 - std::exp(-2.0 * std::numbers::pi * corner / block_.SampleRate));
  }
  // A corner well above the bit rate leaves the bits square: integrating them is better
  // than modelling a low-pass that hardly bends them.
  const double bitRate = block_.SampleRate / T;
  const double flatAlpha =
      1.0 - std::exp(-2.0 * std::numbers::pi * kFlatCornerShare * bitRate / block_.SampleRate);
  const bool bent = bestMisfit < (1.0 - kLineMargin) * squareMisfit;
  const int characteristic = bent && bestAlpha > 0.0 && bestAlpha < flatAlpha ? 1 : 0;
  // Far below the preamble's fundamental a low-pass only scales it, and the fit cannot tell
  // such corners apart: there the usual de-emphasis corner is assumed.
  const double lowAlpha = 1.0 - std::exp(-2.0 * std::numbers::pi * kUnresolvedCornerShare *
                                         bitRate / block_.SampleRate);
  const double refinedCorner = kRefinedCornerShare * bitRate;
  const double refinedAlpha =
      1.0 - std::exp(-2.0 * std::numbers::pi * refinedCorner / block_.SampleRate);
  const bool unresolved = characteristic == 1 && bestAlpha <= lowAlpha;
  // At the highest rates the preamble leaves corners well above the usual de-emphasis
  // unresolved, the way the low-pass was discretised moves the fit further, and a wrong
  // corner costs calls: there other corners look for the sync word too, and the sync word
  // tells them apart (see RefineCorner). At lower rates the assumption serves as well as
  // any fit.
  s.CornerFromSync = characteristic == 1 && refinedCorner > kRefinedCornerFloor * kLineCornerHz;
  s.CornerUnresolved = s.CornerFromSync && bestAlpha <= refinedAlpha;
  const double lineAlpha =
      characteristic == 1 && !unresolved && bestAlpha > refinedAlpha ? bestAlpha : lineAlpha_;
  const bool changed = characteristic != s.Characteristic || lineAlpha != s.LineAlpha;
  if (changed) {
    // The level was measured on the preamble as the old model restored it: the preamble's
    // fundamental passes the old low-pass with another gain than the new one.
    const double omega = std::numbers::pi / T;
    s.Level *= LowPassGain(s.Characteristic == 1 ? s.LineAlpha : 0.0, omega) /
               LowPassGain(characteristic == 1 ? lineAlpha : 0.0, omega);
  }
  s.Characteristic = characteristic;
  s.LineAlpha = lineAlpha;
  if (changed) RestoreBlock();
  // The clock was set where the preamble's fundamental crosses zero, which a low-pass
  // delays; the bits begin where the fit says. The picture starts again from there.
  if (!s.PreambleShifted && s.PreambleShapeBits >= kShapeBitsToMove &&
      std::fabs(bestShift) > kShiftToMove) {
    s.PreambleShifted = true;
    s.NextBoundary += bestShift * T;
    s.PreambleShape.fill(0.0);
    s.PreambleShapeCount.fill(0);
    s.PreambleShapeBits = 0;
  }
}

void SensitivePocsagDecoder::RefineCorner() {
  auto& s = State;
  // At 2400 bit/s the preamble's square wave looks alike through any corner of a few hundred
  // hertz, but the sync word's runs of up to five equal bits do not: how far the low-pass
  // climbs in a run tells its corner. The sync word and the end of the preamble, whose bits
  // are known now, are fitted with the low-pass driven by those bits for every corner and a
  // few starts of the bits; the best fit sets the model, the level, the low-pass state and
  // the clock's phase for the codewords.
  constexpr int kSyncBits = formats::kPocsagCodewordBits;
  const int bits = std::min(s.BitHistory, kSyncBits + kRefinePreambleBits);
  if (bits < kSyncBits + 2 || s.Level <= 0.0) return;
  const int settle = std::min(kRefineSettleBits, bits - kSyncBits - 1);
  // Bit j counted back from the newest (0): the sync word's bits as sent, before them the
  // alternation in the phase most of the decided preamble bits show.
  int agreeing = 0;
  for (int j = kSyncBits; j < bits; ++j) {
    agreeing += static_cast<int>((s.Decided >> j) & 1u) == (j & 1) ? 1 : 0;
  }
  const int phase = 2 * agreeing >= bits - kSyncBits ? 0 : 1;
  const auto bitValue = [&](int j) {
    const int sent = j < kSyncBits
                         ? static_cast<int>((kPocsagSync >> j) & 1u) ^ (s.Inverted ? 1 : 0)
                         : (j & 1) ^ phase;
    return sent == 1 ? 1.0 : -1.0;
  };
  const auto startOf = [&](int j) {
    return s.BitStarts[(s.BitHistory - 1 - j) % kSensitivePocsagBitHistory];
  };
  const double T = s.BitPeriod;
  const auto first = static_cast<std::int64_t>(std::ceil(startOf(bits - 1) - 0.5));
  const auto counted = static_cast<std::int64_t>(std::ceil(startOf(bits - 1 - settle) - 0.5));
  struct Fit {
    double Misfit = 0.0;
    double Gain = 0.0;
    double End = 0.0;  // the unit low-pass's state after the last sample
  };
  // The low-pass of step alpha driven by the known bits moved by delta, over the samples
  // from `first` to `end`, against the input; the misfit counts from `counted` on.
  const auto replay = [&](double alpha, double delta, std::int64_t end) {
    double u = 0.0;
    double xm = 0.0;
    double mm = 0.0;
    double xx = 0.0;
    int j = bits - 1;
    for (std::int64_t n = first; n < end; ++n) {
      // The sample's span, moved by delta, is driven by the bits in the shares they cover.
      const double from = static_cast<double>(n) - delta * T;
      while (j > 0 && from >= startOf(j - 1)) --j;
      double b = from < startOf(j) ? -bitValue(j) : bitValue(j);
      if (from < startOf(j) && from + 1.0 > startOf(j)) {
        const double share = from + 1.0 - startOf(j);
        b = share * bitValue(j) - (1.0 - share) * bitValue(j);
      } else if (j > 0 && from + 1.0 > startOf(j - 1)) {
        const double share = from + 1.0 - startOf(j - 1);
        b = share * bitValue(j - 1) + (1.0 - share) * bitValue(j);
      }
      u += alpha * (b - u);
      if (n < counted) continue;
      const double x = s.Raw[n & kRingMask];
      xm += x * u;
      mm += u * u;
      xx += x * x;
    }
    Fit fit;
    fit.Misfit = mm > 0.0 ? xx - xm * xm / mm : xx;
    fit.Gain = mm > 0.0 ? xm / mm : 0.0;
    fit.End = u;
    return fit;
  };
  const auto end = static_cast<std::int64_t>(std::ceil(s.NextBoundary - 0.5));
  const double bitRate = block_.SampleRate / T;
  double bestMisfit = -1.0;
  double bestAlpha = s.LineAlpha;
  double bestDelta = 0.0;
  const auto samples = static_cast<double>(end - counted);
  const auto tryModel = [&](double alpha) {
    for (int k = -kRefineShiftSteps; k <= kRefineShiftSteps; ++k) {
      const double delta = kRefineShift * k / kRefineShiftSteps;
      const Fit fit = replay(alpha, delta, end);
      if (fit.Gain > 0.0 && (bestMisfit < 0.0 || fit.Misfit < bestMisfit)) {
        bestMisfit = fit.Misfit;
        bestAlpha = alpha;
        bestDelta = delta;
      }
    }
  };
  tryModel(s.LineAlpha);
  const double chosenMisfit = bestMisfit;
  const double chosenDelta = bestDelta;
  for (double corner = kLowestCornerHz; corner <= kFlatCornerShare * bitRate;
       corner *= kRefineCornerStep) {
    tryModel(1.0 - std::exp(-2.0 * std::numbers::pi * corner / block_.SampleRate));
  }
  if (bestMisfit < 0.0) return;
  // Noise alone lets some other corner fit a little better: the chosen one stays unless
  // another fits clearly better for the noise the fit leaves.
  if (chosenMisfit - bestMisfit < kRefineMargin * bestMisfit / std::max(samples, 1.0)) {
    bestAlpha = s.LineAlpha;
    bestDelta = chosenDelta;
  }
  s.NextBoundary += bestDelta * T;
  const Fit best =
      replay(bestAlpha, bestDelta, static_cast<std::int64_t>(std::ceil(s.NextBoundary - 0.5)));
  s.LineAlpha = bestAlpha;
  s.Level = best.Gain;
  s.LineState = best.Gain * best.End;
}

void SensitivePocsagDecoder::SearchPreamble() {
  auto& s = State;
  const double* x = s.Input.data() + kSensitivePocsagMaxLag;
  std::array<double, kMaxLag + 2> r{};
  for (int lag = 0; lag <= kMaxLag + 1; ++lag) {
    double sum = 0.0;
    for (int i = 0; i < kBlockLength; ++i) sum += x[i] * x[i - lag];
    r[lag] = sum;
  }
  if (r[0] <= 1e-9) return;
  const auto rho = [&](double lag) {
    const int whole = static_cast<int>(lag);
    const double part = lag - whole;
    return (r[whole] * (1.0 - part) + r[whole + 1] * part) / r[0];
  };
  std::array<double, kMaxLag + 2> score{};
  double topScore = -10.0;
  for (int lag = kMinLag; lag <= kMaxLag; ++lag) {
    score[lag] = rho(lag) - rho(lag / 2.0);
    topScore = std::max(topScore, score[lag]);
  }
  if (topScore < kPreambleScore) return;
  // Odd multiples of the period score as well as the period itself: take the shortest lag
  // that scores nearly the best.
  int best = kMinLag;
  while (best < kMaxLag && (score[best] < 0.85 * topScore || score[best + 1] > score[best])) {
    ++best;
  }
  if (rho(best / 2.0) > kPreambleHalfLag) return;
  // The peak of a square wave's autocorrelation is a V: fit its two flanks.
  const double left = r[best - 1];
  const double centre = r[best];
  const double right = r[best + 1];
  double offset = 0.0;
  const double slope = centre - std::min(left, right);
  if (slope > 0) offset = (right - left) / (2.0 * slope);
  if (offset > 0.5) offset = 0.5;
  if (offset < -0.5) offset = -0.5;
  double period = (best + offset) / 2.0;
  if (s.Mode == State_::kPreamble) {
    // The running clock follows a preamble already; a clearly cleaner view of it (the lock
    // may have come from a block the preamble only began in) or a different period that
    // the clock does not follow sets it anew.
    const bool cleaner = topScore > s.LockScore + kCleanerScore;
    // An odd multiple of the running period is the same preamble seen through a low-pass.
    const double multiple = period / s.BitPeriod;
    const double odd = 2.0 * std::round((multiple - 1.0) / 2.0) + 1.0;
    const bool sameSeenSlower = odd >= 3.0 && std::fabs(multiple - odd) < kRelockRatio * odd;
    const bool other = std::fabs(period - s.BitPeriod) > kRelockRatio * period &&
                       s.BitsSinceAlternation > 0 && !sameSeenSlower;
    // A block as clean as the one the clock was set from tunes it again: the period found
    // from the block the preamble began in may be a little off, and over a long preamble
    // the clock then drifts out of its bits faster than the loop pulls it back.
    const bool asClean = topScore >= s.LockScore - kRetuneScoreDrop;
    if (!cleaner && !other && !asClean) return;
    if (!cleaner && !other) {
      StartClock(s.BitPeriod, /*retune=*/true);
      return;
    }
  }
  s.LockScore = std::max(topScore, s.Mode == State_::kPreamble ? s.LockScore : 0.0);
  StartClock(period, /*retune=*/false);
}

std::complex<double> SensitivePocsagDecoder::Fundamental(double bitPeriod) const {
  // The restored signal against exp(i omega t), t counted from the block's centre; the
  // phasor turns sample by sample instead of calling the trigonometric functions.
  const double omega = std::numbers::pi / bitPeriod;
  std::complex<double> phasor = std::polar(1.0, omega * (0.5 - kBlockLength / 2));
  const std::complex<double> step = std::polar(1.0, omega);
  std::complex<double> sum{};
  for (int i = 0; i < kBlockLength; ++i) {
    sum += State.Restored[(State.SamplesIn + i) & kRingMask] * phasor;
    phasor *= step;
  }
  return sum;
}

void SensitivePocsagDecoder::StartClock(double estimate, bool retune) {
  auto& s = State;
  // The autocorrelation gives the period to a few tenths of a percent; over a whole block
  // that is enough to smear the preamble's fundamental. The period whose fundamental is
  // strongest nearby is the better one.
  std::array<double, 2 * kPeriodSteps + 1> strength{};
  int strongest = kPeriodSteps;
  for (int k = -kPeriodSteps; k <= kPeriodSteps; ++k) {
    strength[k + kPeriodSteps] = std::abs(Fundamental(estimate * (1.0 + k * kPeriodStep)));
    if (strength[k + kPeriodSteps] > strength[strongest]) strongest = k + kPeriodSteps;
  }
  // Between the steps, where the parabola through the strongest and its neighbours peaks.
  double step = strongest - kPeriodSteps;
  if (strongest > 0 && strongest < 2 * kPeriodSteps) {
    const double before = strength[strongest - 1];
    const double peak = strength[strongest];
    const double after = strength[strongest + 1];
    const double curvature = before - 2.0 * peak + after;
    if (curvature < 0.0) step += std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5);
  }
  double bitPeriod = estimate * (1.0 + step * kPeriodStep);
  std::complex<double> fundamental = Fundamental(bitPeriod);
  if (std::abs(fundamental) < strength[strongest]) {
    bitPeriod = estimate * (1.0 + (strongest - kPeriodSteps) * kPeriodStep);
    fundamental = Fundamental(bitPeriod);
  }
  // The phase of the preamble's fundamental over this block puts the bit boundaries where
  // it crosses zero.
  const double omega = std::numbers::pi / bitPeriod;
  const double in = fundamental.real();
  const double quadrature = fundamental.imag();
  const double phase = std::atan2(quadrature, in);
  // Zero crossings of cos(omega t - phase): t = (phase + pi/2 + k pi) / omega.
  const double firstCrossing = (phase + std::numbers::pi / 2) / omega;
  const double fromCentre = firstCrossing - std::floor(firstCrossing / bitPeriod) * bitPeriod;
  // The first boundary to decide from: where a running clock stands, else the block's start.
  const bool relock = s.Mode == State_::kPreamble;
  const double from = relock ? s.NextBoundary : static_cast<double>(s.SamplesIn) + 1.0;
  const double centre = static_cast<double>(s.SamplesIn) + kBlockLength / 2 + fromCentre;
  const double boundary =
      centre + std::ceil((from - bitPeriod / 2 - centre) / bitPeriod) * bitPeriod;
  // A clock that stands where this block puts it keeps its picture of the preamble.
  if (retune && std::fabs(bitPeriod - s.BitPeriod) < kRetunePeriod * bitPeriod &&
      std::fabs(boundary - s.NextBoundary) < kRetunePhase * bitPeriod) {
    return;
  }
  s.NextBoundary = boundary;
  s.Mode = State_::kPreamble;
  s.BitPeriod = bitPeriod;
  // Bits placed anew start a new picture of the preamble; a clock only tuned keeps its
  // picture, which the small correction smears less than a fresh start on few bits costs.
  if (!retune) {
    s.PreambleShape.fill(0.0);
    s.PreambleShapeCount.fill(0);
    s.PreambleShapeBits = 0;
    s.PreambleShifted = false;
  }
  // The fundamental of a square wave of level A has amplitude 4A/pi.
  s.Level = 2.0 * std::abs(fundamental) / kBlockLength * std::numbers::pi / 4.0;
  // The preamble is in this block, though perhaps only in its end: the bits before it do
  // not count against the lock.
  s.BitsSinceAlternation = -static_cast<int>(kBlockLength / bitPeriod);
  if (relock) return;
  s.PreambleSeen = false;
  s.HavePrevious = false;
  s.LineState = 0.0;
  s.Shift = 0;
  s.BitHistory = 0;
  s.GuessState.fill(0.0);
  s.GuessShift.fill(0);
  s.Counts = 0;
  protocol_.BeginTransmission();
}

double SensitivePocsagDecoder::WindowSum(double from, double to) const {
  // Sample n covers [n, n + 1); partly covered samples count with the covered share.
  const auto& u = State.Restored;
  const auto first = static_cast<std::int64_t>(std::floor(from));
  const auto last = static_cast<std::int64_t>(std::floor(to));
  if (first == last) return u[first & kRingMask] * (to - from);
  double sum = u[first & kRingMask] * (static_cast<double>(first + 1) - from);
  for (std::int64_t n = first + 1; n < last; ++n) sum += u[n & kRingMask];
  sum += u[last & kRingMask] * (to - static_cast<double>(last));
  return sum;
}

void SensitivePocsagDecoder::RunClock() {
  auto& s = State;
  const double end = static_cast<double>(s.SamplesIn + kBlockLength);
  const bool line = s.Characteristic == 1;
  while (s.Mode != State_::kHunting && s.NextBoundary + 3.0 * s.BitPeriod + 1.0 < end) {
    const double T = s.BitPeriod;
    const double t = s.NextBoundary;
    const double firstHalf = WindowSum(t, t + T / 2);
    const double soft = line ? LineOutputSoft(t, T) : firstHalf + WindowSum(t + T / 2, t + T);
    if (line && s.Automatic && s.CornerFromSync && s.Mode == State_::kPreamble) {
      // Other corners decide the preamble's end alongside, so that a sync word the chosen
      // model misreads is still found.
      for (int h = 0; h < kCornerGuesses; ++h) {
        std::array<double, 2> fit{};
        std::array<double, 2> endState{};
        const double previous = (s.GuessShift[h] & 1u) != 0 ? 1.0 : -1.0;
        LineFits(t, T, guessAlpha_[h], GuessLevel(h), s.GuessState[h], previous, fit, endState);
        const bool one = fit[0] <= fit[1];
        s.GuessState[h] = endState[one ? 0 : 1];
        s.GuessShift[h] = (s.GuessShift[h] << 1) | (one ? 1u : 0u);
      }
    }
    // The preamble alternates, so every other bit is a one: the picture is signed by the
    // bit's place, not by its decision, which a clock set half a bit off gets wrong.
    if (s.Automatic && s.Mode == State_::kPreamble) FoldPreambleBit(t, T, (s.BitHistory & 1) == 0);
    if (s.HavePrevious && (soft > 0) != (s.PreviousSoft > 0) && s.Level > 0) {
      // At a transition the half bits either side of the boundary cancel when the clock is
      // right; what is left tells how far the true boundary lies behind ours.
      const double beforeHalf = WindowSum(t - T / 2, t);
      double late =
          line ? s.LineLate
               : (beforeHalf + firstHalf) / (2.0 * s.Level) * (s.PreviousSoft > 0 ? 1 : -1);
      late = std::clamp(late, -T / 4, T / 4);
      const bool batches = s.Mode == State_::kBatches;
      // The line output's timing estimate is noisier: it is followed more gently.
      const double gentle = line ? kLineGainShare : 1.0;
      s.NextBoundary += gentle * (batches ? kBatchPhaseGain : kPhaseGain) * late;
      s.BitPeriod += gentle * gentle * (batches ? kBatchPeriodGain : kPeriodGain) * late;
      if (batches) {
        s.BitPeriod = std::clamp(s.BitPeriod, s.LockedPeriod * (1 - kPeriodStray),
                                 s.LockedPeriod * (1 + kPeriodStray));
      }
    }
    s.PreviousSoft = soft;
    s.HavePrevious = true;
    s.BitStarts[s.BitHistory % kSensitivePocsagBitHistory] = t;
    s.Decided = (s.Decided << 1) | (soft > 0 ? 1u : 0u);
    ++s.BitHistory;
    s.NextBoundary += s.BitPeriod;
    ++s.Counts;
    TakeBit(soft);
  }
}

double SensitivePocsagDecoder::GuessLevel(int guess) const {
  // The level was measured through the model's low-pass; the preamble's fundamental passes
  // the guessed corner with another gain.
  const double omega = std::numbers::pi / State.BitPeriod;
  return State.Level * LowPassGain(State.LineAlpha, omega) / LowPassGain(guessAlpha_[guess], omega);
}

void SensitivePocsagDecoder::LineFits(double start, double period, double alpha, double level,
                                      double state, double previous, std::array<double, 2>& fit,
                                      std::array<double, 2>& endState) const {
  // Both values of the bit are tried, each with the better of both values of the next two
  // bits (which the tail of this one reaches into). Sample n covers [n, n + 1): the sample a
  // boundary falls in is driven by both bits in the shares of it they cover, so the model
  // follows a boundary anywhere between samples, as the sound card's sampling left it.
  const auto& s = State;
  const auto sampleOf = [](double at) { return static_cast<std::int64_t>(std::floor(at)); };
  const std::int64_t first = sampleOf(start);
  const std::int64_t middle = sampleOf(start + period);
  const std::int64_t last = sampleOf(start + 2.0 * period);
  const std::int64_t beyond = sampleOf(start + 3.0 * period);
  const double firstShare = static_cast<double>(first + 1) - start;
  const double middleShare = static_cast<double>(middle + 1) - (start + period);
  const double lastShare = static_cast<double>(last + 1) - (start + 2.0 * period);
  const auto misfit = [&](double& run, double before, double bit, double share, std::int64_t from,
                          std::int64_t to) {
    double sum = 0.0;
    double drive = share * bit + (1.0 - share) * before;
    for (std::int64_t n = from; n < to; ++n) {
      run += alpha * (drive * level - run);
      const double d = s.Raw[n & kRingMask] - run;
      sum += d * d;
      drive = bit;
    }
    return sum;
  };
  for (int h = 0; h < 2; ++h) {
    const double bit = h == 0 ? 1.0 : -1.0;
    double run = state;
    fit[h] = misfit(run, previous, bit, firstShare, first, middle);
    endState[h] = run;
    double best = 0.0;
    for (int next = 0; next < 2; ++next) {
      const double nextBit = next == 0 ? 1.0 : -1.0;
      double continued = run;
      const double nextFit = misfit(continued, bit, nextBit, middleShare, middle, last);
      for (int after = 0; after < 2; ++after) {
        double further = continued;
        const double sum =
            nextFit + misfit(further, nextBit, after == 0 ? 1.0 : -1.0, lastShare, last, beyond);
        if ((next == 0 && after == 0) || sum < best) best = sum;
      }
    }
    fit[h] += best;
  }
}

double SensitivePocsagDecoder::LineOutputSoft(double start, double period) {
  // The line output is the NRZ signal through a one-pole low-pass, so each bit's samples
  // follow from the low-pass's state at its start and the bit. The decision is the closer
  // fit, and the soft value the difference of the fits on the scale of a summed bit.
  auto& s = State;
  const double alpha = s.LineAlpha;
  const double level = s.Level;
  const auto first = static_cast<std::int64_t>(std::floor(start));
  const auto middle = static_cast<std::int64_t>(std::floor(start + period));
  const auto beyond = static_cast<std::int64_t>(std::floor(start + 3.0 * period));
  const double previous = s.HavePrevious && s.PreviousSoft <= 0 ? -1.0 : 1.0;
  std::array<double, 2> fit{};
  std::array<double, 2> endState{};
  LineFits(start, period, alpha, level, s.LineState, previous, fit, endState);
  const bool one = fit[0] <= fit[1];
  const double bit = one ? 1.0 : -1.0;
  // Timing from the fit: had the bit begun d samples later, the first sample would have
  // been driven d less by this bit and d more by the one before, and that difference runs
  // on through the low-pass. The residuals against it estimate d (only where the bit
  // changes does it say anything).
  const double share = static_cast<double>(first + 1) - start;
  double along = 0.0;
  double slopes = 0.0;
  double state = s.LineState;
  const double before = s.HavePrevious ? previous : bit;
  double drive = share * bit + (1.0 - share) * before;
  double slope = alpha * (bit - before) * level;
  for (std::int64_t n = first; n < middle; ++n) {
    state += alpha * (drive * level - state);
    drive = bit;
    const double x = s.Raw[n & kRingMask];
    along += (x - state) * slope;
    slopes += slope * slope;
    slope *= 1.0 - alpha;
    // The fit of the level: the input against the decided run of the low-pass.
    s.LevelFit += x * state;
    s.LevelNorm += state * state;
  }
  s.LineLate = slopes > 0.0 ? -along / slopes : 0.0;
  s.LineState = endState[one ? 0 : 1];
  // How far apart the two fits lie for a clean signal: the squared distance between the
  // low-pass's runs under either bit, which then decays into the next bit.
  double separation = 0.0;
  double gap = 0.0;
  for (std::int64_t n = first; n < middle; ++n) {
    gap += alpha * (2.0 * level - gap);
    separation += gap * gap;
  }
  for (std::int64_t n = middle; n < beyond; ++n) {
    gap *= 1.0 - alpha;
    separation += gap * gap;
  }
  if (separation <= 0.0) return 0.0;
  // On the scale of the discriminator's summed bit: the level times the bit period.
  return (fit[1] - fit[0]) * level * period / separation;
}

void SensitivePocsagDecoder::TakeBit(double soft) {
  auto& s = State;
  s.Shift = (s.Shift << 1) | (soft > 0 ? 1u : 0u);
  if (s.Mode == State_::kPreamble) {
    SeekSync();
  } else if (s.Mode == State_::kBatches) {
    CollectBit(soft);
  }
}

void SensitivePocsagDecoder::SeekSync() {
  auto& s = State;
  // The preamble alternates: every bit differs from the one before it. Where other corners
  // decide the preamble too, any of them seeing it keeps the lock.
  const auto alternates = [](std::uint32_t shift) {
    return std::popcount((shift ^ (shift >> 1)) & 0xFFFFu) >= 14;
  };
  const bool fromSync = s.Automatic && s.Characteristic == 1 && s.CornerFromSync;
  bool alternating = alternates(s.Shift);
  for (int h = 0; h < kCornerGuesses && fromSync && !alternating; ++h) {
    alternating = alternates(s.GuessShift[h]);
  }
  s.BitsSinceAlternation = alternating ? 0 : s.BitsSinceAlternation + 1;
  // The transmission's bits are counted from where its preamble shows, not from the start
  // of the block it was found in.
  if (alternating && !s.PreambleSeen) {
    s.PreambleSeen = true;
    s.Counts = kAlternationBits;
  }
  const auto found = [&](std::uint32_t shift) {
    if (Distance(shift, kPocsagSync) <= kFirstSyncErrors) {
      s.Inverted = false;
      return true;
    }
    if (Distance(shift, ~kPocsagSync) <= kFirstSyncErrors) {
      s.Inverted = true;
      return true;
    }
    return false;
  };
  bool sync = found(s.Shift);
  if (!sync && fromSync) {
    for (int h = 0; h < kCornerGuesses && !sync; ++h) {
      if (!found(s.GuessShift[h])) continue;
      sync = true;
      s.Shift = s.GuessShift[h];
      s.Level = GuessLevel(h);
      s.LineAlpha = guessAlpha_[h];
      s.LineState = s.GuessState[h];
    }
  }
  if (!sync) {
    if (s.BitsSinceAlternation > kPreambleTimeout) s.Mode = State_::kHunting;
    return;
  }
  // The codewords are decided with what the whole preamble and the sync word showed.
  if (fromSync) RefineCorner();
  s.Mode = State_::kBatches;
  s.LockedPeriod = s.BitPeriod;
  s.UnreadableInRow = 0;
  s.HeldCount = 0;
  protocol_.CountSync();
  s.CodewordIndex = 0;
  s.WordBits = 0;
  s.WordMagnitude = 0.0;
  s.WordWeakBits = 0;
}

void SensitivePocsagDecoder::CollectBit(double soft) {
  auto& s = State;
  const double magnitude = std::fabs(soft) / s.BitPeriod;
  s.WordReliability[s.WordBits] = magnitude;
  s.WordMagnitude += magnitude;
  if (magnitude < kWeakShare * s.Level) ++s.WordWeakBits;
  if (++s.WordBits == formats::kPocsagCodewordBits) FinishCodeword();
}

void SensitivePocsagDecoder::FinishCodeword() {
  auto& s = State;
  const std::uint32_t received = s.Inverted ? ~s.Shift : s.Shift;
  const double mean = s.WordMagnitude / formats::kPocsagCodewordBits;
  s.WordBits = 0;
  s.WordMagnitude = 0.0;
  const int weak = s.WordWeakBits;
  s.WordWeakBits = 0;
  const double levelFit = s.LevelFit;
  const double levelNorm = s.LevelNorm;
  s.LevelFit = 0.0;
  s.LevelNorm = 0.0;
  if (mean < kLostShare * s.Level) {
    EndTransmission();  // the signal has gone: silence or much weaker noise
    return;
  }
  if (s.CodewordIndex == formats::kPocsagCodewordsPerBatch) {
    if (Distance(received, kPocsagSync) > kDueSyncErrors) {
      EndTransmission();
      return;
    }
    protocol_.CountSync();
    s.CodewordIndex = 0;
    s.Fails += weak;
    return;
  }
  s.Fails += weak;
  std::optional<formats::BchCorrection> fixed = formats::BchCorrect(received);
  const bool address = fixed && !formats::IsMessageCodeword(fixed->Word);
  // Without a weak bit the word shows no noise, and the errors came from elsewhere.
  if (fixed && address && fixed->BitsFixed > 0 && weak > 0 &&
      (weak > kMostWeakBitsRepaired || !FlipsWereWeakBits(fixed->Word ^ received))) {
    fixed.reset();
  }
  auto& held = s.Held[s.CodewordIndex];
  held.Received = received;
  held.Readable = fixed.has_value();
  held.Word = fixed ? fixed->Word : received;
  held.BitsFixed = fixed ? fixed->BitsFixed : 0;
  ++s.HeldCount;
  if (fixed) {
    s.UnreadableInRow = 0;
    // The level follows the signal through codewords known to be good; for the line output
    // by how well the decided low-pass runs fit the input, which the model's bits need.
    const bool line = s.Characteristic == 1;
    const double measured = line && levelNorm > 0.0 ? s.Level * levelFit / levelNorm : mean;
    s.Level += 0.2 * (measured - s.Level);
  } else if (++s.UnreadableInRow >= kUnreadableEnd) {
    EndTransmission();  // the clock has slipped or the signal has gone
    return;
  }
  if (++s.CodewordIndex == formats::kPocsagCodewordsPerBatch) InterpretBatch();
}

void SensitivePocsagDecoder::InterpretBatch() {
  auto& s = State;
  // In a batch with many unreadable codewords the clock or the signal is failing, and an
  // address there is more likely noise than a call.
  int unreadable = 0;
  for (int k = 0; k < s.HeldCount; ++k) unreadable += s.Held[k].Readable ? 0 : 1;
  const bool failing = unreadable >= kFailingBatch;
  const bool lost = unreadable >= kLostBatch;
  protocol_.SetBitRate(block_.SampleRate / s.BitPeriod);
  for (int k = 0; k < s.HeldCount; ++k) {
    const HeldCodeword& held = s.Held[k];
    const bool address = !formats::IsMessageCodeword(held.Word) && held.Word != kPocsagIdle &&
                         held.Word != kPocsagSync;
    // Under a low-pass model told from the preamble, a corner guessed wrong lets the clock
    // slip, and the code is cyclic: a slipped address reads as another valid one.
    const bool guessedLine = s.Automatic && s.Characteristic == 1;
    // A corner found from the sync word alone fits less surely: a repaired address next to an
    // unreadable codeword is more likely a slip than a call.
    const bool refined = guessedLine && s.CornerUnresolved && held.BitsFixed > 0 && unreadable > 0;
    // Idle codewords fill most of a batch; a repaired address as near the idle codeword as
    // to itself is more likely a damaged idle (two repaired bits, four from the idle).
    const bool nearIdle =
        held.BitsFixed > 0 && Distance(held.Received, kPocsagIdle) <= held.BitsFixed + 2;
    const bool doubtful = address && (lost || refined || nearIdle ||
                                      (failing && (held.BitsFixed > 0 || guessedLine)));
    if (held.Readable && !doubtful) {
      protocol_.Codeword(held.Word, k);
      if (held.BitsFixed > 0) protocol_.CountRepaired(held.BitsFixed);
      continue;
    }
    // Kept within a message; outside one an unreadable word starts nothing.
    protocol_.CountCheckFailure();
    protocol_.UnreadableCodeword(held.Received);
  }
  s.HeldCount = 0;
}

bool SensitivePocsagDecoder::FlipsWereWeakBits(std::uint32_t flipped) const {
  const auto& reliability = State.WordReliability;
  const auto weakest = [&](int bit) {
    int weaker = 0;
    for (const double other : reliability) weaker += other < reliability[bit] ? 1 : 0;
    return weaker < kWeakestBits && reliability[bit] <= kFlippedShare * State.Level;
  };
  // On the line output a wrong decision drags its neighbour along (the low-pass state
  // carries it), so its errors come as neighbouring pairs of which one need look weak.
  const bool neighbours = std::popcount(flipped) == 2 && (flipped & (flipped >> 1)) != 0;
  const bool pairOnLine = State.Characteristic == 1 && neighbours;
  bool anyWeak = false;
  bool allWeak = true;
  for (int bit = 0; bit < formats::kPocsagCodewordBits; ++bit) {
    if ((flipped >> (31 - bit) & 1u) == 0) continue;
    const bool weak = weakest(bit);
    anyWeak = anyWeak || weak;
    allWeak = allWeak && weak;
  }
  return pairOnLine ? anyWeak : allWeak;
}

void SensitivePocsagDecoder::EndTransmission() {
  auto& s = State;
  InterpretBatch();
  protocol_.SetBitRate(block_.SampleRate / s.BitPeriod);
  protocol_.EndTransmission(s.Counts, block_.SampleRate / s.BitPeriod, s.Fails);
  s.Mode = State_::kHunting;
  s.Counts = 0;
  s.Fails = 0;
}

void SensitivePocsagDecoder::WriteStatus() {
  const auto& s = State;
  std::string text = "level\tfreq\tspeed\r\n" + std::to_string(Round(s.Level)) + "\t";
  if (s.Mode == State_::kHunting) {
    text += "no tone\tnoise";
  } else {
    const auto speed = Round(block_.SampleRate / s.BitPeriod);
    text += std::to_string(speed / 2) + "\t" + std::to_string(speed);
  }
  if (text.size() > kStatusTextLimit) text.resize(kStatusTextLimit);
  block_.SignalStatus.Set(text);
  if (s.Mode == State_::kBatches) block_.DecoderStatus.Set("POCSAG");
}

}  // namespace tonlark::decoder
