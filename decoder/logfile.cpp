#include "decoder/logfile.h"

#include <cstdio>

#include "base/convert.h"
#include "base/cp1252.h"
#include "base/maker.h"

namespace tonlark::decoder {
namespace {

constexpr char kMessagesColumns[] =
    "timebegin   timeend   address   function   CRCerrors   messagetype       message";
constexpr char kStreamColumns[] =
    "timebegin   timeend     idles     syncs     speed    counts     fails   crcerrors";

// Attempts at " (2)", " (3)", ... before a taken name is given up.
constexpr int kMaxNameAttempts = 1000;

std::string Printf(const char* format, std::int32_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, static_cast<int>(value));
  return buffer;
}

// Left-aligned in `width` places, never cut ("%-15s" on Windows-1252 text).
std::string PadRight(const std::string& text, std::size_t width) {
  std::string out = text;
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string DateTimeText(const CivilTime& t, const char* format) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
  return buffer;
}

}  // namespace

std::string MessagesLogLine(const tlogdatapocsag_message& data) {
  std::string line = " " + data.TimeBegin + "  " + data.TimeEnd + "   ";
  line += Printf("%7.7d", data.Address) + "    ";
  line += Printf("%7d", data.FunctionBits) + "     ";
  line += Printf("%7d", data.CrcErrors) + "   ";
  line += PadRight(data.MessageType, 15) + "   ";
  if (!data.NumericText.empty()) line += PadRight(data.NumericText, 20) + "   ";
  line += data.AlphaText;
  return line;
}

std::string StreamLogLine(const tlogdatapocsag_stream& data) {
  std::string line = " " + data.TimeBegin + "  " + data.TimeEnd;
  line += Printf("%10d", data.Idles);
  line += Printf("%10d", data.Syncs);
  line += FormatFixed(data.Speed, 2, 10);
  line += Printf("%10d", data.Counts);
  line += Printf("%10d", data.Fails);
  line += Printf("%12d", data.CrcErrors);
  return line;
}

PocsagLogs::~PocsagLogs() {
  Close(messages_);
  Close(stream_);
}

bool PocsagLogs::Open(LogFile& log, const std::string& directory, const char* prefix,
                      const CivilTime& nameTime, const char* columns) {
  std::lock_guard lock(log.Mutex);
  if (log.File) {
    std::fclose(log.File);
    log.File = nullptr;
  }
  const std::string stem =
      directory + prefix + DateTimeText(nameTime, "%04d_%02d_%02d %02d-%02d-%02d");
  // Exclusive creation: a name that is already taken (a second log within the same second)
  // gets a number instead of emptying the earlier file.
  for (int attempt = 1; attempt <= kMaxNameAttempts && !log.File; ++attempt) {
    const std::string path =
        attempt == 1 ? stem + ".txt" : stem + " (" + std::to_string(attempt) + ").txt";
    log.File = std::fopen(path.c_str(), "wbx");
    if (log.File) log.Path = path;
  }
  if (!log.File) return false;
  const std::string started = DateTimeText(clock_.LocalNow(), "%04d-%02d-%02d %02d:%02d:%02d");
  const std::string header = std::string("POCSAG Decoder ") + kMakerWebAddress + "\r\n" +
                             "Starttime  " + started + "\r\n\r\n" + columns + "\r\n\r\n";
  std::fwrite(header.data(), 1, header.size(), log.File);
  std::fflush(log.File);
  return true;
}

void PocsagLogs::WriteLine(LogFile& log, const std::string& cp1252Line) {
  const std::string line = Cp1252ToUtf8(cp1252Line) + "\r\n";
  std::lock_guard lock(log.Mutex);
  if (!log.File) return;  // closed meanwhile: the line is dropped
  std::fwrite(line.data(), 1, line.size(), log.File);
  std::fflush(log.File);
}

void PocsagLogs::Close(LogFile& log) {
  std::lock_guard lock(log.Mutex);
  if (log.File) std::fclose(log.File);
  log.File = nullptr;
}

void PocsagLogs::PocsagMessagesLog(int action) {
  switch (action) {
    case kOpen: {
      const bool opened = Open(messages_, MessageLogData.Directory, "POCSAG-Decoder-Messages-Log ",
                               clock_.LocalNow(), kMessagesColumns);
      MessageLogData.IsOpen.store(opened ? 1 : 0);
      break;
    }
    case kWrite:
      WriteLine(messages_, MessagesLogLine(MessageLogData));
      MessageLogData.NumericText.clear();
      MessageLogData.AlphaText.clear();
      MessageLogData.CrcErrors = 0;
      break;
    case kClose:
      Close(messages_);
      MessageLogData.IsOpen.store(0);
      break;
    default:
      break;
  }
}

void PocsagLogs::PocsagStreamLog(int action) {
  switch (action) {
    case kOpen: {
      const bool opened = Open(stream_, StreamLogData.Directory, "POCSAG-Decoder-Stream-Log ",
                               clock_.UtcNow(), kStreamColumns);
      StreamLogData.IsOpen.store(opened ? 1 : 0);
      break;
    }
    case kWrite:
      WriteLine(stream_, StreamLogLine(StreamLogData));
      break;
    case kClose:
      Close(stream_);
      StreamLogData.IsOpen.store(0);
      break;
    default:
      break;
  }
}

std::string PocsagLogs::MessagesPath() const {
  std::lock_guard lock(messages_.Mutex);
  return messages_.Path;
}

std::string PocsagLogs::StreamPath() const {
  std::lock_guard lock(stream_.Mutex);
  return stream_.Path;
}

}  // namespace tonlark::decoder
