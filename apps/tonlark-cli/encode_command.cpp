#include <fmt/core.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "base/convert.h"
#include "base/cp1252.h"
#include "base/random.h"
#include "apps/tonlark-cli/commands.h"
#include "apps/tonlark-cli/encode_common.h"
#include "apps/tonlark-cli/option_checks.h"
#include "apps/tonlark-cli/terminal_text.h"
#include "encoders/fms/fms_sender.h"
#include "encoders/zvei/zvei_sender.h"
#include "formats/five_tone.h"

namespace tonlark::cli {
namespace {

struct ZveiOptions {
  std::string table = "zvei";
  std::string symbols;
  bool ramped = false;
  EncodeOutputOptions output;
};

struct FmsOptions {
  int org = 0;
  int state = 0;
  std::string place;
  std::string vehicle;
  int status = 0;
  int baustufe = 0;
  int direction = 0;
  int tki = 0;
  std::string text;
  bool filter = false;
  double cutoff = 4000.0;
  EncodeOutputOptions output;
};

int TableIndex(const std::string& name) {
  if (name == "zvei-wide") return formats::kZveiWide;
  if (name == "zvei-narrow") return formats::kZveiNarrow;
  if (name == "ccir") return formats::kCcir;
  return formats::kZveiNormal;
}

// The index of the symbol named `name` among the real symbols of `table`.
std::optional<int> SymbolIndex(int table, char name) {
  const auto& tables = encoders::ZveiTxTables();
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(name)));
  for (int c = 0; c < tables.SymbolsPerTable[table]; ++c) {
    if (std::string(tables.SymbolNames[table][c]) == std::string(1, upper)) return c;
  }
  return std::nullopt;
}

// Hex digits with an optional "$" or "0x" in front, at most `digits` of them.
std::optional<int> ParseHexField(std::string text, int digits) {
  if (text.rfind('$', 0) == 0) {
    text.erase(0, 1);
  } else if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
    text.erase(0, 2);
  }
  if (text.empty() || static_cast<int>(text.size()) > digits) return std::nullopt;
  int value = 0;
  for (char ch : text) {
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return std::nullopt;
    value = value * 16 + (std::isdigit(static_cast<unsigned char>(ch))
                              ? ch - '0'
                              : std::toupper(static_cast<unsigned char>(ch)) - 'A' + 10);
  }
  return value;
}

int RunZvei(const ZveiOptions& options) {
  const int table = TableIndex(options.table);
  encoders::ZveiSendSettings settings;
  if (options.symbols.size() != settings.Digits.size()) {
    return EncodeFail("zvei", fmt::format("--symbols needs exactly {} symbols, got \"{}\"",
                                          settings.Digits.size(), options.symbols));
  }
  for (std::size_t k = 0; k < settings.Digits.size(); ++k) {
    const std::optional<int> index = SymbolIndex(table, options.symbols[k]);
    if (!index) {
      return EncodeFail("zvei",
                        fmt::format("symbol '{}' is not in the {} table", options.symbols[k],
                                    formats::kToneTables[table].ComboText));
    }
    settings.Digits[k] = *index;
  }
  settings.SampleRate = options.output.sampleRate;
  settings.LevelPosition = options.output.level;
  settings.Ramped = options.ramped;
  settings.Table = table;
  // Refused before the destination is touched.
  if (auto refusal = encoders::SendRefusal(settings)) return EncodeFail("zvei", *refusal);

  std::string error;
  std::unique_ptr<EncodeTarget> target = EncodeTarget::Create(options.output, error);
  if (!target) return EncodeFail("zvei", error);

  UniformSource random(target->Seed());
  encoders::ZveiTx tx(target->Output(), random);
  const encoders::SendOutcome outcome = encoders::SendZveiSequence(tx, settings);
  if (outcome.Status != encoders::SendStatus::kStarted) return EncodeNotSent("zvei", outcome);
  const std::size_t samples = target->Output().SampleBuffer.size();
  const int status = target->Finish(error);
  return EncodeEnd("zvei", status, error, [&] {
    std::fprintf(target->SummaryStream(), "%s: %s-> %zu samples at %d Hz, %s\n",
                 formats::kToneTables[table].ComboText,
                 TerminalText(Cp1252ToUtf8(tx.UpdateSequenceText())).c_str(), samples,
                 options.output.sampleRate, TerminalText(target->Describe()).c_str());
  });
}

