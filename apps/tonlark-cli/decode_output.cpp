#include "apps/tonlark-cli/decode_output.h"

#include <cstdio>

#include "apps/tonlark-cli/standard_output.h"
#include "apps/tonlark-cli/terminal_text.h"
#include "base/cp1252.h"
#include "decoder/sinks/json_lines.h"
#include "decoder/sinks/multimon_lines.h"

namespace tonlark::cli {
namespace {

// "2026-12-15 10:00:00: ", the local time of the moment.
std::string TimestampPrefix(const Instant& at) {
  std::string iso = IsoTime(at, true);  // 2026-12-15T10:00:00.000+01:00
  return iso.substr(0, 10) + " " + iso.substr(11, 8) + ": ";
}

}  // namespace

ReceiverOutput::ReceiverOutput(decoder::DecoderSession& session, const OutputSettings& settings,
                               std::string label)
    : session_(session),
      settings_(settings),
      label_(std::move(label)),
      text_(stdout, label_.empty() ? std::string() : TerminalText(label_) + ": ") {
  const bool text = settings_.Format == OutputFormat::kText;
  session_.SetTextLines(text, settings_.Charset);
  session_.Engine().SetEventValues(!text);
}

void ReceiverOutput::Forward() {
  if (settings_.Format == OutputFormat::kText) {
    text_.Write(session_.TakeText());
  } else {
    WriteEvents(session_.Engine().TakeEvents());
  }
}

void ReceiverOutput::Finish() {
  if (settings_.Format == OutputFormat::kText) {
    text_.Write(session_.TakeRemainder());
    text_.Finish();
  } else {
    WriteEvents(session_.Engine().TakeEvents());
  }
}

void ReceiverOutput::WriteEvents(const std::vector<decoder::StampedEvent>& events) {
  for (const decoder::StampedEvent& event : events) {
    if (error_ != 0) return;
    if (settings_.Format == OutputFormat::kJson) {
      const std::string json = decoder::EventJson(event, {label_, settings_.Charset});
      if (!json.empty()) WriteLine(json);
      continue;
    }
    const std::string line = decoder::MultimonLine(event, settings_.Charset);
    if (line.empty()) continue;
    std::string shown = settings_.Timestamp ? TimestampPrefix(event.Stamp.At) : std::string();
    if (!label_.empty()) shown += TerminalText(label_) + ": ";
    WriteLine(shown + TerminalText(Cp1252ToUtf8(line)));
  }
}

void ReceiverOutput::WriteLine(const std::string& utf8Line) {
  const int error = WriteFlushed(stdout, utf8Line + '\n');
  if (error_ == 0) error_ = error;
}

}  // namespace tonlark::cli
