#include "monitor/call.h"

#include <fmt/core.h>

#include "decoder/session/engine.h"
#include "decoder/sinks/event_json.h"
#include "decoder/sinks/json_lines.h"
#include "decoder/sinks/text_lines.h"
#include "formats/five_tone.h"
#include "formats/fms_telegram.h"
#include "formats/pocsag_codeword.h"
#include "formats/pocsag_text.h"

namespace tonlark::monitor {
namespace {

struct CallMaker {
  std::optional<MonitorCall> operator()(const decoder::PocsagCall& event) const {
    MonitorCall call;
    call.Kind = "pocsag_call";
    call.Format = "pocsag";
    call.Code = fmt::format("{:07d}", event.Address);
    call.Function = event.Function;
    if (event.Complete && !event.Words.empty()) {
      call.Text = formats::PocsagAlphaText(event.Words, formats::AlphaReadingFor(event.Address));
    }
    return call;
  }
  std::optional<MonitorCall> operator()(const decoder::FmsStatus& event) const {
    MonitorCall call;
    call.Kind = "fms_status";
    call.Format = "fms";
    const formats::FmsStatusFields& f = event.Fields;
    call.Code = std::string(formats::kFmsDigits[f.Boskennung]) + formats::kFmsDigits[f.Land] +
                formats::ReadFmsDigits(event.Slots.data(), 8, 2) +
                formats::ReadFmsDigits(event.Slots.data(), 16, 4);
    call.Function = f.Status;
    return call;
  }
  std::optional<MonitorCall> operator()(const decoder::FmsText& event) const {
    MonitorCall call;
    call.Kind = "fms_text";
    call.Format = "fms";
    call.Text = event.Characters.substr(0, 2 * static_cast<std::size_t>(event.LengthField));
    return call;
  }
  std::optional<MonitorCall> operator()(const decoder::FiveToneSequence& event) const {
    MonitorCall call;
    call.Kind = "five_tone";
    call.Format =
        event.TableIndex == static_cast<int>(decoder::ToneTableChoice::kCcir) ? "ccir" : "zvei";
    call.Code = decoder::FiveToneSymbolText(event);
    return call;
  }
  template <typename Other>
  std::optional<MonitorCall> operator()(const Other&) const {
    return std::nullopt;
  }
};

}  // namespace

std::optional<MonitorCall> CallFromEvent(const decoder::StampedEvent& event) {
  std::optional<MonitorCall> call = std::visit(CallMaker{}, event.Event);
  if (call) call->EventJson = decoder::EventJson(event);
  return call;
}

std::string WithMembers(const std::string& object, const std::string& members) {
  const std::size_t end = object.rfind('}');
  if (end == std::string::npos) return object;
  const bool empty = object.find_first_not_of(" {", 0) == end;
  return object.substr(0, end) + (empty ? members.substr(1) : members) + object.substr(end);
}

std::string DeliveredJson(const MonitorCall& call) {
  decoder::JsonBuilder json;
  json.BeginObject();
  json.Key("id").String(call.Id).Key("label").String(call.Label);
  json.Key("format").String(call.Format).Key("code").String(call.Code);
  if (!call.Name.empty()) json.Key("name").String(call.Name);
  json.Key("heard_by").BeginArray();
  for (const std::string& label : call.HeardBy) json.String(label);
  json.EndArray();
  if (!call.GroupedCodes.empty()) {
    json.Key("addresses").BeginArray().String(call.Code);
    for (const std::string& code : call.GroupedCodes) json.String(code);
    json.EndArray();
  }
  if (!call.Recording.empty()) json.Key("recording").String(call.Recording);
  json.EndObject();
  // The members without the braces of their own object.
  const std::string& own = json.Text();
  return WithMembers(call.EventJson, "," + own.substr(1, own.size() - 2));
}

}  // namespace tonlark::monitor
