#include <fmt/core.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/convert.h"
#include "base/cp1252.h"
#include "cli/commands.h"
#include "cli/encode_common.h"
#include "encoders/pocsag_tx/lngfile.h"
#include "encoders/pocsag_tx/pocsend.h"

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

// ADDRESS:MODE:FUNCTION[:TEXT]; the text is everything after the third colon, colons
// included, and arrives as UTF-8.
std::optional<encoders::PocsagCall> ParseCall(const std::string& callText, std::string& error) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (fields.size() < 3) {
    const std::size_t colon = callText.find(':', start);
    if (colon == std::string::npos) break;
    fields.push_back(callText.substr(start, colon - start));
    start = colon + 1;
  }
  fields.push_back(callText.substr(start));
  if (fields.size() < 3) {
    error = "--call \"" + callText + "\" is not ADDRESS:MODE:FUNCTION[:TEXT]";
    return std::nullopt;
  }
  // Only the syntax is checked here; the ranges are the send's to refuse.
  encoders::PocsagCall call;
  const std::optional<std::int32_t> address = StrToInt(fields[0]);
  if (!address) {
    error = "address \"" + fields[0] + "\" is not a number";
    return std::nullopt;
  }
  call.Address = *address;
  if (fields[1] == "alpha") {
    call.Mode = encoders::PocsagCallMode::kAlpha;
  } else if (fields[1] == "numeric") {
    call.Mode = encoders::PocsagCallMode::kNumeric;
  } else if (fields[1] == "tone") {
    call.Mode = encoders::PocsagCallMode::kTone;
  } else {
    error = "mode \"" + fields[1] + "\" is not alpha, numeric or tone";
    return std::nullopt;
  }
  const std::optional<std::int32_t> function = StrToInt(fields[2]);
  if (!function) {
    error = "function \"" + fields[2] + "\" is not a number";
    return std::nullopt;
  }
  call.Function = *function;
  if (fields.size() == 4) {
    // Not even an empty TEXT field: ADDRESS:tone:FUNCTION is the whole call.
    if (call.Mode == encoders::PocsagCallMode::kTone) {
      error = "the tone-only call to " + fields[0] + " cannot carry a text";
      return std::nullopt;
    }
    call.Text = Utf8ToCp1252(fields[3]);
  }
  return call;
}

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

int RunPocsag(const PocsagOptions& options) {
  if (options.calls.empty()) return EncodeFail("pocsag", "give at least one --call");
  encoders::PocsagSendSettings settings;
  settings.SampleRate = options.output.sampleRate;
  settings.BitRate = options.rate;
  settings.PreambleLength = options.preamble;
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
    return EncodeFail("pocsag", "cannot read language file " + options.languageFile);
  }
  language->ReadLanguageNames(languageFile);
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
  }

  std::string error;
  std::unique_ptr<EncodeTarget> target = EncodeTarget::Create(options.output, error);
  if (!target) return EncodeFail("pocsag", error);
  auto sender = std::make_unique<encoders::PocsagSender>(*language, target->Seed());
  encoders::WaveOutput& output = target->Output();
  output.Polarity = options.invert ? -1 : 1;
  const encoders::SendOutcome outcome = encoders::SendTransmission(*sender, output, settings);
  if (outcome.Status != encoders::SendStatus::kStarted) return EncodeNotSent("pocsag", outcome);
  const int bits = sender->TxBitCount;
  if (!target->Finish(encoders::WaveOutput::kAllPlayed, error)) return EncodeFail("pocsag", error);
  std::printf(
      "POCSAG: %zu call(s), %d bits at %s bit/s%s, %d Hz, %s\n", settings.Calls.size(), bits,
      FormatFixed(options.rate, options.rate == static_cast<int>(options.rate) ? 0 : 2).c_str(),
      options.filter ? " (filtered)" : "", options.output.sampleRate, target->Describe().c_str());
  return 0;
}

}  // namespace

void AddEncodePocsagCommand(CLI::App& encode) {
  auto options = std::make_shared<PocsagOptions>();
  CLI::App* pocsag = encode.add_subcommand("pocsag", "POCSAG transmission of up to five calls");
  pocsag->add_option("--rate", options->rate, "Bit rate in bit/s (512, 1200, 2400 or any)")
      ->capture_default_str();
  pocsag->add_option("--preamble", options->preamble, "Preamble length in bits (at most 10000)")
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
      ->capture_default_str();
  pocsag->add_flag("--invert", options->invert, "Invert the phase of the signal");
  AddEncodeOutputOptions(*pocsag, options->output);
  pocsag->callback([options] { CommandExitCode() = RunPocsag(*options); });
}

}  // namespace tonlark::cli
