// --call of `tonlark-cli encode pocsag`: the syntax, the send's range checks, the refusal as
// the terminal shows it and, for a call that is accepted, the bit stream it makes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "apps/tonlark-cli/pocsag_call.h"
#include "apps/tonlark-cli/terminal_text.h"
#include "encoders/pocsag/language_table.h"
#include "encoders/pocsag/pocsag_sender.h"

namespace {
// What was rendered is kept here, so that the rendering is not optimised away.
volatile std::size_t sink;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonlark;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto call = cli::ParseCall(text, error);
  if (!call) {
    sink = cli::TerminalText(error).size();
    return 0;
  }
  encoders::PocsagSendSettings settings;
  settings.PreambleLength = 576;
  settings.Calls = {*call, *call};
  if (auto refusal = encoders::SendRefusal(settings)) {
    sink = cli::TerminalText(*refusal).size();
    return 0;
  }
  static const encoders::LanguageTable language;
  auto sender = std::make_unique<encoders::PocsagSender>(language, 1);
  const encoders::TxResult built =
      sender->BuildTransmission(settings.PreambleLength, settings.Calls);
  if (built == encoders::TxResult::kOk && sender->TxBitCount > encoders::kTxMaxBits) {
    __builtin_trap();
  }
  return 0;
}
