#include "apps/tonlark-cli/terminal_text.h"

#include <cstdio>

#include "formats/shown_text.h"

namespace tonlark::cli {

std::string TerminalText(std::string_view utf8) { return formats::NameControlCodes(utf8); }

void ReportLine(std::string_view message) {
  const std::string line = "tonlark-cli: " + TerminalText(message) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace tonlark::cli
