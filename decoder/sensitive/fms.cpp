#include "decoder/sensitive/fms.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonlark::decoder {
namespace {

using formats::kFmsBlockBits;
using formats::kFmsDataBits;
using State_ = SensitiveFmsState;

constexpr int kRingMask = kSensitiveFmsRingSize - 1;
static_assert((kSensitiveFmsRingSize & kRingMask) == 0);

constexpr double kCentreHz = 1500.0;
// What the sync search matches: the end of the preamble (control centres send a short one)
// and the sync word, as +1 for a one and -1 for a zero, first bit first.
constexpr std::array<double, 10> kSyncPattern = {1, 1, -1, -1, -1, 1, 1, -1, 1, -1};
// The soft bits of the pattern must agree this well on average, and each on its own sign
// (noise averages about 0.5, a clean signal over 0.8).
constexpr double kSyncMatch = 0.72;
// The status block's soft bits must average this much: noise that got past the sync search
// is turned away here long before its redundancy is looked at.
constexpr double kStatusSignal = 0.7;
// The envelope over a block may spread by at most this share of its mean.
constexpr double kEnvelopeSpread = 0.35;
// How much better a sync match found while a status block is read must be to take over.
constexpr double kBetterMatch = 0.1;
// After this many bits of a status block, noise that got past the sync search shows: a lower
// mean soft value or a restless envelope sends the search back to just past that match.
constexpr int kEarlyLook = 16;
constexpr double kEarlySignal = 0.6;
constexpr double kEarlySpread = 0.42;
// Soft bits below this are weak.
constexpr double kWeakSoft = 0.5;
// Strong ones of the preamble (12 are sent, 11 by band-limited senders) looked for right
// before the sync word; every one of them must show for a block to count. Random FSK data
// matches the sync word with a run of ones before it only rarely.
constexpr int kPreambleLook = 11;
constexpr int kMinPreambleBits = 11;
// Bits looked at before the preamble, and the strong zeros among them that mark data.
constexpr int kDataLook = 16;
constexpr int kDataZeros = 2;
// A single bit error is repaired only after a clear sync match, and only when the repaired
// bit was weak, among this many least reliable bits of its block, and at most this many bits
// of the block came out doubtful (below the second share): random data lies one bit from a
// consistent block in one case of three, but with none of its bits weak.
constexpr double kRepairSync = 0.75;
constexpr int kWeakestBits = 2;
constexpr int kMostDoubtfulBits = 3;
constexpr double kDoubtfulSoft = 0.3;
// A text block whose soft bits average less than this carries no FSK any more.
constexpr double kLostSignal = 0.6;
// Share of a transition's offset the bit timing takes on.
constexpr double kTimingGain = 0.1;

double BitPeriod(const SignalBlock& block) {
  return static_cast<double>(block.SampleRate) / formats::kFmsBitRate;
}

}  // namespace

SensitiveFmsDecoder::SensitiveFmsDecoder(SignalBlock& block, const EventEmitter& events)
    : block_(block),
      protocol_(events, FmsProtocol::TextEnd::kAtLength),
      step_(std::polar(1.0, -2.0 * std::numbers::pi * kCentreHz / block.SampleRate)) {}

void SensitiveFmsDecoder::ProcessBlock() {
  auto& s = State;
  for (int i = 0; i < kBlockLength; ++i) {
    Demodulate(i);
    const std::int64_t n = s.SamplesIn + i;
    if (s.Mode == State_::kReading) {
      // A weak match in noise may have started the reading just before a telegram: a sync
      // word that matches clearly better while the status block is read takes over.
      if (s.BlockIndex == 0 && s.Soft[n & kRingMask] < -kSyncMatch / 2) {
        const double match = SyncMatch(static_cast<double>(n));
        if (match > std::max(kSyncMatch, s.BestMatch + kBetterMatch)) {
          s.Mode = State_::kConfirming;
          s.BestMatch = match;
          s.BestAt = n;
          s.SinceBest = 0;
          continue;
        }
      }
      ReadBits(n + 1);
    } else {
      SearchSync(n);
    }
  }
  s.SamplesIn += kBlockLength;
  // Keep the oscillator on the unit circle.
  s.Oscillator /= std::abs(s.Oscillator);
  // Refresh the running sum against rounding drift.
  s.TapSum = {};
  for (const auto& tap : s.Taps) s.TapSum += tap;
  if (s.Mode == State_::kReading) block_.DecoderStatus.Set("FMS");
}

