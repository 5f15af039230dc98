#include "apps/tonlark-cli/terminal_text.h"

#include <cstdio>

#include "formats/shown_text.h"

namespace tonlark::cli {

std::string TerminalText(std::string_view utf8) { return formats::NameControlCodes(utf8); }

namespace {
std::FILE* reportStream = nullptr;  // stderr
}  // namespace

std::FILE* ReportStream() { return reportStream != nullptr ? reportStream : stderr; }

void SetReportStream(std::FILE* stream) { reportStream = stream; }

void ReportLine(std::string_view message) {
  const std::string line = "tonlark-cli: " + TerminalText(message) + "\n";
  std::fputs(line.c_str(), ReportStream());
  std::fflush(ReportStream());
}

}  // namespace tonlark::cli
