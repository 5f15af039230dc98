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
constexpr int kPeriodSteps = 6;
constexpr double kPeriodStep = 0.0025;
// A different period found while waiting for the sync word restarts the clock.
constexpr double kRelockRatio = 0.03;
// A preamble search that scores this much better than the one the clock was set from sets
// it again.
constexpr double kCleanerScore = 0.15;
// Bits without the alternating preamble pattern after which a lock without sync is dropped.
constexpr int kPreambleTimeout = 96;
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
constexpr std::size_t kStatusTextLimit = 64;

int Distance(std::uint32_t a, std::uint32_t b) { return std::popcount(a ^ b); }

}  // namespace

SensitivePocsagDecoder::SensitivePocsagDecoder(SignalBlock& block, const EventEmitter& events)
    : block_(block),
      protocol_(events, /*reportsCorrections=*/true),
      lineAlpha_(1.0 - std::exp(-2.0 * std::numbers::pi * kLineCornerHz / block.SampleRate)) {}

void SensitivePocsagDecoder::ProcessBlock() {
  State.Characteristic = CharacteristicSetting.load(std::memory_order_relaxed);
  Condition();
  if (State.Mode != State_::kBatches) SearchPreamble();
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
  const double alpha = lineAlpha_;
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
  const double period = (best + offset) / 2.0;
  if (s.Mode == State_::kPreamble) {
    // The running clock follows a preamble already; a clearly cleaner view of it (the lock
    // may have come from a block the preamble only began in) or a different period that
    // the clock does not follow sets it anew.
    const bool cleaner = topScore > s.LockScore + kCleanerScore;
    const bool other =
        std::fabs(period - s.BitPeriod) > kRelockRatio * period && s.BitsSinceAlternation > 0;
    if (!cleaner && !other) return;
  }
  s.LockScore = topScore;
  StartClock(period);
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

void SensitivePocsagDecoder::StartClock(double estimate) {
  auto& s = State;
  // The autocorrelation gives the period to a few tenths of a percent; over a whole block
  // that is enough to smear the preamble's fundamental. The period whose fundamental is
  // strongest nearby is the better one.
  double bitPeriod = estimate;
  std::complex<double> fundamental = Fundamental(estimate);
  for (int k = -kPeriodSteps; k <= kPeriodSteps; ++k) {
    const double candidate = estimate * (1.0 + k * kPeriodStep);
    const std::complex<double> sum = Fundamental(candidate);
    if (std::abs(sum) > std::abs(fundamental)) {
      fundamental = sum;
      bitPeriod = candidate;
    }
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
  s.NextBoundary = centre + std::ceil((from - bitPeriod / 2 - centre) / bitPeriod) * bitPeriod;
  s.Mode = State_::kPreamble;
  s.BitPeriod = bitPeriod;
  // The fundamental of a square wave of level A has amplitude 4A/pi.
  s.Level = 2.0 * std::abs(fundamental) / kBlockLength * std::numbers::pi / 4.0;
  if (relock) return;
  s.HavePrevious = false;
  s.LineState = 0.0;
  s.BitsSinceAlternation = 0;
  s.Shift = 0;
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
    s.NextBoundary += s.BitPeriod;
    ++s.Counts;
    TakeBit(soft);
  }
}

double SensitivePocsagDecoder::LineOutputSoft(double start, double period) {
  // The line output is the NRZ signal through a one-pole low-pass, so each bit's samples
  // follow from the low-pass's state at its start and the bit. Both values of the bit are
  // tried, each with the better of both values of the next bit (which the tail of this
  // one reaches into); the decision is the closer fit, and the soft value the difference
  // of the fits on the scale of a summed bit.
  auto& s = State;
  const double alpha = lineAlpha_;
  const double level = s.Level;
  // Sample n covers [n, n + 1); it belongs to the bit its centre lies in.
  const auto first = static_cast<std::int64_t>(std::ceil(start - 0.5));
  const auto middle = static_cast<std::int64_t>(std::ceil(start + period - 0.5));
  const auto last = static_cast<std::int64_t>(std::ceil(start + 2.0 * period - 0.5));
  const auto beyond = static_cast<std::int64_t>(std::ceil(start + 3.0 * period - 0.5));
  const auto misfit = [&](double& state, double bit, std::int64_t from, std::int64_t to) {
    double sum = 0.0;
    for (std::int64_t n = from; n < to; ++n) {
      state += alpha * (bit * level - state);
      const double d = s.Raw[n & kRingMask] - state;
      sum += d * d;
    }
    return sum;
  };
  std::array<double, 2> fit{};
  std::array<double, 2> endState{};
  for (int h = 0; h < 2; ++h) {
    const double bit = h == 0 ? 1.0 : -1.0;
    double state = s.LineState;
    fit[h] = misfit(state, bit, first, middle);
    endState[h] = state;
    // The best continuation over the next two bits.
    double best = 0.0;
    for (int next = 0; next < 2; ++next) {
      double continued = state;
      const double nextFit = misfit(continued, next == 0 ? 1.0 : -1.0, middle, last);
      for (int after = 0; after < 2; ++after) {
        double further = continued;
        const double sum = nextFit + misfit(further, after == 0 ? 1.0 : -1.0, last, beyond);
        if ((next == 0 && after == 0) || sum < best) best = sum;
      }
    }
    fit[h] += best;
  }
  const bool one = fit[0] <= fit[1];
  // Timing from the fit: had the bit begun d samples later, each of its samples would lie
  // lower along the low-pass's slope by d times that slope. The residuals against the
  // slopes estimate d (only where the bit changes does the slope say anything).
  const double bit = one ? 1.0 : -1.0;
  double along = 0.0;
  double slopes = 0.0;
  double state = s.LineState;
  for (std::int64_t n = first; n < middle; ++n) {
    const double slope = alpha * (bit * level - state);
    state += slope;
    const double x = s.Raw[n & kRingMask];
    along += (x - state) * slope;
    slopes += slope * slope;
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
  // The preamble alternates: every bit differs from the one before it.
  const std::uint32_t changes = (s.Shift ^ (s.Shift >> 1)) & 0xFFFFu;
  s.BitsSinceAlternation = std::popcount(changes) >= 14 ? 0 : s.BitsSinceAlternation + 1;
  if (Distance(s.Shift, kPocsagSync) <= kFirstSyncErrors) {
    s.Inverted = false;
  } else if (Distance(s.Shift, ~kPocsagSync) <= kFirstSyncErrors) {
    s.Inverted = true;
  } else {
    if (s.BitsSinceAlternation > kPreambleTimeout) s.Mode = State_::kHunting;
    return;
  }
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
    const bool doubtful = address && (lost || (failing && held.BitsFixed > 0));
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
