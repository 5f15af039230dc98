#pragma once

#include <optional>
#include <string>
#include <vector>

#include "decoder/protocol/events.h"

namespace tonlark::monitor {

// A call as the monitor handles it: what identifies it (format, code, function, text), who
// heard it, its name, and the decoder's JSON object it came from. Texts are Windows-1252.
struct MonitorCall {
  std::string Kind;    // pocsag_call, fms_status, fms_text, five_tone
  std::string Format;  // pocsag, fms, zvei or ccir
  // POCSAG: the address as seven digits; FMS status: eight hexadecimal digits (service,
  // country, place, vehicle); five-tone: the symbols; FMS text: empty.
  std::string Code;
  std::optional<int> Function;  // POCSAG function, FMS status
  std::string Text;             // POCSAG alphanumeric reading, FMS text
  std::string Label;            // the receiver that heard it first
  std::vector<std::string> HeardBy;
  std::vector<std::string> GroupedCodes;  // further addresses of one express alarm
  std::string Name;
  double At = 0.0;  // seconds since the epoch when it was heard
  int Receiver = -1;
  std::string EventJson;  // the decoder's object of the event
  std::string Id;
  std::string Recording;  // the recording of the audio after it, if any
};

// The call an event stands for, or nullopt for events that raise no alarm (progress,
// POCSAG transmission summaries, FMS statuses the decoder could not read whole).
std::optional<MonitorCall> CallFromEvent(const decoder::StampedEvent& event);

// The call's JSON object as every output delivers it (UTF-8).
std::string DeliveredJson(const MonitorCall& call);

// `object` (a JSON object) with `members` (",\"key\":value..." without the leading comma)
// added at its end.
std::string WithMembers(const std::string& object, const std::string& members);

}  // namespace tonlark::monitor
