// Recall of both receive chains against noise: generates calls of every format, adds white
// Gaussian noise over the full band at 11025 Hz (between the calls too), decodes them with
// the exact and the sensitive chain through DecoderEngine and prints the share of calls
// decoded exactly and the false decodes per signal-to-noise ratio, then the false decodes in
// noise alone and in sirens, sweeps, speech and FSK data.
//
//   recall [calls per ratio] [minutes of noise] [seed] [rows whose name contains this]
//
// RECALL_RATIO=r measures that one ratio only; RECALL_DUMP=1 prints to stderr, for every
// stream with a miss or a false decode, what was sent and what the sensitive chain printed.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/locale.h"
#include "decoder/protocol/fms.h"
#include "decoder/session/engine.h"
#include "decoder/sinks/text_lines.h"
#include "formats/five_tone.h"
#include "formats/fms_telegram.h"
#include "formats/pocsag_codeword.h"
#include "formats/pocsag_text.h"
#include "tests/support/nonsignal_audio.h"
#include "tests/support/pocsag_signal.h"

namespace tonlark {
namespace {

using decoder::InputCharacteristic;
using decoder::Receiver;

constexpr double kRate = 11025.0;
constexpr CivilTime kBenchTime{2026, 12, 15, 12, 0, 0};

// One call as audio and the text a perfect decoder prints for it.
struct GeneratedCall {
  std::vector<double> Samples;  // at unit level; scaled later
  std::string Expected;
};

// ---- POCSAG --------------------------------------------------------------------------------

struct PocsagVariant {
  double BitRate;
  double CornerHz;  // the receiver's one-pole low-pass; 0 for the discriminator output
  // The low-pass made by the bilinear transform (a zero at half the sample rate) instead of
  // the impulse-invariant one: generators differ in that, receivers must not care.
  bool Bilinear = false;
};

std::uint32_t MessageWord(std::uint32_t bits) { return formats::BchEncode((1u << 20) | bits); }

std::vector<std::uint32_t> Pack(const std::vector<int>& values, int width, int fill) {
  std::vector<int> bits;
  for (const int v : values) {
    for (int b = 0; b < width; ++b) bits.push_back((v >> b) & 1);
  }
  int k = 0;
  do {
    bits.push_back((fill >> (k++ % width)) & 1);
  } while (bits.size() % 20 != 0);
  std::vector<std::uint32_t> words;
  for (std::size_t at = 0; at < bits.size(); at += 20) {
    std::uint32_t m = 0;
    for (int b = 0; b < 20; ++b) m = (m << 1) | static_cast<std::uint32_t>(bits[at + b]);
    words.push_back(MessageWord(m));
  }
  return words;
}

struct PocsagCall {
  int Address;
  int Function;
  std::vector<std::uint32_t> Words;
};

std::string PocsagExpected(const PocsagCall& call) {
  char head[32];
  std::snprintf(head, sizeof head, "%07d:\t%d\t", call.Address, call.Function);
  std::string text = head;
  if (call.Words.empty()) return text + "Beep \r\n";
  if (call.Words.size() < 5) {
    text += "Numerisch:\t" + formats::PocsagNumericDigits(call.Words) + "\r\n\t\t";
  }
  return text + "AlphaNum:\t" +
         formats::PocsagAlphaText(call.Words, formats::AlphaReading::kPlain) + "\r\n";
}

PocsagCall RandomPocsagCall(std::mt19937_64& random) {
  PocsagCall call;
  do {
    call.Address = static_cast<int>(random() % 2000000) + 8;
  } while (call.Address >= 4000 && call.Address <= 4999);
  call.Function = static_cast<int>(random() % 4);
  const int kind = static_cast<int>(random() % 3);
  if (kind == 0) {
    std::vector<int> chars;
    const int n = 5 + static_cast<int>(random() % 36);
    for (int i = 0; i < n; ++i) chars.push_back(32 + static_cast<int>(random() % 90));
    call.Words = Pack(chars, 7, 4);
  } else if (kind == 1) {
    std::vector<int> digits;
    const int n = 3 + static_cast<int>(random() % 13);
    for (int i = 0; i < n; ++i) digits.push_back(static_cast<int>(random() % 10));
    call.Words = Pack(digits, 4, 0xC);
  }
  return call;
}

// Two calls in one transmission: preamble, batches, each address in its frame.
GeneratedCall PocsagTransmission(const std::vector<PocsagCall>& calls, const PocsagVariant& v,
                                 double clockError, std::string& expected) {
  std::vector<std::uint32_t> positions;
  for (const PocsagCall& call : calls) {
    const std::size_t slot = 2 * static_cast<std::size_t>(call.Address & 7);
    while (positions.size() % 16 != slot) positions.push_back(formats::kPocsagIdle);
    positions.push_back(
        formats::BchEncode(formats::AddressInformation(call.Address, call.Function)));
    positions.insert(positions.end(), call.Words.begin(), call.Words.end());
    expected += PocsagExpected(call);
  }
  positions.push_back(formats::kPocsagIdle);
  while (positions.size() % 16 != 0) positions.push_back(formats::kPocsagIdle);
  std::vector<int> bits;
  for (int i = 0; i < 576; ++i) bits.push_back(i % 2);
  const auto word = [&](std::uint32_t w) {
    for (int b = 31; b >= 0; --b) bits.push_back(static_cast<int>((w >> b) & 1u));
  };
  for (std::size_t p = 0; p < positions.size(); ++p) {
    if (p % 16 == 0) word(formats::kPocsagSync);
    word(positions[p]);
  }
  pocsag_signal::NrzOptions options;
  options.SampleRate = kRate;
  options.BitRate = v.BitRate * (1.0 + clockError);
  options.Amplitude = 1.0;
  options.LowPassHz = v.CornerHz;
  options.Bilinear = v.Bilinear;
  options.Quantise = false;
  GeneratedCall out;
  out.Samples = pocsag_signal::NrzSamples(bits, options);
  return out;
}

// ---- FSK and tones -------------------------------------------------------------------------

// Phase-continuous sine segments (frequency in Hz, length in seconds) at unit amplitude.
std::vector<double> Segments(const std::vector<std::pair<double, double>>& segments,
                             double clockError, double phase) {
  std::vector<double> out;
  double t = 0.0;
  double segmentEnd = 0.0;
  for (const auto& [frequency, seconds] : segments) {
    segmentEnd += seconds / (1.0 + clockError);
    const double f = frequency * (1.0 + clockError);
    while (t < segmentEnd) {
      out.push_back(std::sin(phase));
      phase += 2.0 * std::numbers::pi * f / kRate;
      t += 1.0 / kRate;
    }
  }
  return out;
}

formats::FmsStatusFields RandomFields(std::mt19937_64& random) {
  formats::FmsStatusFields f;
  f.Boskennung = static_cast<int>(random() % 16);
  f.Land = static_cast<int>(random() % 16);
  f.Ort = static_cast<int>(random() % 256);
  f.KFZ = static_cast<int>(random() % 65536);
  f.Status = static_cast<int>(random() % 16);
  f.Baustufenkennung = static_cast<int>(random() % 2);
  f.Richtung = static_cast<int>(random() % 2);
  f.TKI = static_cast<int>(random() % 4);
  return f;
}

formats::FmsBlockBitArray TextBlock(const formats::FmsStatusFields& fields, const std::string& text,
                                    int index) {
  formats::FmsBlockBitArray bits{};
  const auto put = [&](int at, int position) {
    const int code = position < static_cast<int>(text.size())
                         ? static_cast<unsigned char>(text[position]) & 0x7F
                         : formats::kFmsFillerCode;
    for (int k = 0; k < 7; ++k) bits[at + k] = static_cast<std::uint8_t>((code >> k) & 1);
    bits[at + 7] = 0;
  };
  if (index == 0) {
    const int length = static_cast<int>(text.size());
    for (int k = 1; k <= 6; ++k) bits[k] = static_cast<std::uint8_t>((length >> k) & 1);
    bits[7] = 1;
    for (int c = 0; c < 3; ++c) put(8 + 8 * c, c);
  } else {
    for (int c = 0; c < 4; ++c) put(8 * c, 3 + 4 * (index - 1) + c);
  }
  formats::LayOutStatusTail(fields, bits.data());
  formats::LayOutRedundancy(bits.data());
  return bits;
}

decoder::FmsSlotArray Slots(const formats::FmsBlockBitArray& bits) {
  decoder::FmsSlotArray slots{};
  std::copy(bits.begin(), bits.end(), slots.begin());
  return slots;
}

GeneratedCall FmsTelegram(std::mt19937_64& random, bool withText, double clockError) {
  const formats::FmsStatusFields fields = RandomFields(random);
  std::string text;
  if (withText) {
    const int n = 2 * (1 + static_cast<int>(random() % 10));
    for (int i = 0; i < n; ++i) text += static_cast<char>('A' + random() % 26);
  }
  std::vector<formats::FmsBlockBitArray> blocks;
  formats::FmsBlockBitArray status{};
  formats::LayOutStatusData(fields, status.data());
  formats::LayOutRedundancy(status.data());
  blocks.push_back(status);
  if (!text.empty()) {
    const int n = static_cast<int>(text.size());
    const int count = n <= 3 ? 1 : 1 + (n - 3 + 3) / 4;
    for (int b = 0; b < count; ++b) blocks.push_back(TextBlock(fields, text, b));
  }
  std::vector<std::pair<double, double>> segments;
  const auto bit = [&](int b) { segments.push_back({b ? 1200.0 : 1800.0, 1.0 / 1200.0}); };
  for (int i = 0; i < formats::kFmsPreambleBits; ++i) bit(1);
  for (int k = 7; k >= 0; --k) bit((formats::kFmsSyncWord >> k) & 1);
  for (const auto& b : blocks) {
    for (const std::uint8_t v : b) bit(v);
  }
  GeneratedCall out;
  std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
  out.Samples = Segments(segments, clockError, phase(random));
  // The text a perfect decoder prints, from the shared call layer and text lines.
  FixedClock clock(kBenchTime);
  const std::int64_t position = 0;
  const int rate = decoder::kCaptureSampleRate;
  decoder::EventEmitter events(clock, position, rate);
  decoder::TextLineSink lines(out.Expected);
  events.Attach(lines);
  decoder::FmsProtocol protocol(events, decoder::FmsProtocol::TextEnd::kAtBrokenBlock);
  for (const auto& b : blocks) protocol.Block(Slots(b));
  // A text that has not ended by its own marks ends at the first block that fails.
  if (protocol.BlockIndex() == 2) {
    decoder::FmsSlotArray undecided;
    undecided.fill(2);
    protocol.Block(undecided);
  }
  return out;
}

GeneratedCall FiveToneSequence(std::mt19937_64& random, int table, double clockError) {
  const formats::ToneTable& t = formats::kToneTables[table];
  std::array<int, 5> picked{};
  for (int& p : picked) p = static_cast<int>(random() % 10);
  const std::array<int, 5> sent = formats::ApplyRepeatToneRule(picked);
  std::vector<std::pair<double, double>> segments;
  std::array<double, 5> tones{};
  for (int k = 0; k < 5; ++k) {
    tones[k] = t.Entries[sent[k]].Frequency;
    segments.push_back({tones[k], t.ToneDurationMs / 1000.0});
  }
  GeneratedCall out;
  std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
  out.Samples = Segments(segments, clockError, phase(random));
  decoder::FiveToneSequence sequence{table, {}};
  for (int k = 0; k < 5; ++k) sequence.Tones[k] = {static_cast<int>(tones[k]), sent[k]};
  FixedClock clock(kBenchTime);
  decoder::TextLineSink lines(out.Expected);
  lines.Take(
      {{.Local = clock.LocalNow(), .At = {}, .SamplesThrough = 0, .SampleRate = 11025}, sequence});
  return out;
}

// ---- Decoding and counting -----------------------------------------------------------------

struct Setup {
  Receiver Chain;
  InputCharacteristic Characteristic = InputCharacteristic::kDiscriminator;
  int ToneTable = 0;
  unsigned ToneSets = 0;  // several five-tone sets at once (the sensitive chain); 0: ToneTable
};

std::string Decode(const Setup& setup, const std::vector<double>& samples) {
  FixedClock clock(kBenchTime);
  decoder::DecoderEngine engine(clock, 5);
  engine.SelectReceiver(setup.Chain);
  engine.Characteristic = setup.Characteristic;
  engine.ApplyCharacteristic();
  engine.SelectToneTable(setup.ToneTable);
  if (setup.ToneSets != 0) engine.SelectToneSets(setup.ToneSets);
  decoder::SignalBlock& block = engine.Block();
  block.PocsagEnabled = true;
  block.FmsEnabled = true;
  block.ZveiEnabled = true;
  for (std::size_t start = 0; start < samples.size(); start += decoder::kBlockLength) {
    for (int i = 0; i < decoder::kBlockLength; ++i) {
      const std::size_t at = start + i;
      block.BlockSamples[i] = at < samples.size() ? samples[at] : 0.0;
    }
    engine.ProcessBlock();
  }
  return engine.TakeText();
}

// The lines that begin a decoded call: a POCSAG address line, or a line led by the time of
// day (FMS status and five-tone lines; POCSAG summaries are not calls). Each is reduced to
// what names the call: the address and function of a POCSAG call, the whole line otherwise.
std::vector<std::string> CallKeys(const std::string& text) {
  std::vector<std::string> keys;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const bool address = line.size() >= 10 && line[7] == ':' &&
                         std::all_of(line.begin(), line.begin() + 7, ::isdigit);
    const bool timed = line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == '\t' &&
                       line.find(" - ") != 8;
    if (address) keys.push_back(line.substr(0, 10));
    if (timed) keys.push_back(line);
    at = end + 2;
  }
  return keys;
}

int CallLines(const std::string& text) { return static_cast<int>(CallKeys(text).size()); }

struct Tally {
  int Calls = 0;
  int Decoded = 0;
  int False = 0;
};

void Count(const std::string& output, const std::vector<std::string>& expected, Tally& tally,
           bool dump) {
  std::size_t from = 0;
  int matched = 0;
  for (const std::string& e : expected) {
    const std::size_t at = output.find(e, from);
    tally.Calls += 1;
    if (at != std::string::npos) {
      ++matched;
      from = at + e.size();
    }
  }
  tally.Decoded += matched;
  // A call line that names no call of the stream is a false decode; one that names a call
  // whose content came out wrong is only a miss.
  std::vector<std::string> sent;
  for (const std::string& e : expected) {
    for (const std::string& key : CallKeys(e)) sent.push_back(key);
  }
  int falseLines = 0;
  for (const std::string& key : CallKeys(output)) {
    if (std::find(sent.begin(), sent.end(), key) == sent.end()) ++falseLines;
  }
  tally.False += falseLines;
  // RECALL_DUMP=1 shows what a stream with a miss or a false decode printed.
  if (dump && std::getenv("RECALL_DUMP") != nullptr &&
      (falseLines > 0 || matched < static_cast<int>(expected.size()))) {
    std::fprintf(stderr, "---- expected:\n");
    for (const std::string& e : expected) std::fprintf(stderr, "%s", e.c_str());
    std::fprintf(stderr, "---- decoded:\n%s\n", output.c_str());
  }
}

struct Stream {
  std::vector<double> Samples;
  std::vector<std::string> Expected;
};

using CallMaker = std::function<void(std::mt19937_64&, double clockError,
                                     std::vector<std::vector<double>>&, std::vector<std::string>&)>;

// Calls at one level with noise gaps between them; noise over everything at `snrDb` below
// the calls' power. The level is random, the peak of signal and noise stays clear of clipping.
Stream MakeStream(std::mt19937_64& random, const CallMaker& maker, int calls, double snrDb,
                  double gapSeconds) {
  std::vector<std::vector<double>> pieces;
  std::vector<std::string> expected;
  std::uniform_real_distribution<double> ppm(-200e-6, 200e-6);
  for (int c = 0; c < calls; ++c) maker(random, ppm(random), pieces, expected);
  double power = 0.0;
  std::size_t count = 0;
  for (const auto& p : pieces) {
    for (const double s : p) power += s * s;
    count += p.size();
  }
  power /= static_cast<double>(count);
  const double noiseRatio = std::sqrt(1.0 / std::pow(10.0, snrDb / 10.0));
  const double peak = std::sqrt(2.0) * std::max(1.0, std::sqrt(power));
  const double top = 30000.0 / (peak + 4.0 * noiseRatio * std::sqrt(power));
  std::uniform_real_distribution<double> levelShare(0.2, 1.0);
  const double level = top * levelShare(random);
  const double sigma = level * std::sqrt(power) * noiseRatio;
  // Gaps of 0.3 to 0.8 s, or the fixed gap asked for.
  const double shortest = gapSeconds > 0 ? gapSeconds : 0.3;
  const double longest = gapSeconds > 0 ? gapSeconds : 0.8;
  std::uniform_int_distribution<int> gap(static_cast<int>(shortest * kRate),
                                         static_cast<int>(longest * kRate));
  Stream stream;
  stream.Expected = expected;
  stream.Samples.assign(static_cast<std::size_t>(gap(random)), 0.0);
  for (const auto& p : pieces) {
    for (const double s : p) stream.Samples.push_back(level * s);
    stream.Samples.insert(stream.Samples.end(), static_cast<std::size_t>(gap(random)), 0.0);
  }
  std::normal_distribution<double> gauss(0.0, sigma);
  for (double& s : stream.Samples)
    s = std::clamp(std::nearbyint(s + gauss(random)), -32768.0, 32767.0);
  return stream;
}

struct Row {
  std::string Name;
  CallMaker Maker;
  Setup Exact;
  Setup Sensitive;
  double GapSeconds = 0.0;  // 0: random gaps of 0.3 to 0.8 s
};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  // The discriminator and the 300 Hz line output with the model set to match, then
  // low-passes of other corners with the sensitive chain's automatic model (the exact chain
  // takes the line output's filter for any low-pass).
  struct PocsagRow {
    double CornerHz;
    bool Automatic;
    bool Bilinear = false;
  };
  const PocsagRow pocsagRows[] = {{0, false},        {300, false},      {0, true},
                                  {200, true},       {300, true},       {600, true},
                                  {1200, true},      {2400, true},      {200, true, true},
                                  {600, true, true}, {2400, true, true}};
  for (const double rate : {512.0, 1200.0, 2400.0}) {
    for (const PocsagRow& pocsagRow : pocsagRows) {
      const PocsagVariant v{rate, pocsagRow.CornerHz, pocsagRow.Bilinear};
      const bool line = pocsagRow.CornerHz > 0;
      const auto characteristic =
          line ? InputCharacteristic::kLine : InputCharacteristic::kDiscriminator;
      char name[48];
      if (!pocsagRow.Automatic) {
        std::snprintf(name, sizeof name, "POCSAG %4.0f %s", rate, line ? "line" : "discr");
      } else if (line) {
        std::snprintf(name, sizeof name, "POCSAG %4.0f %4.0f%s auto", rate, pocsagRow.CornerHz,
                      pocsagRow.Bilinear ? " bilin." : "");
      } else {
        std::snprintf(name, sizeof name, "POCSAG %4.0f discr auto", rate);
      }
      const auto sensitiveCharacteristic =
          pocsagRow.Automatic ? InputCharacteristic::kAuto : characteristic;
      rows.push_back(
          {name,
           [v](std::mt19937_64& random, double clockError, std::vector<std::vector<double>>& pieces,
               std::vector<std::string>& expected) {
             std::string text;
             const std::vector<PocsagCall> calls = {RandomPocsagCall(random),
                                                    RandomPocsagCall(random)};
             pieces.push_back(PocsagTransmission(calls, v, clockError, text).Samples);
             for (const PocsagCall& call : calls) expected.push_back(PocsagExpected(call));
           },
           {Receiver::kExact, characteristic},
           {Receiver::kSensitive, sensitiveCharacteristic}});
    }
  }
  for (const bool text : {false, true}) {
    rows.push_back(
        {text ? "FMS text" : "FMS status",
         [text](std::mt19937_64& random, double clockError,
                std::vector<std::vector<double>>& pieces, std::vector<std::string>& expected) {
           GeneratedCall call = FmsTelegram(random, text, clockError);
           pieces.push_back(std::move(call.Samples));
           expected.push_back(call.Expected);
         },
         {Receiver::kExact},
         {Receiver::kSensitive}});
  }
  // Each set alone, then with the sensitive chain listening for ZVEI and CCIR or for all
  // four sets at once (the exact chain keeps the call's own set).
  const unsigned zveiAndCcir = decoder::ToneSetBit(0) | decoder::ToneSetBit(3);
  for (const auto& [table, sets, name] : {std::tuple{0, 0u, "ZVEI"}, std::tuple{3, 0u, "CCIR"},
                                          std::tuple{0, zveiAndCcir, "ZVEI, zvei+ccir"},
                                          std::tuple{3, zveiAndCcir, "CCIR, zvei+ccir"},
                                          std::tuple{0, decoder::kAllToneSets, "ZVEI, all sets"},
                                          std::tuple{3, decoder::kAllToneSets, "CCIR, all sets"}}) {
    rows.push_back(
        {name,
         [table](std::mt19937_64& random, double clockError,
                 std::vector<std::vector<double>>& pieces, std::vector<std::string>& expected) {
           GeneratedCall call = FiveToneSequence(random, table, clockError);
           pieces.push_back(std::move(call.Samples));
           expected.push_back(call.Expected);
         },
         {Receiver::kExact, InputCharacteristic::kDiscriminator, table},
         {Receiver::kSensitive, InputCharacteristic::kDiscriminator, table, sets}});
  }
  // Calls of all formats back to back, 0.1 s apart: POCSAG at 1200 or 2400 bit/s, FMS
  // status telegrams and ZVEI sequences in random order.
  rows.push_back({"mixed, 0.1 s gaps",
                  [](std::mt19937_64& random, double clockError,
                     std::vector<std::vector<double>>& pieces, std::vector<std::string>& expected) {
                    const int kind = static_cast<int>(random() % 4);
                    if (kind < 2) {
                      std::string text;
                      const std::vector<PocsagCall> calls = {RandomPocsagCall(random)};
                      const PocsagVariant v{kind == 0 ? 1200.0 : 2400.0, 0.0};
                      pieces.push_back(PocsagTransmission(calls, v, clockError, text).Samples);
                      expected.push_back(PocsagExpected(calls[0]));
                      return;
                    }
                    GeneratedCall call = kind == 2 ? FmsTelegram(random, false, clockError)
                                                   : FiveToneSequence(random, 0, clockError);
                    pieces.push_back(std::move(call.Samples));
                    expected.push_back(call.Expected);
                  },
                  {Receiver::kExact},
                  {Receiver::kSensitive},
                  0.1});
  return rows;
}

}  // namespace
}  // namespace tonlark

