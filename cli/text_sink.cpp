#include "cli/text_sink.h"

#include "base/cp1252.h"

namespace tonlark::cli {

std::string RenderLine(std::string_view cp1252Line) { return Cp1252ToUtf8(cp1252Line); }

void TextSink::EmitLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string rendered = RenderLine(line);
  std::fwrite(rendered.data(), 1, rendered.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void TextSink::Write(std::string_view cp1252Text) {
  while (!cp1252Text.empty()) {
    const auto end = cp1252Text.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(cp1252Text);
      return;
    }
    if (partial_.empty()) {
      EmitLine(cp1252Text.substr(0, end));
    } else {
      partial_.append(cp1252Text.substr(0, end));
      EmitLine(partial_);
      partial_.clear();
    }
    cp1252Text.remove_prefix(end + 1);
  }
}

void TextSink::Finish() {
  if (partial_.empty()) return;
  EmitLine(partial_);
  partial_.clear();
}

}  // namespace tonlark::cli