void SensitiveFmsDecoder::Demodulate(int index) {
  auto& s = State;
  const double x = block_.BlockSamples[index];
  s.DcLevel += (x - s.DcLevel) * (1.0 / 1024.0);
  const std::int64_t n = s.SamplesIn + index;
  const std::complex<double> mixed = (x - s.DcLevel) * s.Oscillator;
  s.Oscillator *= step_;
  auto& tap = s.Taps[s.TapIndex];
  s.TapSum += mixed - tap;
  tap = mixed;
  s.TapIndex = s.TapIndex + 1 == kSensitiveFmsTaps ? 0 : s.TapIndex + 1;
  // The filtered ring holds one more entry than the delay: the slot after the newest is
  // the one written kTaps samples ago.
  const int now = s.FilteredIndex;
  const int before = now + 1 == kSensitiveFmsTaps + 1 ? 0 : now + 1;
  s.FilteredIndex = before;
  s.Filtered[now] = s.TapSum;
  // Over one bit the phase turns by about a right angle, one way at 1800 Hz and the other at
  // 1200 Hz; the sine of the turn is the soft bit (+1 for a one).
  const std::complex<double> turn = s.TapSum * std::conj(s.Filtered[before]);
  const double magnitude = std::sqrt(std::norm(turn));
  const double soft = magnitude > 1e-9 ? -turn.imag() / magnitude : 0.0;
  s.Soft[n & kRingMask] = soft;
  s.Envelope[n & kRingMask] = std::sqrt(std::norm(s.TapSum));
}

double SensitiveFmsDecoder::SoftAt(double position) const {
  const auto whole = static_cast<std::int64_t>(std::floor(position));
  const double part = position - static_cast<double>(whole);
  return State.Soft[whole & kRingMask] * (1.0 - part) + State.Soft[(whole + 1) & kRingMask] * part;
}

double SensitiveFmsDecoder::SyncMatch(double lastBit) const {
  const double T = BitPeriod(block_);
  const int count = static_cast<int>(kSyncPattern.size());
  double sum = 0.0;
  for (int b = 0; b < count; ++b) {
    const double agreement = kSyncPattern[b] * SoftAt(lastBit - (count - 1 - b) * T);
    if (agreement <= 0.0) return 0.0;
    sum += agreement;
  }
  return sum / count;
}

void SensitiveFmsDecoder::SearchSync(std::int64_t n) {
  auto& s = State;
  // Candidates end on the sync word's last bit, a zero.
  const double match =
      s.Soft[n & kRingMask] < -kSyncMatch / 2 ? SyncMatch(static_cast<double>(n)) : 0.0;
  if (s.Mode == State_::kSearching) {
    if (match < kSyncMatch) return;
    s.Mode = State_::kConfirming;
    s.BestMatch = match;
    s.BestAt = n;
    s.SinceBest = 0;
    return;
  }
  if (match > s.BestMatch) {
    s.BestMatch = match;
    s.BestAt = n;
    s.SinceBest = 0;
  }
  // Half a bit past the best match, the match has peaked.
  if (++s.SinceBest < kSensitiveFmsTaps / 2) return;
  s.Mode = State_::kReading;
  s.PreambleBits = PrecededByData() ? 0 : StrongPreambleBits();
  s.SyncStrength = s.BestMatch;
  s.NextBit = static_cast<double>(s.BestAt) + BitPeriod(block_);
  s.PreviousSoft = -1.0;  // the sync word ends on a zero
  s.BitCount = 0;
  s.BlockIndex = 0;
  protocol_.Restart();
}

