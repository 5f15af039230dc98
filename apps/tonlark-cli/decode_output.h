#pragma once

#include <string>

#include "apps/tonlark-cli/text_sink.h"
#include "decoder/session/session.h"
#include "formats/pocsag_text.h"

namespace tonlark::cli {

enum class OutputFormat { kText, kJson, kMultimon };

struct OutputSettings {
  OutputFormat Format = OutputFormat::kText;
  formats::PocsagCharset Charset = formats::PocsagCharset::kGerman;
  // Multimon lines start with the local time ("2026-12-15 10:00:00: ").
  bool Timestamp = false;
};

// What one receiver prints on stdout: its text lines as the terminal shows them, one JSON
// object per event, or one line per call in the layout alerting tools parse. With a label,
// text and multimon lines start with "LABEL: " and JSON events carry "label". Every line is
// flushed as it comes, for a reader behind a pipe; a line that could not be written ends the
// run (WriteError).
class ReceiverOutput {
 public:
  // Switches the session's outputs to what the format needs; before its first block.
  ReceiverOutput(decoder::DecoderSession& session, const OutputSettings& settings,
                 std::string label);

  // Prints what the decoders published since the last call.
  void Forward();
  // Once decoding has ended: whatever the decoders still hold.
  void Finish();
  // The errno of the first output that did not go out, 0 while all did.
  int WriteError() const { return error_ != 0 ? error_ : text_.WriteError(); }

 private:
  void WriteEvents(const std::vector<decoder::StampedEvent>& events);
  void WriteLine(const std::string& utf8Line);

  decoder::DecoderSession& session_;
  OutputSettings settings_;
  std::string label_;
  TextSink text_;
  int error_ = 0;
};

}  // namespace tonlark::cli
