// language.df as the POCSAG encoder reads it: the section names, every section's table, the
// names as an error message shows them, and a text packed through each table.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "base/cp1252.h"
#include "apps/tonlark-cli/terminal_text.h"
#include "encoders/pocsag/language_table.h"
#include "encoders/pocsag/pocsag_sender.h"

namespace {
// What was rendered is kept here, so that the rendering is not optimised away.
volatile std::size_t sink;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonlark;
  const std::string file(reinterpret_cast<const char*>(data), size);
  encoders::LanguageTable table;
  {
    std::istringstream in(file);
    table.ReadLanguageNames(in);
  }
  std::string all(256, '\0');
  for (int c = 0; c < 256; ++c) all[c] = static_cast<char>(c);
  std::size_t shown = 0;
  for (int i = 0; i < table.LanguageCount; ++i) {
    shown += cli::TerminalText(Cp1252ToUtf8(table.LanguageNames[i])).size();
    std::istringstream in(file);
    table.LoadLanguage(table.LanguageNames[i], in);
    auto sender = std::make_unique<encoders::PocsagSender>(table, 1);
    sender->BeginTransmission(0);
    if (sender->QueueAlphaCall(12345, 0, all) != encoders::TxResult::kOk) __builtin_trap();
  }
  sink = shown;
  return 0;
}
