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
#include "formats/pocsag_codeword.h"

namespace tonlark::cli {
namespace {

constexpr int kMaxCalls = 5;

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
  encoders::PocsagCall call;
  const std::optional<std::int32_t> address = StrToInt(fields[0]);
  if (!address || *address < 0 ||
      static_cast<std::uint32_t>(*address) > formats::kPocsagMaxAddress) {
    error = "address \"" + fields[0] + "\" is not a number from 0 to 2097151";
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
  if (!function || *function < 0 || *function > 3) {
    error = "function \"" + fields[2] + "\" is not 0, 1, 2 or 3";
    return std::nullopt;
  }
  call.Function = *function;
  if (fields.size() == 4) {
    if (call.Mode == encoders::PocsagCallMode::kTone) {
      error = "the tone-only call to " + fields[0] + " cannot carry a text";
      return std::nullopt;
    }
    call.Text = Utf8ToCp1252(fields[3]);
  }
  return call;
}

// The language file: the one given, else language.df in the current directory, beside the
// program, or in the source tree.
std::filesystem::path FindLanguageFile(const std::string& given) {
  if (!given.empty()) return given;
  std::vector<std::filesystem::path> candidates{encoders::kLanguageFileName};
  std::error_code failure;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (!failure) candidates.push_back(program.parent_path() / encoders::kLanguageFileName);
#ifdef TONLARK_SOURCE_LANGUAGE_FILE
  candidates.emplace_back(TONLARK_SOURCE_LANGUAGE_FILE);
#endif
  for (const auto& candidate : candidates) {
    if (std::filesystem::is_regular_file(candidate, failure)) return candidate;
  }
  return encoders::kLanguageFileName;
}

std::string KnownLanguages(const encoders::LanguageTable& table) {
  std::string list = encoders::kStandardLanguage;
  for (int i = 0; i < table.LanguageCount; ++i) list += ", " + table.LanguageNames[i];
  return list;
}

int RunPocsag(const PocsagOptions& options) {
  if (options.calls.empty()) return EncodeFail("pocsag", "give at least one --call");
  if (options.calls.size() > kMaxCalls) {
    return EncodeFail("pocsag", fmt::format("at most {} calls per transmission, got {}", kMaxCalls,
                                            options.calls.size()));
  }
  encoders::PocsagSendSettings settings;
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

  auto language = std::make_unique<encoders::LanguageTable>();
  const std::filesystem::path languageFile = FindLanguageFile(options.languageFile);
  if (!options.languageFile.empty() && !std::filesystem::is_regular_file(languageFile)) {
    return EncodeFail("pocsag", "cannot read language file " + options.languageFile);
  }
  language->ReadLanguageNames(languageFile);
  const std::string languageName = Utf8ToCp1252(options.language);
  if (!language->IsKnownLanguage(languageName)) {
    return EncodeFail("pocsag", "unknown language \"" + options.language +
                                    "\" (known: " + Cp1252ToUtf8(KnownLanguages(*language)) + ")");
  }
  language->LoadLanguage(languageName, languageFile);

  // Everything that can be refused is tried before the destination is touched.
  if (!(options.rate > 0.0)) return EncodeFail("pocsag", "--rate must be above 0");
  if (!(options.cutoff >= 0.0)) return EncodeFail("pocsag", "--cutoff must not be negative");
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
  if (outcome.Status != encoders::SendStatus::kStarted) {
    return EncodeFail("pocsag", outcome.Message.empty() ? "the output is busy" : outcome.Message);
  }
  const int bits = sender->TxBitCount;
  if (!target->Finish(4, error)) return EncodeFail("pocsag", error);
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
                     "Language table file (default: language.df in the current directory)");
  pocsag->add_flag("--filter", options->filter, "Band-limited synthesis");
  pocsag->add_option("--cutoff", options->cutoff, "Cutoff of the band limit in Hz")
      ->capture_default_str();
  pocsag->add_flag("--invert", options->invert, "Invert the phase of the signal");
  AddEncodeOutputOptions(*pocsag, options->output);
  pocsag->callback([options] { CommandExitCode() = RunPocsag(*options); });
}

}  // namespace tonlark::cli