int RunFms(const FmsOptions& options) {
  const std::optional<int> place = ParseHexField(options.place, 2);
  if (!place)
    return EncodeFail("fms", "--place needs 1 or 2 hex digits, got \"" + options.place + "\"");
  const std::optional<int> vehicle = ParseHexField(options.vehicle, 4);
  if (!vehicle) {
    return EncodeFail("fms", "--vehicle needs 1 to 4 hex digits, got \"" + options.vehicle + "\"");
  }
  // Named after the option here; the encoder refuses the same cutoffs.
  if (!std::isfinite(options.cutoff)) {
    return EncodeFail("fms", "--cutoff must be a finite number of Hz");
  }
  if (options.cutoff < 0.0) return EncodeFail("fms", "--cutoff must not be negative");
  encoders::FmsSendSettings settings;
  settings.SampleRate = options.output.sampleRate;
  settings.LevelPosition = options.output.level;
  settings.FilterEnabled = options.filter;
  settings.FilterCutoff = options.cutoff;
  settings.Fields.Boskennung = options.org;
  settings.Fields.Land = options.state;
  settings.Fields.Ort = *place;
  settings.Fields.KFZ = *vehicle;
  settings.Fields.Status = options.status;
  settings.Fields.Baustufenkennung = options.baustufe;
  settings.Fields.Richtung = options.direction;
  settings.Fields.TKI = options.tki;
  settings.Text = Utf8ToCp1252(options.text);
  // Refused before the destination is touched.
  if (auto refusal = encoders::SendRefusal(settings)) return EncodeFail("fms", *refusal);

  std::string error;
  std::unique_ptr<EncodeTarget> target = EncodeTarget::Create(options.output, error);
  if (!target) return EncodeFail("fms", error);

  UniformSource random(target->Seed());
  encoders::FmsTx tx(target->Output(), random);
  const encoders::SendOutcome outcome = encoders::SendFmsTelegram(tx, settings);
  if (outcome.Status != encoders::SendStatus::kStarted) return EncodeNotSent("fms", outcome);
  const std::size_t samples = target->Output().SampleBuffer.size();
  const int status = target->Finish(error);
  return EncodeEnd("fms", status, error, [&] {
    std::fprintf(target->SummaryStream(),
                 "FMS: %d bits, redundancy $%s, %zu samples at %d Hz, %s\n", tx.FmsBitCount - 1,
                 IntToHex(static_cast<std::uint32_t>(tx.RedundancyByte), 2).c_str(), samples,
                 options.output.sampleRate, TerminalText(target->Describe()).c_str());
  });
}

void AddZvei(CLI::App& encode) {
  auto options = std::make_shared<ZveiOptions>();
  CLI::App* zvei = encode.add_subcommand("zvei", "Five-tone sequence (ZVEI or CCIR)");
  zvei->add_option("--table", options->table, "Tone set")
      ->check(CLI::IsMember({"zvei", "zvei-wide", "zvei-narrow", "ccir"}))
      ->capture_default_str();
  zvei->add_option("--symbols", options->symbols, "Five symbols of the set, e.g. 12345")
      ->required();
  zvei->add_flag("--ramped", options->ramped, "5 ms raised-cosine edges on every tone");
  AddEncodeOutputOptions(*zvei, options->output);
  zvei->callback([options] { CommandExitCode() = RunZvei(*options); });
}

void AddFms(CLI::App& encode) {
  auto options = std::make_shared<FmsOptions>();
  CLI::App* fms = encode.add_subcommand("fms", "FMS status telegram, optionally with a text");
  fms->add_option("--org", options->org, "Organisation 0..15")
      ->required()
      ->check(CLI::Range(0, 15));
  fms->add_option("--state", options->state, "State 0..15")->required()->check(CLI::Range(0, 15));
  fms->add_option("--place", options->place, "Place, two hex digits")->required();
  fms->add_option("--vehicle", options->vehicle, "Vehicle, four hex digits")->required();
  fms->add_option("--status", options->status, "Status 0..15")
      ->required()
      ->check(CLI::Range(0, 15));
  fms->add_option("--baustufe", options->baustufe, "Baustufenkennung 0 or 1")
      ->check(CLI::Range(0, 1))
      ->capture_default_str();
  fms->add_option("--direction", options->direction, "0 vehicle to centre, 1 centre to vehicle")
      ->check(CLI::Range(0, 1))
      ->capture_default_str();
  fms->add_option("--tki", options->tki, "TKI 0..3")
      ->check(CLI::Range(0, 3))
      ->capture_default_str();
  fms->add_option("--text", options->text, "Text of at most 100 characters after the status");
  fms->add_flag("--filter", options->filter, "Band-limited synthesis");
  fms->add_option("--cutoff", options->cutoff, "Cutoff of the band limit in Hz")
      ->check(NotEmpty())
      ->transform(DecimalNumber())
      ->capture_default_str();
  AddEncodeOutputOptions(*fms, options->output);
  fms->callback([options] { CommandExitCode() = RunFms(*options); });
}

}  // namespace

void AddEncodeCommand(CLI::App& app) {
  CLI::App* encode =
      app.add_subcommand("encode", "Synthesise a transmission into a WAV file or play it");
  encode->require_subcommand(1);
  AddZvei(*encode);
  AddFms(*encode);
  AddEncodePocsagCommand(*encode);
}

}  // namespace tonlark::cli
