#include <fmt/core.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/convert.h"
#include "base/cp1252.h"
#include "apps/tonlark-cli/commands.h"
#include "apps/tonlark-cli/encode_common.h"
#include "apps/tonlark-cli/option_checks.h"
#include "apps/tonlark-cli/output_destination.h"
#include "apps/tonlark-cli/pocsag_call.h"
#include "apps/tonlark-cli/terminal_text.h"
#include "encoders/pocsag/language_table.h"
#include "encoders/pocsag/pocsag_sender.h"

namespace tonlark::cli {
namespace {

struct PocsagOptions {
  double rate = 1200.0;
  int preamble = 600;
  std::vector<std::string> calls;
  std::string language = encoders::kStandardLanguage;
  std::string languageFile;
  bool filter = false;
  double cutoff = 4000.0;
  bool invert = false;
  EncodeOutputOptions output;
};

// The language file: the one given, else the first one found in the usual places (empty
// when there is none, which leaves only "Standard").
std::filesystem::path LanguageFile(const std::string& given) {
  if (!given.empty()) return given;
  return encoders::FindLanguageFile();
}

std::string KnownLanguages(const encoders::LanguageTable& table) {
  std::string list = encoders::kStandardLanguage;
  for (int i = 0; i < table.LanguageCount; ++i) list += ", " + table.LanguageNames[i];
  return list;
}

// The sender sends no preamble for a negative length and clips one over its maximum; the
// tool says so, since the file then differs from what was asked.
void ReportClampedPreamble(int asked, int sent) {
  if (sent == asked) return;
  ReportLine("encode pocsag: --preamble " + std::to_string(asked) + " is outside 0 to " +
             std::to_string(encoders::kTxMaxPreamble) + "; sending " + std::to_string(sent) +
             " bits of preamble");
}

int RunPocsag(const PocsagOptions& options) {
  if (options.calls.empty()) return EncodeFail("pocsag", "give at least one --call");
  encoders::PocsagSendSettings settings;
  settings.SampleRate = options.output.sampleRate;
  settings.BitRate = options.rate;
  settings.PreambleLength = std::clamp(options.preamble, 0, encoders::kTxMaxPreamble);
  settings.AliasingFilter = options.filter;
  settings.CutoffFrequency = options.cutoff;
  settings.LevelPosition = options.output.level;
  for (const std::string& callText : options.calls) {
    std::string error;
    const std::optional<encoders::PocsagCall> call = ParseCall(callText, error);
    if (!call) return EncodeFail("pocsag", error);
    settings.Calls.push_back(*call);
  }
  // Everything that can be refused is tried before the destination is touched.
  if (auto refusal = encoders::SendRefusal(settings)) return EncodeFail("pocsag", *refusal);

  auto language = std::make_unique<encoders::LanguageTable>();
  const std::filesystem::path languageFile = LanguageFile(options.languageFile);
  std::error_code failure;
  if (!options.languageFile.empty() && !std::filesystem::is_regular_file(languageFile, failure)) {
    return EncodeFail("pocsag", "cannot read language file " + options.languageFile +
                                    (failure ? ": " + failure.message() : ": not a regular file"));
  }
  // A file that is there but cannot be read would otherwise pass for one without sections.
  if (!languageFile.empty() && !language->ReadLanguageNames(languageFile)) {
    return EncodeFail("pocsag", "cannot read language file " + languageFile.string() + ": " +
                                    language->ReadError.message());
  }
  const std::string languageName = Utf8ToCp1252(options.language);
  if (!language->IsKnownLanguage(languageName)) {
    return EncodeFail("pocsag", "unknown language \"" + options.language +
                                    "\" (known: " + Cp1252ToUtf8(KnownLanguages(*language)) + ")");
  }
  language->LoadLanguage(languageName, languageFile);
  {
    auto trial = std::make_unique<encoders::PocsagSender>(*language, 1);
    const encoders::TxResult built =
        trial->BuildTransmission(settings.PreambleLength, settings.Calls);
    if (built != encoders::TxResult::kOk) {
      return EncodeFail("pocsag", std::string(encoders::TxResultText(built)));
    }
    // Slow rates at high sample rates make files of gigabytes: refused before hours of
    // writing, not after.
    const double samples =
        static_cast<double>(trial->TxBitCount) * settings.SampleRate / settings.BitRate;
    if (!options.output.play) {
      if (auto refusal = WavSizeRefusal(samples)) return EncodeFail("pocsag", *refusal);
    }
  }

  std::string error;
  std::unique_ptr<EncodeTarget> target = EncodeTarget::Create(options.output, error);
  if (!target) return EncodeFail("pocsag", error);
  auto sender = std::make_unique<encoders::PocsagSender>(*language, target->Seed());
  encoders::WaveOutput& output = target->Output();
  output.Polarity = options.invert ? -1 : 1;
  const encoders::SendOutcome outcome = encoders::SendTransmission(*sender, output, settings);
  if (outcome.Status != encoders::SendStatus::kStarted) return EncodeNotSent("pocsag", outcome);
  ReportClampedPreamble(options.preamble, settings.PreambleLength);
  const int bits = sender->TxBitCount;
  const int status = target->Finish(error);
  return EncodeEnd("pocsag", status, error, [&] {
    std::fprintf(
        target->SummaryStream(), "POCSAG: %zu call(s), %d bits at %s bit/s%s, %d Hz, %s\n",
        settings.Calls.size(), bits,
        FormatFixed(options.rate, options.rate == static_cast<int>(options.rate) ? 0 : 2).c_str(),
        options.filter ? " (filtered)" : "", options.output.sampleRate,
        TerminalText(target->Describe()).c_str());
  });
}

}  // namespace

void AddEncodePocsagCommand(CLI::App& encode) {
  auto options = std::make_shared<PocsagOptions>();
  CLI::App* pocsag = encode.add_subcommand("pocsag", "POCSAG transmission of up to five calls");
  pocsag
      ->add_option("--rate", options->rate,
                   "Bit rate in bit/s (512, 1200, 2400 or any from 1 to below half the sample "
                   "rate)")
      ->check(NotEmpty())
      ->transform(DecimalNumber())
      ->capture_default_str();
  pocsag->add_option("--preamble", options->preamble, "Preamble length in bits (0 to 10000)")
      ->check(NotEmpty())
      ->capture_default_str();
  pocsag
      ->add_option("--call", options->calls,
                   "ADDRESS:MODE:FUNCTION[:TEXT], MODE alpha, numeric or tone; up to five")
      ->required()
      ->take_all()
      ->allow_extra_args(false);
  pocsag->add_option("--language", options->language, "Language table section for alpha texts")
      ->capture_default_str();
  pocsag->add_option("--language-file", options->languageFile,
                     "Language table file (default: language.df in the current directory, "
                     "else $XDG_CONFIG_HOME/tonlark/language.df, else the installed example)");
  pocsag->add_flag("--filter", options->filter, "Band-limited synthesis");
  pocsag->add_option("--cutoff", options->cutoff, "Cutoff of the band limit in Hz")
      ->check(NotEmpty())
      ->transform(DecimalNumber())
      ->capture_default_str();
  pocsag->add_flag("--invert", options->invert, "Invert the phase of the signal");
  AddEncodeOutputOptions(*pocsag, options->output);
  pocsag->callback([options] { CommandExitCode() = RunPocsag(*options); });
}

}  // namespace tonlark::cli
