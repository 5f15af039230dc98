#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tonlark::cli {

// Text on its way to the terminal, made harmless: valid UTF-8 passes, every control code but
// the tab is shown by name ("<ESC>", "<LF>", "<DEL>", "<CSI>"), and a byte that is not part of
// valid UTF-8 is shown as "<0xNN>". Everything the tool prints that comes from a user, a file
// or a received signal goes through it, so none of it can move the cursor, recolour the
// screen or break a one-line message into two.
std::string TerminalText(std::string_view utf8);

// Prints "tonlark-cli: <message>" as one line on ReportStream(), the message through
// TerminalText.
void ReportLine(std::string_view message);

// Where the tool's own messages go: stderr, or while a live device runs (whose sound library
// may print raw lines on stderr from its own threads) a copy of the user's stderr that the
// library does not know.
std::FILE* ReportStream();
void SetReportStream(std::FILE* stream);

}  // namespace tonlark::cli
