#include "decoder/exact/pocsag.h"

#include <cmath>
#include <cstdio>

#include "base/convert.h"
#include "base/numeric.h"
#include "formats/pocsag_codeword.h"

namespace tonlark::decoder {
namespace {

using formats::kPocsagIdle;
using formats::kPocsagSync;
using formats::kPocsagSyncInverted;

constexpr std::array<double, 6> kDiscriminatorWeights{-1.0, -1.0, -1.0, 1.0, 1.0, 1.0};
constexpr std::array<double, 6> kLineOutputWeights{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};

constexpr std::size_t kStatusTextLimit = 64;

// The bit periods the clock follows, in samples (about 441 to 2756 bit/s at 11025 Hz).
constexpr double kPocsagMinPeriod = 4.0;
constexpr double kPocsagMaxPeriod = 25.0;

// Non-negative remainder for ring indices (the ring size is a power of two).
static_assert((kPocsagRingSize & (kPocsagRingSize - 1)) == 0);
constexpr int Wrap(int index) { return index & (kPocsagRingSize - 1); }

std::string Limited(std::string text) {
  if (text.size() > kStatusTextLimit) text.resize(kStatusTextLimit);
  return text;
}

}  // namespace

PocsagDecoder::PocsagDecoder(SignalBlock& block, const EventEmitter& events,
                             std::uint64_t ditherSeed)
    : block_(block), protocol_(events, /*reportsCorrections=*/false), dither_(ditherSeed) {}

void PocsagDecoder::PocsagApplyInputMode() {
  const int mode = PocsagInputMode.load();
  if (mode == 0 || mode == 1) pendingWeightMode_.store(mode);
}

void PocsagDecoder::AdoptPendingWeights() {
  const int mode = pendingWeightMode_.exchange(-1);
  if (mode == 0) {
    State.PocsagWeights = kDiscriminatorWeights;
    State.PocsagTopShare = 1.0;
  }
  if (mode == 1) {
    State.PocsagWeights = kLineOutputWeights;
    State.PocsagTopShare = kPocsagLineOutputTopShare;
  }
}

void PocsagDecoder::PocsagProcessBlock() {
  AdoptPendingWeights();
  PocsagConditionBlock();
  PocsagDetectRuns();
  PocsagEstimatePeriod();
  PocsagWriteSignalStatus();
  auto& s = State;
  if (s.PocsagState > 0) {
    if (s.PocsagState > 2) {
      block_.DecoderStatus.Set(
          Limited("POCSAG\r\nidles\tsyncs\tfails\tcount\r\n" + std::to_string(protocol_.Idles()) +
                  "\t" + std::to_string(protocol_.Syncs()) + "\t" + std::to_string(s.PocsagFails) +
                  "\t" + std::to_string(s.PocsagBitSum)));
    }
    PocsagConvertRuns();
  }
  if (s.PocsagState == 1 || s.PocsagState == 2) PocsagSearchSync();
  if (s.PocsagState == 3) PocsagCollectCodewords();
  PocsagInterpret();
  if (s.PocsagEnded && s.PocsagState > 0) PocsagCloseTransmission();
}

// ---- Front end -----------------------------------------------------------------------

void PocsagDecoder::PocsagConditionBlock() {
  auto& s = State;
  auto& work = s.PocsagWork;
  // The three steps run sample by sample in one pass; each keeps its own state in order,
  // so this is the same as three passes over the block.
  double peak = s.PocsagPeak;
  double filterPeak = s.PocsagFilterPeak;
  const auto w = s.PocsagWeights;
  double t0 = s.PocsagTaps[0], t1 = s.PocsagTaps[1], t2 = s.PocsagTaps[2];
  double t3 = s.PocsagTaps[3], t4 = s.PocsagTaps[4], t5 = s.PocsagTaps[5];
  for (int i = 0; i < kBlockLength; ++i) {
    // Dither.
    const double x = block_.BlockSamples[i] + dither_.Next() - 0.5;
    // Slow level normalisation: the filter and the thresholds below see a signal of unit
    // peak whatever the receiver's output level.
    const double magnitude = std::fabs(x);
    peak = magnitude > peak ? magnitude : peak * 0.9999;
    if (peak < 1.0) peak = 1.0;
    // At the floor the input holds nothing but the dither.
    s.PocsagDitherOnly[i] = peak == 1.0;
    // Six-tap filter: the discriminator weights differentiate a flat NRZ signal into a peak
    // per bit edge, the line-output weights smooth an integrated signal whose extrema
    // already lie at the edges. Index 0 is the newest sample.
    t5 = t4;
    t4 = t3;
    t3 = t2;
    t2 = t1;
    t1 = t0;
    t0 = x / peak;
    double y = 0.0;
    y += w[0] * t0;
    y += w[1] * t1;
    y += w[2] * t2;
    y += w[3] * t3;
    y += w[4] * t4;
    y += w[5] * t5;
    // Second normalisation: only positive excursions raise the filter peak.
    filterPeak = y > filterPeak ? y : filterPeak * 0.9999;
    if (filterPeak < 1.0) filterPeak = 1.0;
    work[i] = y / filterPeak;
  }
  s.PocsagPeak = peak;
  s.PocsagFilterPeak = filterPeak;
  s.PocsagTaps = {t0, t1, t2, t3, t4, t5};
}

void PocsagDecoder::AppendRun(double run, bool ditherOnly) {
  State.PocsagRunDitherOnly[State.PocsagRunWrite] = ditherOnly;
  State.PocsagRunRing[State.PocsagRunWrite] = run;
  State.PocsagRunWrite = Wrap(State.PocsagRunWrite + 1);
}

void PocsagDecoder::PocsagDetectRuns() {
  auto& s = State;
  if (std::abs(s.PocsagHalfWave) < 1) s.PocsagHalfWave = 1;
  // Locals for the per-sample state; written back at the end of the block.
  int halfWave = s.PocsagHalfWave;
  double peakValue = s.PocsagPeakValue;
  int peakPos = s.PocsagPeakPos;
  int lastPeakPos = s.PocsagLastPeakPos;
  int quietCount = s.PocsagQuietCount;
  const double topShare = s.PocsagTopShare;
  const bool lastOfTop = topShare < 1.0;
  for (int i = 0; i < kBlockLength; ++i) {
    const double v = s.PocsagWork[i];
    const double level = halfWave * v;
    if (level > peakValue) {
      peakValue = level;
      peakPos = i;
    } else if (lastOfTop && level >= peakValue * topShare) {
      peakPos = i;  // still on the top: the edge is where the signal leaves it
    }
    // Hysteresis: a half wave ends only when the signal goes beyond -0.3 on the other side.
    if (level < -0.3) {
      AppendRun(Wrap(peakPos + kBlockLength - lastPeakPos) * halfWave, s.PocsagDitherOnly[i]);
      halfWave = v > 0 ? 1 : -1;
      peakValue = halfWave * v;
      lastPeakPos = peakPos;
      peakPos = i;
      quietCount = 0;
    }
    if (++quietCount > 1000) {
      if (peakPos != lastPeakPos) {
        AppendRun(Wrap(peakPos + kBlockLength - lastPeakPos) * halfWave, s.PocsagDitherOnly[i]);
      }
      AppendRun(kPocsagGapMark, s.PocsagDitherOnly[i]);
      quietCount = 0;
      lastPeakPos = i;
      peakPos = i;
    }
  }
  s.PocsagHalfWave = halfWave;
  s.PocsagPeakValue = peakValue;
  s.PocsagPeakPos = peakPos;
  s.PocsagLastPeakPos = lastPeakPos;
  s.PocsagQuietCount = quietCount;
}

// ---- Bit clock -----------------------------------------------------------------------

void PocsagDecoder::PocsagEstimatePeriod() {
  auto& s = State;
  auto& h = s.PocsagRunClasses;
  const double sampleRate = block_.SampleRate;
  double P = s.PocsagPeriod;
  const int pending = Wrap(s.PocsagRunWrite - s.PocsagRunRead);
  for (int n = 0; n < pending; ++n) {
    const int i = s.PocsagRunRead;
    if (P < kPocsagMinPeriod) P = kPocsagMinPeriod;
    const double L = std::fabs(s.PocsagRunRing[i]);
    const double q = RoundEven(L / P);
    const double d = q > 0 ? L - q * P : 0.0;
    P += d / 10;
    if (P < kPocsagMinPeriod) P = kPocsagMinPeriod;
    if (P > kPocsagMaxPeriod) P = kPocsagMaxPeriod;
    // Octave down: runs of two or more periods dominate, P is half the true period.
    if ((2 * h[1] < h[2] || 2 * h[1] < h[3] || 2 * h[1] < h[4]) && P < 12) {
      P = 2 * P;
      const auto o = h;
      h = {o[0] + o[1] / 2, o[1] / 2 + o[2] + o[3] / 2, o[3] / 2 + o[4], 0.0, 0.0};
    }
    // Octave up: runs of about zero periods dominate, P is twice the true period.
    if (h[0] > h[1] && P > 8) {
      P = P / 2;
      const auto o = h;
      h = {o[0] / 2, o[0] / 2 + o[1] / 4, o[1] / 2, o[1] / 4 + o[2] / 4, o[2] / 2};
    }
    for (auto& weight : h) weight *= 0.98;
    const double k = RoundEven(L / P);
    h[k > 4 ? 4 : static_cast<int>(k)] += 2;

    s.PocsagHistoryNewest = (s.PocsagHistoryNewest + 1) % 200;
    s.PocsagPeriodHistory[s.PocsagHistoryNewest] = P;
    const double A = PeriodHistoryAt(100);
    const bool lost = std::fabs(A - P) / (A + P) > 0.1 || h[1] / 4 < h[0] || L > 20 * P;
    if (lost) {
      if (s.PocsagState > 0 && !s.PocsagEnded) {
        // In double: SampleRate times a long transmission's bit count leaves 32 bits.
        if (s.PocsagRunSum > 0) {
          s.PocsagSpeed = sampleRate * static_cast<double>(s.PocsagBitSum) / s.PocsagRunSum;
        }
        s.PocsagEnded = true;
        s.PocsagCounts = s.PocsagBitSum;
        if (s.PocsagState > 1) EndMark(i);
      }
      s.PocsagRunSum = 0;
      s.PocsagBitSum = 0;
    }
    if (s.PocsagBitSum > 50 && s.PocsagState == 0) {
      s.PocsagState = 1;
      s.PocsagBitWrite = 0;
      s.PocsagBitRead = 0;
      protocol_.BeginTransmission();
      s.PocsagBitPeriod = s.PocsagRunSum / s.PocsagBitSum;
      StartSearch(i);
      s.PocsagRunSum = 0;
      s.PocsagBitSum = 0;
      // Count the runs since the start of the signal again with the fixed period.
      const double lockT = s.PocsagBitPeriod;
      for (int j = s.PocsagStartRun; j != i; j = Wrap(j + 1)) {
        const double runLength = std::fabs(s.PocsagRunRing[j]);
        const double runBits = RoundEven(runLength / lockT);
        if (runBits >= 1 && runBits <= 9 && std::fabs(runLength - runBits * lockT) / lockT < 0.25) {
          s.PocsagRunSum += runLength;
          s.PocsagBitSum += static_cast<int>(runBits);
        }
      }
      if (s.PocsagBitSum > 0) s.PocsagBitPeriod = s.PocsagRunSum / s.PocsagBitSum;
      if (s.PocsagBitPeriod < kPocsagMinPeriod) {
        // Runs that average less than the shortest bit period the clock follows are noise,
        // the discriminator output of a receiver without signal. A lock on them would hold
        // into a following 2400 bit/s transmission, whose period differs from theirs too
        // little for the loss test, and garble it: no lock, and counting starts afresh.
        s.PocsagState = 0;
        s.PocsagRunSum = 0;
        s.PocsagBitSum = 0;
      }
    }
    if (s.PocsagState == 0) {
      const double bits = RoundEven(L / P);
      if (s.PocsagRunDitherOnly[i]) {
        // Runs of the dither alone (digital silence) look steady enough to lock on, and
        // such a lock would hold through the start of a fast transmission: they never
        // count towards a lock.
        s.PocsagRunSum = 0;
        s.PocsagBitSum = 0;
      } else if (bits >= 1 && bits <= 9) {
        s.PocsagRunSum += L;
        s.PocsagBitSum += static_cast<int>(bits);
      }
    } else {
      const double bitT = s.PocsagBitPeriod;
      const double bits = RoundEven(L / bitT);
      if (bits >= 1 && bits <= 9 && std::fabs(L - bits * bitT) / bitT < 0.25) {
        s.PocsagRunSum += L;
        s.PocsagBitSum += static_cast<int>(bits);
      }
    }
    s.PocsagRunRead = Wrap(s.PocsagRunRead + 1);
    s.PocsagPeriodSmooth = 0.99 * s.PocsagPeriodSmooth + 0.01 * P;
    s.PocsagPeriod = P;
  }
  if (s.PocsagPeriodSmooth > 0) {
    s.PocsagShownSpeed = static_cast<int>(Round(sampleRate / s.PocsagPeriodSmooth));
  }
}

double PocsagDecoder::PeriodHistoryAt(int index) const {
  // Index 199 is the newest value, index 0 the oldest of the last 200.
  return State.PocsagPeriodHistory[(State.PocsagHistoryNewest + 1 + index) % 200];
}

void PocsagDecoder::StartSearch(int lockRun) {
  auto& s = State;
  const double T = s.PocsagBitPeriod;
  double bad = 0;
  double drift = 0;
  int count = 0;
  int i = lockRun;
  bool found = false;
  while (!found && count < 500) {
    const double L = std::fabs(s.PocsagRunRing[i]);
    const double d = L - RoundEven(L / T) * T;
    drift += d;
    if (std::fabs(d) / T > 0.25 || L < 2) {
      bad += 1;
    } else {
      bad *= 0.99;
    }
    found = bad > 10 || L > 40 * T || std::fabs(drift) > 10;
    i = Wrap(i - 1);
    ++count;
  }
  if (found) {
    s.PocsagStartRun = i;
    s.PocsagConvertRead = i;
  }
}

void PocsagDecoder::EndMark(int lossRun) {
  auto& s = State;
  const double T = s.PocsagBitPeriod;
  int good = 0;
  int i = lossRun;
  for (int count = 0; count <= 500; ++count) {
    const double L = std::fabs(s.PocsagRunRing[i]);
    const double q = RoundEven(L / T);
    if (std::fabs(L - q * T) / T <= 0.25 && L >= 2 && L <= 40 * T) {
      ++good;
    } else {
      good = 0;
    }
    if (good > 10) {
      // i is the oldest of the last eleven good runs; the conversion stops right after
      // the newest of them.
      s.PocsagRunRing[Wrap(i + 11)] = kPocsagGapMark;
      return;
    }
    i = Wrap(i - 1);
  }
}

void PocsagDecoder::PocsagWriteSignalStatus() {
  const auto& s = State;
  const auto& h = s.PocsagRunClasses;
  std::string text = "level\tfreq\tspeed\r\n" + std::to_string(Round(s.PocsagPeak)) + "\t";
  text += h[1] > 90 ? std::to_string(s.PocsagShownSpeed / 2) : std::string("no tone");
  text += "\t";
  text +=
      h[1] / 10 > h[0] && h[4] < h[1] ? std::to_string(s.PocsagShownSpeed) : std::string("noise");
  block_.SignalStatus.Set(Limited(std::move(text)));
}

void PocsagDecoder::PocsagConvertRuns() {
  auto& s = State;
  const double T = s.PocsagBitPeriod;
  int write = s.PocsagBitWrite;
  const auto append = [&](double bit) {
    s.PocsagBitRing[write] = bit;
    write = Wrap(write + 1);
  };
  for (int read = s.PocsagConvertRead; read != s.PocsagRunWrite; read = Wrap(read + 1)) {
    const double run = s.PocsagRunRing[read];
    const double sign = run > 0 ? 1.0 : -1.0;
    const double L = std::fabs(run);
    if (L >= kPocsagGapMark) {
      append(kPocsagGapMark);
    } else {
      const double k = RoundEven(L / T);
      for (int j = 1; j < k; ++j) append(sign);
      // The last bit of a run that does not fit the clock well is marked weak.
      append(std::fabs(L - k * T) / T <= 0.4 ? sign : sign / 4);
    }
  }
  s.PocsagConvertRead = s.PocsagRunWrite;
  s.PocsagBitWrite = write;
}

// ---- Batch decoder -------------------------------------------------------------------

int PocsagDecoder::BitsAvailable() const {
  return Wrap(State.PocsagBitWrite - State.PocsagBitRead);
}

double PocsagDecoder::ReadBit() {
  const double v = State.PocsagBitRing[State.PocsagBitRead];
  State.PocsagBitRead = Wrap(State.PocsagBitRead + 1);
  return v;
}

void PocsagDecoder::PocsagSearchSync() {
  auto& s = State;
  bool found = false;
  while (!found && BitsAvailable() > 0) {
    const double v = ReadBit();
    s.PocsagWeakRing[s.PocsagWeakWrite] = std::fabs(v) < 0.5 ? 1 : 0;
    s.PocsagWeakWrite = (s.PocsagWeakWrite + 1) % 32;
    s.PocsagShift = (s.PocsagShift << 1) | (v > 0 ? 1u : 0u);
    // Either polarity: the receiver may deliver the signal upside down.
    if (s.PocsagShift == kPocsagSync) {
      found = true;
      s.PocsagInverted = false;
    } else if (s.PocsagShift == kPocsagSyncInverted) {
      found = true;
      s.PocsagShift = kPocsagSync;
      s.PocsagInverted = true;
    }
    if (found) {
      if (s.PocsagState == 1) s.PocsagFails = 0;
      s.PocsagState = 3;
      for (const int weak : s.PocsagWeakRing) s.PocsagFails += weak;
      s.PocsagWordBits = 0;
    }
  }
  s.PocsagBatch.fill(0);
  s.PocsagBatch[0] = s.PocsagShift;
  s.PocsagBatchCount = 1;
}

void PocsagDecoder::PocsagCollectCodewords() {
  auto& s = State;
  while (!s.PocsagBatchReady && BitsAvailable() > 0) {
    const double v = ReadBit();
    if (v == kPocsagGapMark) s.PocsagBatchReady = true;
    if (std::fabs(v) < 0.5) ++s.PocsagFails;
    s.PocsagShift = (s.PocsagShift << 1) | (v > 0 ? 1u : 0u);
    if (++s.PocsagWordBits < 32) continue;
    s.PocsagWordBits = 0;
    if (s.PocsagInverted) s.PocsagShift = ~s.PocsagShift;
    const std::uint32_t word = s.PocsagShift;
    s.PocsagBatch[s.PocsagBatchCount] = word;
    if (formats::BchSyndrome(word) != 0) protocol_.CountCheckFailure();
    ++s.PocsagBatchCount;
    // An all-zero word means a signal that no longer changes: it ends the batch and is
    // not interpreted.
    if (s.PocsagBatchCount == 17 || word == 0) {
      s.PocsagBatchReady = true;
      s.PocsagState = 2;
      s.PocsagBatchPos = 0;
      if (word == 0) --s.PocsagBatchCount;
    }
  }
  if (s.PocsagEnded) {
    // A batch cut short by the end of the transmission is interpreted as far as it came.
    s.PocsagBatchPos = 0;
    s.PocsagBatchReady = true;
  }
}

void PocsagDecoder::PocsagInterpret() {
  auto& s = State;
  if (!s.PocsagBatchReady) return;
  // The rate the bit clock locked on; the measured speed is known only when the
  // transmission ends.
  protocol_.SetBitRate(s.PocsagBitPeriod > 0 ? block_.SampleRate / s.PocsagBitPeriod : 0.0);
  // Element k of the batch holds position k - 1 (element 0 is the sync word).
  for (; s.PocsagBatchPos < s.PocsagBatchCount; ++s.PocsagBatchPos) {
    protocol_.Codeword(s.PocsagBatch[s.PocsagBatchPos], s.PocsagBatchPos - 1);
  }
  s.PocsagBatchReady = false;
}

void PocsagDecoder::PocsagCloseTransmission() {
  auto& s = State;
  protocol_.EndTransmission(s.PocsagCounts, s.PocsagSpeed, s.PocsagFails);
  s.PocsagFails = 0;
  s.PocsagEnded = false;
  s.PocsagState = 0;
  s.PocsagBatchPos = 0;
}

}  // namespace tonlark::decoder
