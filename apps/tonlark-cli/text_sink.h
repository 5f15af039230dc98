#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <string_view>

namespace tonlark::cli {

// One decoded line (Windows-1252, without its line end) as the terminal shows it: UTF-8,
// with every control code but the tab shown by name ("<ESC>", "<EOT>", "<DEL>", and the C1
// codes the five undefined bytes of the code page stand for), since received texts carry
// arbitrary codes that could otherwise drive the terminal.
std::string RenderLine(std::string_view cp1252Line);

// Writes the decoders' text to a stream line by line as it arrives: the CR LF the decoders
// end their lines with becomes LF (a lone CR or LF inside a received text is shown by name),
// every line is flushed at once so a reader behind a pipe sees it immediately.
class TextSink {
 public:
  // `prefix` (a receiver's "LABEL: ") goes in front of every line that is not empty.
  explicit TextSink(std::FILE* out, std::string prefix = {})
      : out_(out), prefix_(std::move(prefix)) {}

  void Write(std::string_view cp1252Text);
  // Emits a last line that lacked its line end.
  void Finish();
  // The errno of the first line that could not be written; 0 while every line went out.
  int WriteError() const { return writeError_; }

 private:
  void EmitLine(std::string_view line);

  std::FILE* out_;
  std::string prefix_;
  std::string partial_;
  int writeError_ = 0;
};

}  // namespace tonlark::cli