void SensitiveFmsDecoder::ReadBits(std::int64_t available) {
  auto& s = State;
  const double T = BitPeriod(block_);
  while (s.Mode == State_::kReading && s.NextBit + 1.0 < static_cast<double>(available)) {
    const double soft = SoftAt(s.NextBit);
    if ((soft > 0) != (s.PreviousSoft > 0)) {
      // Halfway between two different bits the soft value crosses zero when the timing is
      // right; a value still on the earlier bit's side means the bits lie later.
      const double middle = SoftAt(s.NextBit - T / 2) * (s.PreviousSoft > 0 ? 1.0 : -1.0);
      s.NextBit += kTimingGain * middle * T / 2;
    }
    s.PreviousSoft = soft;
    s.Bits[s.BitCount] = soft > 0 ? 1 : 0;
    s.Reliability[s.BitCount] = std::fabs(soft);
    s.BitEnvelope[s.BitCount] = State.Envelope[static_cast<std::int64_t>(s.NextBit) & kRingMask];
    s.NextBit += T;
    if (++s.BitCount == kEarlyLook && s.BlockIndex == 0 && !LooksLikeFsk()) {
      SearchAgainSince(s.BestAt + 1, available - 1);
      return;
    }
    if (s.BitCount == kFmsBlockBits) {
      s.BitCount = 0;
      FinishBlock();
    }
  }
}

int SensitiveFmsDecoder::StrongPreambleBits() const {
  // The sync word's first bit lies 7 bits before the best match; the preamble's ones before.
  const double T = BitPeriod(block_);
  int count = 0;
  for (int bit = 0; bit < kPreambleLook; ++bit) {
    count += SoftAt(static_cast<double>(State.BestAt) - (8 + bit) * T) > 0.0 ? 1 : 0;
  }
  return count;
}

bool SensitiveFmsDecoder::PrecededByData() const {
  // Before a telegram's preamble the channel is quiet, or carries noise or an unmodulated
  // carrier; data that goes on right up to it is other FSK traffic that happened to look
  // like a preamble and a sync word. Its sign: zeros at full strength on a steady envelope.
  const double T = BitPeriod(block_);
  const double end = static_cast<double>(State.BestAt) - (8 + kPreambleLook) * T;
  int zeros = 0;
  double sum = 0.0;
  double squares = 0.0;
  for (int bit = 0; bit < kDataLook; ++bit) {
    const double at = end - bit * T;
    zeros += SoftAt(at) < -kWeakSoft ? 1 : 0;
    const double e = State.Envelope[static_cast<std::int64_t>(at) & kRingMask];
    sum += e;
    squares += e * e;
  }
  const double mean = sum / kDataLook;
  const double spread = std::sqrt(std::max(0.0, squares / kDataLook - mean * mean));
  return zeros >= kDataZeros && mean > 0.0 && spread < kEnvelopeSpread * mean;
}

bool SensitiveFmsDecoder::Repair(formats::FmsBlockBitArray& bits) const {
  const formats::FmsBlockBitArray received = bits;
  const int fixed = formats::FmsCorrectSingleBit(bits);
  if (fixed <= 0) return fixed == 0;
  // In a text whose sender writes parity, the parity is a second witness: a flip that mends
  // the one character it marks is the error; one it contradicts would write a wrong text.
  if (State.BlockIndex >= 1) {
    const bool first = State.BlockIndex == 1;
    const bool agrees = formats::FmsRepairAgreesWithParity(received, bits, first);
    if (protocol_.TextCarriesParity()) {
      if (agrees) return true;
      bits = received;
      return false;
    }
    // The first blocks of a text: a repair that leaves the block's parity whole is the
    // sender's parity speaking; otherwise the text may be an older sender's, without parity.
    if (agrees && formats::FmsParityConsistent(bits, first)) return true;
  }
  // Elsewhere the redundancy alone is too short to trust a repair on random data: only a
  // clear start, few doubtful bits and a weak flipped bit let it stand.
  const auto& reliability = State.Reliability;
  const auto doubtful = std::count_if(reliability.begin(), reliability.end(),
                                      [](double r) { return r < kDoubtfulSoft; });
  bool trusted = State.SyncStrength >= kRepairSync && doubtful <= kMostDoubtfulBits;
  for (int bit = 0; bit < kFmsBlockBits && trusted; ++bit) {
    if (bits[bit] == received[bit]) continue;
    int weaker = 0;
    for (const double other : reliability) weaker += other < reliability[bit] ? 1 : 0;
    trusted = reliability[bit] < kWeakSoft && weaker < kWeakestBits;
  }
  if (!trusted) bits = received;
  return trusted;
}

