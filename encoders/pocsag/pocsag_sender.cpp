#include "encoders/pocsag/pocsag_sender.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

#include "base/locale.h"
#include "base/numeric.h"
#include "formats/pocsag_codeword.h"

namespace tonlark::encoders {

using formats::BchEncode;
using formats::kPocsagIdle;
using formats::kPocsagSync;

namespace {

constexpr std::uint8_t kEndOfText = 4;  // EOT, the alphanumeric end and fill character
constexpr int kNumericFill = 0xC;

// Element of TxBatch that takes the address codeword: the first position of its frame.
int FrameElement(int address) { return 2 * (address & 7) + 1; }

// Shifts characters of `bitsPerCharacter` bits, LSB first, into 20-bit message words behind
// the message flag: the text, then end characters until the word that holds the first bit
// of the first end character is full (that character itself may be cut short).
template <typename CodeOf>
int PackMessage(std::string_view text, int bitsPerCharacter, CodeOf codeOf,
                std::array<std::uint32_t, kTxMaxMessageWords>& words) {
  const std::size_t length = text.size();
  int bits = 0;
  std::size_t taken = 0;
  std::uint32_t word = 1;
  int code = 0;
  int count = 0;
  while (bits % 20 != 0 || taken <= length) {
    if (bits % bitsPerCharacter == 0) {
      code = codeOf(taken < length ? text[taken] : std::optional<char>{});
      ++taken;
    }
    word = word * 2 + ((static_cast<unsigned>(code) >> (bits % bitsPerCharacter)) & 1u);
    ++bits;
    if (bits % 20 == 0) {
      if (count < kTxMaxMessageWords) words[count] = word;
      ++count;
      word = 1;
    }
  }
  return count;
}

}  // namespace

std::string_view TxResultText(TxResult result) {
  switch (result) {
    case TxResult::kOk:
      return "";
    case TxResult::kBitStreamFull:
      return "transmission too long: it would exceed 20001 bits";
    case TxResult::kMessageTooLong:
      return "message too long: more than 100 codewords (at most 285 alphanumeric characters or "
             "499 digits)";
  }
  return "";
}

PocsagSender::PocsagSender(const LanguageTable& language, std::uint64_t seed)
    : language_(language), dither_(seed) {
  ResetBatch();
}

void PocsagSender::BeginTransmission(int preambleLength) {
  const int length = std::clamp(preambleLength, 0, kTxMaxPreamble);
  for (int i = 0; i < length; ++i) TxBits[i] = i & 1;
  TxBitCount = length;
  TxBitPos = 0;
  streamStarting_ = true;
  filterTail_ = 0;
  ResetBatch();
}

void PocsagSender::ResetBatch() {
  TxBatch[0] = kPocsagSync;
  std::fill(TxBatch.begin() + 1, TxBatch.end(), kPocsagIdle);
}

void PocsagSender::AppendWord(std::uint32_t word) {
  for (int bit = 31; bit >= 0; --bit) TxBits[TxBitCount++] = static_cast<int>((word >> bit) & 1u);
}

TxResult PocsagSender::EmitBatch() {
  if (TxBitCount + formats::kPocsagBatchBits > kTxMaxBits) return TxResult::kBitStreamFull;
  for (std::uint32_t word : TxBatch) AppendWord(word);
  return TxResult::kOk;
}

void PocsagSender::PlaceAddress(int address, int function) {
  TxBatch[FrameElement(address)] =
      BchEncode(formats::AddressInformation(static_cast<std::uint32_t>(address), function));
}

bool PocsagSender::BatchHasRoom(int element, int count) const {
  const int last = std::max(15, element + count - 1);
  for (int e = element; e <= last; ++e) {
    if (e >= kTxBatchElements || TxBatch[e] != kPocsagIdle) return false;
  }
  return true;
}

int PocsagSender::NumericCode(char character) {
  switch (character) {
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return character - '0';
    case 'U':
    case 'u':
      return 0xB;
    case ' ':
      return 0xC;
    case '-':
      return 0xD;
    case ')':
    case ']':
    case '}':
      return 0xE;
    case '(':
    case '[':
    case '{':
      return 0xF;
    default:
      return 0xA;
  }
}

int PocsagSender::PackAlpha(std::string_view text) {
  const auto& table = language_.CharTable;
  return PackMessage(
      text, 7,
      [&table](std::optional<char> c) {
        return static_cast<int>(table[c ? static_cast<std::uint8_t>(*c) : kEndOfText]);
      },
      TxMessageWords);
}

int PocsagSender::PackNumeric(std::string_view text) {
  return PackMessage(
      text, 4, [](std::optional<char> c) { return c ? NumericCode(*c) : kNumericFill; },
      TxMessageWords);
}

TxResult PocsagSender::QueueMessageCall(int address, int function, int count) {
  if (count > kTxMaxMessageWords) return TxResult::kMessageTooLong;
  int element = FrameElement(address);
  if (!BatchHasRoom(element, count)) {
    if (TxResult r = EmitBatch(); r != TxResult::kOk) return r;
    ResetBatch();
  }
  PlaceAddress(address, function);
  for (int i = 0; i < count; ++i) {
    ++element;
    TxBatch[element] = BchEncode(TxMessageWords[i]);
    if (element == kTxBatchElements - 1) {
      if (TxResult r = EmitBatch(); r != TxResult::kOk) return r;
      ResetBatch();
      element = 0;
    }
  }
  return TxResult::kOk;
}

TxResult PocsagSender::QueueAlphaCall(int address, int function, std::string_view text) {
  return QueueMessageCall(address, function, PackAlpha(text));
}

TxResult PocsagSender::QueueNumericCall(int address, int function, std::string_view text) {
  return QueueMessageCall(address, function, PackNumeric(text));
}

TxResult PocsagSender::QueueToneCall(int address, int function) {
  if (!BatchHasRoom(FrameElement(address), 1)) {
    if (TxResult r = EmitBatch(); r != TxResult::kOk) return r;
    ResetBatch();
  }
  PlaceAddress(address, function);
  return TxResult::kOk;
}

TxResult PocsagSender::BuildTransmission(int preambleLength, std::span<const PocsagCall> calls) {
  BeginTransmission(preambleLength);
  for (const PocsagCall& call : calls) {
    TxResult result = TxResult::kOk;
    switch (call.Mode) {
      case PocsagCallMode::kAlpha:
        result = QueueAlphaCall(call.Address, call.Function, call.Text);
        break;
      case PocsagCallMode::kNumeric:
        result = QueueNumericCall(call.Address, call.Function, call.Text);
        break;
      case PocsagCallMode::kTone:
        result = QueueToneCall(call.Address, call.Function);
        break;
    }
    if (result != TxResult::kOk) return result;
  }
  return EmitBatch();
}

int PocsagSender::BuildStepTable() {
  const int harmonics = static_cast<int>(Round(64.0 * CutoffFrequency / SampleRate));
  StepTable.fill(0.0);
  double norm = 0.0;
  for (int h = 0; h <= harmonics; ++h) {
    const double order = 2.0 * h + 1.0;
    for (int i = 0; i < kStepTableLength; ++i) {
      StepTable[i] += std::sin(order * std::numbers::pi * (i + 512) / 1024.0) / order;
    }
    norm += std::sin(order * std::numbers::pi / 2.0) / order;
  }
  for (int i = 0; i < kStepTableLength; ++i) {
    StepTable[i] = StepTable[i] / norm + (i < 512 ? -1.0 : 1.0);
    StepTable[i] *= (1.0 - std::cos(2.0 * std::numbers::pi * i / 1024.0)) / 2.0;
  }
  return harmonics;
}

bool PocsagSender::GenerateSamples(std::span<double, kSynthesisBlockLength> block) {
  std::fill(block.begin(), block.end(), 0.0);
  // The send refuses such rates; a rate set here directly must not hold the output forever
  // either, since without a bit boundary the stream would never run out.
  if (BitRateRefusal(BitRate, SampleRate)) {
    TxBitPos = TxBitCount;
    filterTail_ = 0;
    return true;
  }
  if (!(BitPhase >= 0.0 && BitPhase < 1.0)) BitPhase = 0.0;
  if (streamStarting_) {
    streamStarting_ = false;
    // The plain square wave starts every transmission on a bit boundary; the filtered
    // signal runs on from where the previous transmission left its delay line.
    if (!AliasingFilter) {
      BitPhase = 0.0;
      PlainLevel = 2 * TxBits[0] - 1;
    }
  }
  if (AliasingFilter) {
    GenerateFiltered(block);
  } else {
    GeneratePlain(block);
  }
  return TxBitPos >= TxBitCount && filterTail_ == 0;
}

void PocsagSender::GeneratePlain(std::span<double, kSynthesisBlockLength> block) {
  const double increment = BitRate / SampleRate;
  for (double& sample : block) {
    if (TxBitPos >= TxBitCount) break;
    sample = PlainLevel * OutputLevel + (dither_.Next() - 0.5);
    const double phase = Frac(BitPhase + increment);
    const bool boundary = phase < BitPhase;
    BitPhase = phase;
    if (boundary) {
      ++TxBitPos;
      if (TxBitPos < TxBitCount) PlainLevel = 2 * TxBits[TxBitPos] - 1;
    }
  }
}

void PocsagSender::GenerateFiltered(std::span<double, kSynthesisBlockLength> block) {
  const double increment = BitRate / SampleRate;
  for (double& sample : block) {
    if (TxBitPos >= TxBitCount && filterTail_ == 0) break;
    const double before = BitPhase;
    const double after = Frac(before + increment);
    BitPhase = after;
    const bool boundary = after < before;
    if (boundary && TxBitPos < TxBitCount) {
      const int bit = TxBits[TxBitPos];
      if (bit != FilterBit) {
        FilterBit = bit;
        // Sixteenths of a sample between the edge and this sample; the clamp only guards
        // against rounding when the old phase lies a hair below 1.
        const int sixteenth = std::min(
            kStepPhases - 1, static_cast<int>(kStepPhases * after / (after + 1.0 - before)));
        const double sign = 2.0 * bit - 1.0;
        for (int j = 0; j < kStepTaps; ++j) {
          StepDelay[j] += sign * StepTable[kStepPhases * j + sixteenth];
        }
      }
      ++TxBitPos;
      if (TxBitPos == TxBitCount) filterTail_ = -1;
    } else if (boundary && filterTail_ < 0) {
      // The last bit period is over; what it put into the delay line still has to come out.
      filterTail_ = kStepTaps / 2 + 1;
    }
    if (filterTail_ > 0) --filterTail_;
    StepDelay[kStepTaps / 2] -= 2.0 * FilterBit - 1.0;
    // The delay line holds the edges falling for a 1 bit; read out upside down, a 1 bit is
    // high as in the plain square wave, so that "Invertiere Phase" means the same in both.
    sample = -OutputLevel * StepDelay[0] + (dither_.Next() - 0.5);
    std::copy(StepDelay.begin() + 1, StepDelay.end(), StepDelay.begin());
    StepDelay[kStepTaps - 1] = 0.0;
  }
}

namespace {

// A rate in a refusal, in the user's number format as the rate was typed: "5512.5" (or
// "5512,5"), "11025", "1e+308".
std::string RateText(double value) {
  char buffer[32];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 10);
  std::string text(buffer, written.ptr);
  if (const auto point = text.find('.'); point != std::string::npos) {
    text[point] = UserLocale().DecimalSeparator;
  }
  return text;
}

std::optional<std::string> CallRefusal(const PocsagCall& call) {
  if (auto refusal = RangeRefusal("address", call.Address, 0, formats::kPocsagMaxAddress)) {
    return refusal;
  }
  if (auto refusal = RangeRefusal("function", call.Function, 0, kMaxPocsagFunction)) {
    return refusal;
  }
  if (call.Mode == PocsagCallMode::kTone && !call.Text.empty()) {
    return std::string("a tone-only call cannot carry a text");
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> BitRateRefusal(double bitRate, int sampleRate) {
  if (std::isfinite(bitRate) && bitRate >= kMinBitRate && bitRate < sampleRate / 2.0) {
    return std::nullopt;
  }
  if (std::isnan(bitRate)) return std::string("bit rate is not a number");
  return "bit rate " + RateText(bitRate) +
         " bit/s must be at least 1 bit/s and below half the sample rate (" +
         RateText(sampleRate / 2.0) + " bit/s at " + std::to_string(sampleRate) + " Hz)";
}

std::optional<std::string> SendRefusal(const PocsagSendSettings& settings) {
  if (auto refusal = OutputSettingsRefusal(settings.SampleRate, settings.LevelPosition)) {
    return refusal;
  }
  if (auto refusal = BitRateRefusal(settings.BitRate, settings.SampleRate)) return refusal;
  // A negative cutoff has no band-limited step, and NaN or infinity no harmonic count.
  if (!std::isfinite(settings.CutoffFrequency)) {
    return std::string("cutoff frequency must be a finite number of Hz");
  }
  if (settings.CutoffFrequency < 0.0) return std::string("cutoff frequency must not be negative");
  if (settings.Calls.size() > static_cast<std::size_t>(kMaxPocsagCalls)) {
    return "at most " + std::to_string(kMaxPocsagCalls) + " calls per transmission, got " +
           std::to_string(settings.Calls.size());
  }
  for (std::size_t i = 0; i < settings.Calls.size(); ++i) {
    if (auto refusal = CallRefusal(settings.Calls[i])) {
      return "call " + std::to_string(i + 1) + ": " + *refusal;
    }
  }
  return std::nullopt;
}

SendOutcome SendTransmission(PocsagSender& sender, WaveOutput& output,
                             const PocsagSendSettings& settings) {
  if (output.Busy()) return SendOutcome::Busy();
  if (auto refusal = SendRefusal(settings)) return SendOutcome::Refused(std::move(*refusal));
  if (const TxResult built = sender.BuildTransmission(settings.PreambleLength, settings.Calls);
      built != TxResult::kOk) {
    return SendOutcome::Refused(std::string(TxResultText(built)));
  }
  output.SampleRate = settings.SampleRate;
  sender.BitRate = settings.BitRate;
  sender.SampleRate = settings.SampleRate;
  sender.CutoffFrequency = std::min(settings.CutoffFrequency, settings.SampleRate / 2.0);
  sender.AliasingFilter = settings.AliasingFilter;
  sender.BuildStepTable();
  sender.OutputLevel = OutputLevelForPosition(settings.LevelPosition);
  output.StartStream([&sender](std::span<double, kSynthesisBlockLength> block) {
    return sender.GenerateSamples(block);
  });
  return SendOutcome::Started();
}

}  // namespace tonlark::encoders
