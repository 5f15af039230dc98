#include "decoder/sinks/pocsag_logs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/convert.h"
#include "base/cp1252.h"
#include "base/maker.h"
#include "formats/pocsag_text.h"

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

// Writes `text` and flushes it; the errno of the failure, or 0.
int WriteFlushed(std::FILE* file, const std::string& text) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (written && std::fflush(file) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

std::string DateTimeText(const CivilTime& t, const char* format) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
  return buffer;
}

}  // namespace

std::string MessagesLogLine(const PocsagMessageRecord& data) {
  std::string line = " " + data.TimeBegin + "  " + data.TimeEnd + "   ";
  line += Printf("%7.7d", data.Address) + "    ";
  line += Printf("%7d", data.Function) + "     ";
  line += Printf("%7d", data.CrcErrors) + "   ";
  line += PadRight(data.MessageType, 15) + "   ";
  if (!data.NumericText.empty()) line += PadRight(data.NumericText, 20) + "   ";
  line += data.AlphaText;
  return line;
}

std::string StreamLogLine(const PocsagStreamRecord& data) {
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
  log.WriteFailed = false;
  const std::string stem =
      directory + prefix + DateTimeText(nameTime, "%04d_%02d_%02d %02d-%02d-%02d");
  // Exclusive creation: a name that is already taken (a second log within the same second)
  // gets a number instead of emptying the earlier file.
  std::string path;
  int openError = 0;
  for (int attempt = 1; attempt <= kMaxNameAttempts && !log.File; ++attempt) {
    path = attempt == 1 ? stem + ".txt" : stem + " (" + std::to_string(attempt) + ").txt";
    errno = 0;
    log.File = std::fopen(path.c_str(), "wbx");
    openError = errno;
    if (!log.File && openError != EEXIST) break;  // another name would fail alike
  }
  // Unbuffered: a line goes to the file in one write, and one that fails leaves nothing in a
  // buffer that a later flush could still append.
  if (log.File) std::setvbuf(log.File, nullptr, _IONBF, 0);
  std::lock_guard failureLock(failureMutex_);
  if (!log.File) {
    openFailure_ = std::strerror(openError != 0 ? openError : EEXIST);
    return false;
  }
  const std::string started = DateTimeText(clock_.LocalNow(), "%04d-%02d-%02d %02d:%02d:%02d");
  const std::string header = std::string("POCSAG Decoder ") + kMakerWebAddress + "\r\n" +
                             "Starttime  " + started + "\r\n\r\n" + columns + "\r\n\r\n";
  if (const int error = WriteFlushed(log.File, header); error != 0) {
    // Nothing is left behind of a log that could not even take its header.
    std::fclose(log.File);
    log.File = nullptr;
    std::remove(path.c_str());
    openFailure_ = std::strerror(error);
    return false;
  }
  log.Path = path;
  log.Written = header.size();
  openFailure_.clear();
  return true;
}

void PocsagLogs::WriteLine(LogFile& log, const std::string& cp1252Line) {
  const std::string line = Cp1252ToUtf8(cp1252Line) + "\r\n";
  std::lock_guard lock(log.Mutex);
  if (!log.File || log.WriteFailed) return;  // closed meanwhile, or failed: the line is dropped
  if (const int error = WriteFlushed(log.File, line); error != 0) {
    // The part of the line that did get out goes again: the file ends with its last whole
    // line. (Not every file can be cut back; then the part stays.)
    const int cut = ::ftruncate(::fileno(log.File), static_cast<off_t>(log.Written));
    static_cast<void>(cut);
    log.WriteFailed = true;
    RecordWriteFailure(log, error);
    return;
  }
  log.Written += line.size();
}

void PocsagLogs::RecordWriteFailure(const LogFile& log, int error) {
  std::lock_guard lock(failureMutex_);
  if (!writeFailure_.empty() || writeFailureTaken_) return;
  writeFailure_ = std::string("cannot write the POCSAG ") + log.Name + " log " + log.Path + ": " +
                  std::strerror(error) + "; it takes no more lines";
}

std::string PocsagLogs::TakeWriteFailure() {
  std::lock_guard lock(failureMutex_);
  if (writeFailureTaken_ || writeFailure_.empty()) return {};
  writeFailureTaken_ = true;
  return writeFailure_;
}

void PocsagLogs::ClearWriteFailure() {
  std::lock_guard lock(failureMutex_);
  writeFailure_.clear();
  writeFailureTaken_ = false;
}

std::string PocsagLogs::OpenFailure() const {
  std::lock_guard lock(failureMutex_);
  return openFailure_;
}

void PocsagLogs::Close(LogFile& log) {
  std::lock_guard lock(log.Mutex);
  if (log.File) std::fclose(log.File);
  log.File = nullptr;
}

bool PocsagLogs::OpenMessages(const std::string& directory) {
  return Open(messages_, directory, "POCSAG-Decoder-Messages-Log ", clock_.LocalNow(),
              kMessagesColumns);
}

bool PocsagLogs::OpenStream(const std::string& directory) {
  return Open(stream_, directory, "POCSAG-Decoder-Stream-Log ", clock_.UtcNow(), kStreamColumns);
}

void PocsagLogs::CloseMessages() { Close(messages_); }
void PocsagLogs::CloseStream() { Close(stream_); }

bool PocsagLogs::MessagesOpen() const {
  std::lock_guard lock(messages_.Mutex);
  return messages_.File != nullptr;
}

bool PocsagLogs::StreamOpen() const {
  std::lock_guard lock(stream_.Mutex);
  return stream_.File != nullptr;
}

void PocsagLogs::WriteMessage(const PocsagMessageRecord& record) {
  WriteLine(messages_, MessagesLogLine(record));
}

void PocsagLogs::WriteStream(const PocsagStreamRecord& record) {
  WriteLine(stream_, StreamLogLine(record));
}

void PocsagLogSink::Take(const StampedEvent& event) {
  if (const auto* call = std::get_if<PocsagCall>(&event.Event)) {
    // A call cut off by the end of the transmission has no message to log.
    if (!call->Complete || !logs_.MessagesOpen()) return;
    PocsagMessageRecord record;
    record.Function = call->Function;
    record.Address = call->Address;
    record.CrcErrors = call->CheckFailures;
    record.TimeBegin = FormatLongTime(call->Begin);
    record.TimeEnd = FormatLongTime(event.Stamp.Local);
    if (call->Words.empty()) {
      record.MessageType = "Beep";
    } else {
      if (call->Words.size() < 5) {
        // Padded to line up with the alphanumeric reading.
        record.NumericText = formats::PocsagNumericDigits(call->Words) + "      ";
      }
      record.AlphaText =
          formats::PocsagAlphaText(call->Words, formats::AlphaReadingFor(call->Address));
      record.MessageType = call->Words.size() > 4 ? "AlphaNum" : "Num?|Alpha?";
    }
    logs_.WriteMessage(record);
  } else if (const auto* summary = std::get_if<PocsagSummary>(&event.Event)) {
    if (!logs_.StreamOpen()) return;
    PocsagStreamRecord record;
    record.CrcErrors = summary->CrcErrors;
    record.Fails = summary->Fails;
    record.Idles = summary->Idles;
    record.Syncs = summary->Syncs;
    record.Counts = summary->Counts;
    record.Speed = summary->Speed;
    record.TimeBegin = FormatLongTime(summary->Begin);
    record.TimeEnd = FormatLongTime(event.Stamp.Local);
    logs_.WriteStream(record);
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