bool SensitiveFmsDecoder::Modulated(const formats::FmsBlockBitArray& bits) {
  return std::any_of(bits.begin(), bits.end(), [&](std::uint8_t bit) { return bit != bits[0]; });
}

bool SensitiveFmsDecoder::CarriesFsk(int bits, double spreadShare) const {
  // FSK keeps its envelope; noise alone has the restless envelope of a Rayleigh variable
  // (a spread of about half its mean).
  double sum = 0.0;
  double squares = 0.0;
  for (int bit = 0; bit < bits; ++bit) {
    const double e = State.BitEnvelope[bit];
    sum += e;
    squares += e * e;
  }
  const double mean = sum / bits;
  if (mean <= 0.0) return false;
  const double spread = std::sqrt(std::max(0.0, squares / bits - mean * mean));
  return spread < spreadShare * mean;
}

bool SensitiveFmsDecoder::LooksLikeFsk() const {
  double sum = 0.0;
  for (int bit = 0; bit < kEarlyLook; ++bit) sum += State.Reliability[bit];
  return sum / kEarlyLook >= kEarlySignal && CarriesFsk(kEarlyLook, kEarlySpread);
}

void SensitiveFmsDecoder::SearchAgainSince(std::int64_t from, std::int64_t to) {
  auto& s = State;
  s.Mode = State_::kSearching;
  s.BlockIndex = 0;
  protocol_.Restart();
  for (std::int64_t n = from; n <= to && s.Mode != State_::kReading; ++n) SearchSync(n);
}

void SensitiveFmsDecoder::FinishBlock() {
  auto& s = State;
  double mean = 0.0;
  for (const double r : s.Reliability) mean += r;
  mean /= kFmsBlockBits;
  formats::FmsBlockBitArray bits = s.Bits;
  const double needed = s.BlockIndex == 0 ? kStatusSignal : kLostSignal;
  // A block of one frequency throughout, or one bit away from it, is a steady tone (another
  // signal's, a harmonic of a POCSAG preamble), not a block.
  const bool consistent = mean >= needed && s.PreambleBits >= kMinPreambleBits &&
                          CarriesFsk(kFmsBlockBits, kEnvelopeSpread) && Modulated(s.Bits) &&
                          Repair(bits) && Modulated(bits);
  FmsSlotArray slots{};
  std::copy(bits.begin(), bits.end(), slots.begin());
  if (s.BlockIndex == 0) {
    // A status that stays inconsistent is not shown.
    if (!consistent) {
      EndTelegram();
      return;
    }
    protocol_.Block(slots);
    s.BlockIndex = 1;
    return;
  }
  if (s.BlockIndex == 1) {
    // Only a consistent block starts a text: whatever follows a status otherwise (another
    // transmission, noise) is not text.
    if (!consistent) {
      EndTelegram();
      return;
    }
    s.BlockIndex = 2;
  } else {
    if (mean < kLostSignal) {
      EndTelegram();
      return;
    }
    // The text is kept; an inconsistent block shows its redundancy as undecided.
    if (!consistent) std::fill(slots.begin() + kFmsDataBits, slots.end(), 2);
  }
  // The call layer says when the text has all its blocks.
  if (!protocol_.Block(slots)) EndTelegram();
}

void SensitiveFmsDecoder::EndTelegram() {
  auto& s = State;
  protocol_.EndTransmission();
  s.Mode = State_::kSearching;
  s.BlockIndex = 0;
}

}  // namespace tonlark::decoder
