#include "apps/tonlark-cli/text_sink.h"

#include "base/cp1252.h"
#include "apps/tonlark-cli/standard_output.h"
#include "apps/tonlark-cli/terminal_text.h"

namespace tonlark::cli {

std::string RenderLine(std::string_view cp1252Line) {
  return TerminalText(Cp1252ToUtf8(cp1252Line));
}

void TextSink::EmitLine(std::string_view line) {
  const std::string shown = line.empty() ? std::string() : prefix_ + RenderLine(line);
  const int error = WriteFlushed(out_, shown + '\n');
  if (writeError_ == 0) writeError_ = error;
}

void TextSink::Write(std::string_view cp1252Text) {
  partial_.append(cp1252Text);
  std::size_t start = 0;
  for (std::size_t end; (end = partial_.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    EmitLine(std::string_view(partial_).substr(start, end - start));
  }
  partial_.erase(0, start);
}

void TextSink::Finish() {
  if (partial_.empty()) return;
  EmitLine(partial_);
  partial_.clear();
}

}  // namespace tonlark::cli
