#include "encoders/zvei/zvei_sender.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "base/numeric.h"

namespace tonlark::encoders {
namespace {

ZveiTables BuildTables() {
  ZveiTables tables{};
  for (int t = 0; t < formats::kToneTableCount; ++t) {
    const formats::ToneTable& set = formats::kToneTables[t];
    tables.SymbolsPerTable[t] = set.SymbolCount;
    tables.ToneDurationMs[t] = set.ToneDurationMs;
    tables.TonesPerSequence[t] = set.TonesPerSequence;
    for (int c = 0; c < formats::kToneTableSize; ++c) {
      tables.SymbolNames[t][c] = set.Entries[c].EncoderName;
      tables.ToneFrequencies[t][c] = set.Entries[c].Frequency;
    }
  }
  return tables;
}

int ClampIndex(int index) { return std::clamp(index, 0, formats::kToneTableSize - 1); }
int ClampTable(int table) { return std::clamp(table, 0, formats::kToneTableCount - 1); }

}  // namespace

const ZveiTables& ZveiTxTables() {
  static const ZveiTables tables = BuildTables();
  return tables;
}

int ZveiTx::SequenceBufferLength() const {
  const ZveiTables& tables = ZveiTxTables();
  const int table = ClampTable(SelectedTable);
  const std::int64_t product = static_cast<std::int64_t>(output_.SampleRate) *
                               tables.ToneDurationMs[table] * tables.TonesPerSequence[table];
  return static_cast<int>(Trunc(static_cast<double>(product) / 1000.0 + 1.0)) + 1000;
}

void ZveiTx::Synthesize(bool ramped) {
  if (output_.Busy()) return;
  const ZveiTables& tables = ZveiTxTables();
  const int table = ClampTable(SelectedTable);
  const double rate = output_.SampleRate;
  const double duration = tables.ToneDurationMs[table];
  const int tones = std::min(tables.TonesPerSequence[table], kSequenceLength);
  const int n = SequenceBufferLength();

  std::vector<std::int16_t>& buffer = output_.SampleBuffer;
  buffer.assign(static_cast<std::size_t>(n), 0);

  int k = 0;
  int c = ClampIndex(SequenceDigits[0]);
  double frequency = tables.ToneFrequencies[table][c];
  double phase = 0.0;  // cycles
  double t = 0.0;      // ms into the current tone
  int i = 0;
  while (k < tones && i < n) {
    double envelope = 1.0;
    if (ramped) {
      if (t < 5.0) {
        envelope = (1.0 - std::cos(std::numbers::pi * t / 5.0)) / 2.0;
      } else if (t > duration - 5.0) {
        envelope = (1.0 - std::cos(std::numbers::pi * (t - duration) / 5.0)) / 2.0;
      }
    }
    double v =
        std::sin(2.0 * std::numbers::pi * phase) * OutputLevel * envelope + random_.Next() - 0.5;
    v = std::clamp(v, -32768.0, 32767.0);
    buffer[i] = static_cast<std::int16_t>(RoundEven(v));
    // The phase runs on across tone changes, so a new tone starts where the last one ended.
    phase = Frac(phase + frequency / rate);
    t += 1000.0 / rate;
    ++i;
    if (t > duration) {
      // The remainder carries into the next tone so that tone lengths average the duration.
      t -= duration;
      ++k;
      if (k < tones) {
        int next = ClampIndex(SequenceDigits[k]);
        // Compared with the index sent, so a run of equal picks alternates with the repeat tone.
        if (next == c) next = formats::RepeatToneIndex;
        c = next;
        frequency = tables.ToneFrequencies[table][c];
      }
    }
  }
  output_.PlaySampleBuffer(n);
}

std::string ZveiTx::UpdateSequenceText() const {
  const ZveiTables& tables = ZveiTxTables();
  std::string text;
  for (int digit : SequenceDigits) {
    text += tables.SymbolNames[ClampTable(SelectedTable)][ClampIndex(digit)];
    text += ' ';
  }
  return text;
}

void ZveiTx::PickRandomDigits() {
  for (int& digit : SequenceDigits) digit = static_cast<int>(Trunc(random_.Next() * 10.0));
}

void ZveiTx::PickRandomSymbols() {
  const int symbols = ZveiTxTables().SymbolsPerTable[ClampTable(SelectedTable)];
  for (int& digit : SequenceDigits) digit = static_cast<int>(Trunc(random_.Next() * symbols));
}

std::optional<std::string> SendRefusal(const ZveiSendSettings& settings) {
  if (auto refusal = OutputSettingsRefusal(settings.SampleRate, settings.LevelPosition)) {
    return refusal;
  }
  if (auto refusal = RangeRefusal("tone table", settings.Table, 0, formats::kToneTableCount - 1)) {
    return refusal;
  }
  for (int k = 0; k < kSequenceLength; ++k) {
    const std::string what = "symbol index of tone " + std::to_string(k + 1);
    if (auto refusal = RangeRefusal(what, settings.Digits[k], 0, formats::kToneTableSize - 1)) {
      return refusal;
    }
  }
  return std::nullopt;
}

SendOutcome SendZveiSequence(ZveiTx& tx, const ZveiSendSettings& settings) {
  if (tx.Output().Busy()) return SendOutcome::Busy();
  if (auto refusal = SendRefusal(settings)) return SendOutcome::Refused(std::move(*refusal));
  tx.Output().SampleRate = settings.SampleRate;
  tx.SelectedTable = settings.Table;
  tx.SequenceDigits = settings.Digits;
  tx.OutputLevel = OutputLevelForPosition(settings.LevelPosition);
  if (settings.Ramped) {
    tx.SynthesizeSequenceRamped();
  } else {
    tx.SynthesizeSequence();
  }
  return SendOutcome::Started();
}

}  // namespace tonlark::encoders