int main(int argc, char** argv) {
  using namespace tonlark;
  SetUserLocale(LocaleFacts::Neutral());
  const int callsPerRatio = argc > 1 ? std::atoi(argv[1]) : 60;
  const double noiseMinutes = argc > 2 ? std::atof(argv[2]) : 10.0;
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  const char* only = argc > 4 ? argv[4] : "";
  std::vector<double> ratios = {-9, -6, -3, 0, 3, 6, 9, 12};
  if (const char* r = std::getenv("RECALL_RATIO")) ratios = {std::atof(r)};
  constexpr int kCallsPerStream = 10;

  std::printf(
      "Calls decoded exactly, exact / sensitive chain, in %% (false decodes in brackets when "
      "any), %d calls per cell, full-band SNR at 11025 Hz:\n\n",
      callsPerRatio);
  std::printf("| %-27s |", "format");
  for (const double r : ratios) std::printf(" %+3.0f dB |", r);
  std::printf("\n|%s|", std::string(29, '-').c_str());
  for (std::size_t i = 0; i < ratios.size(); ++i) std::printf("%s|", std::string(8, '-').c_str());
  std::printf("\n");
  for (const Row& row : Rows()) {
    if (*only != '\0' && row.Name.find(only) == std::string::npos) continue;
    std::printf("| %-27s |", row.Name.c_str());
    for (const double ratio : ratios) {
      Tally exact;
      Tally sensitive;
      std::mt19937_64 random(seed * 1000003u + static_cast<std::uint64_t>(ratio + 100));
      for (int done = 0; done < callsPerRatio; done += kCallsPerStream) {
        const Stream stream =
            MakeStream(random, row.Maker, std::min(kCallsPerStream, callsPerRatio - done), ratio,
                       row.GapSeconds);
        Count(Decode(row.Exact, stream.Samples), stream.Expected, exact, false);
        Count(Decode(row.Sensitive, stream.Samples), stream.Expected, sensitive, true);
      }
      const auto share = [](const Tally& t) { return t.Calls ? 100.0 * t.Decoded / t.Calls : 0.0; };
      std::string cell = std::to_string(static_cast<int>(std::lround(share(exact)))) + "/" +
                         std::to_string(static_cast<int>(std::lround(share(sensitive))));
      if (exact.False + sensitive.False > 0) {
        cell += "(" + std::to_string(exact.False) + "/" + std::to_string(sensitive.False) + ")";
      }
      std::printf(" %6s |", cell.c_str());
      std::fflush(stdout);
    }
    std::printf("\n");
  }

  // Noise alone, every decoder on, both characteristics and both timings of five-tone.
  std::printf("\nFalse decodes in %.0f minutes of noise alone (exact / sensitive):\n\n",
              noiseMinutes);
  std::mt19937_64 random(seed);
  std::normal_distribution<double> gauss(0.0, 3000.0);
  std::vector<double> noise(static_cast<std::size_t>(noiseMinutes * 60.0 * kRate));
  for (double& s : noise) s = std::nearbyint(gauss(random));
  for (const auto& [name, characteristic, table] :
       {std::tuple{"discriminator, ZVEI", InputCharacteristic::kDiscriminator, 0},
        std::tuple{"line output, CCIR", InputCharacteristic::kLine, 3}}) {
    const int exact = CallLines(Decode({Receiver::kExact, characteristic, table}, noise));
    const std::string sensitiveText = Decode({Receiver::kSensitive, characteristic, table}, noise);
    const int sensitive = CallLines(sensitiveText);
    if (std::getenv("RECALL_DUMP") != nullptr) std::fprintf(stderr, "%s", sensitiveText.c_str());
    std::printf("- %s: %d / %d\n", name, exact, sensitive);
  }
  const int allSets = CallLines(
      Decode({Receiver::kSensitive, InputCharacteristic::kAuto, 0, decoder::kAllToneSets}, noise));
  std::printf("- auto, all five-tone sets at once: - / %d\n", allSets);

  // Things on the air that are no calls, every decoder on with the defaults, each five-tone
  // set alone and all four at once (the exact chain has no "all").
  std::printf("\nCall lines from %.0f minutes of each non-signal (exact / sensitive):\n\n",
              noiseMinutes);
  const double seconds = noiseMinutes * 60.0;
  const std::vector<std::pair<const char*, std::vector<double>>> nonSignals = {
      {"yelp siren 650-1500 Hz 4 Hz, triangle",
       testing::YelpSiren(seconds, testing::SirenShape::kTriangle)},
      {"yelp siren 650-1500 Hz 4 Hz, sine",
       testing::YelpSiren(seconds, testing::SirenShape::kSine)},
      {"sweep 100-5000 Hz in 10 s", testing::RepeatedSweep(seconds)},
      {"formant speech", testing::FormantSpeech(seconds, seed)},
      {"FFSK data bursts", testing::RandomFfskBursts(seconds, seed)}};
  for (const auto& [name, samples] : nonSignals) {
    std::printf("- %s:", name);
    for (int table = 0; table <= formats::kToneTableCount; ++table) {
      const bool all = table == formats::kToneTableCount;
      const std::string sensitiveText = Decode({Receiver::kSensitive, InputCharacteristic::kAuto,
                                                all ? 0 : table, all ? decoder::kAllToneSets : 0u},
                                               samples);
      const int sensitive = CallLines(sensitiveText);
      if (std::getenv("RECALL_DUMP") != nullptr) std::fprintf(stderr, "%s", sensitiveText.c_str());
      if (all) {
        std::printf(" all sets -/%d\n", sensitive);
      } else {
        const int exact = CallLines(
            Decode({Receiver::kExact, InputCharacteristic::kDiscriminator, table}, samples));
        std::printf(" %s %d/%d,", formats::kToneTables[table].ComboText, exact, sensitive);
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
