#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "decoder/protocol/events.h"

namespace tonlark::decoder {

// One line of the messages log: a finished call. Texts are Windows-1252 like all of the
// decoder's texts; the file gets UTF-8.
struct PocsagMessageRecord {
  std::int32_t Function = 0;
  std::int32_t Address = 0;
  // Codewords that failed their check since the previous line.
  std::int32_t CrcErrors = 0;
  std::string TimeBegin;
  std::string TimeEnd;
  std::string NumericText;
  std::string AlphaText;
  std::string MessageType;  // "Beep", "AlphaNum" or "Num?|Alpha?"
};

// One line of the stream log: statistics of one received transmission.
struct PocsagStreamRecord {
  std::int32_t CrcErrors = 0;
  std::int32_t Fails = 0;
  std::int32_t Idles = 0;
  std::int32_t Syncs = 0;
  std::int32_t Counts = 0;
  double Speed = 0.0;  // bit/s
  std::string TimeBegin;
  std::string TimeEnd;
};

// The two POCSAG log files. Open and close come from the window or the command line; lines
// come from the decoder on the capture thread. A mutex per file keeps a line from meeting a close; a line that arrives after
// the close is dropped. Each line is flushed at once so that a crash loses nothing.
//
// A line that cannot be written (a full disk, a file-size limit) is the end of that file's
// lines: what part of that line got out is cut off again, the first such failure is recorded
// for the front end to show, and the file takes no more lines until it is opened anew, so
// that it never holds a cut line or a gap.
// The decoding itself goes on.
class PocsagLogs {
 public:
  explicit PocsagLogs(const Clock& clock) : clock_(clock) {}
  ~PocsagLogs();
  PocsagLogs(const PocsagLogs&) = delete;
  PocsagLogs& operator=(const PocsagLogs&) = delete;

  // Open a new file in `directory` (ending in '/'); false when it could not be created
  // (OpenFailure says why). Opening an open log closes its file first.
  bool OpenMessages(const std::string& directory);
  bool OpenStream(const std::string& directory);
  void CloseMessages();
  void CloseStream();
  bool MessagesOpen() const;
  bool StreamOpen() const;

  // One line each; dropped while the log is closed or after a failed write.
  void WriteMessage(const PocsagMessageRecord& record);
  void WriteStream(const PocsagStreamRecord& record);

  // The paths of the files opened last (empty before the first successful open).
  std::string MessagesPath() const;
  std::string StreamPath() const;

  // Why the last open of a file failed ("" when it did not).
  std::string OpenFailure() const;

  // The first failed write since ClearWriteFailure, once: later calls return "" until a
  // failure comes after the next ClearWriteFailure. Any thread.
  std::string TakeWriteFailure();
  void ClearWriteFailure();

 private:
  struct LogFile {
    explicit LogFile(const char* name) : Name(name) {}
    const char* Name;  // "messages" or "stream", for messages
    mutable std::mutex Mutex;
    std::FILE* File = nullptr;
    std::string Path;
    std::size_t Written = 0;   // bytes of whole lines (and the header) in the file
    bool WriteFailed = false;  // no more lines until the next open
  };

  bool Open(LogFile& log, const std::string& directory, const char* prefix,
            const CivilTime& nameTime, const char* columns);
  void WriteLine(LogFile& log, const std::string& cp1252Line);
  static void Close(LogFile& log);
  void RecordWriteFailure(const LogFile& log, int error);

  const Clock& clock_;
  LogFile messages_{"messages"};
  LogFile stream_{"stream"};
  mutable std::mutex failureMutex_;
  std::string openFailure_;
  std::string writeFailure_;
  bool writeFailureTaken_ = false;
};

// Writes a messages line for every finished call and a stream line for every transmission's
// summary, on the thread that decodes.
class PocsagLogSink final : public EventSink {
 public:
  explicit PocsagLogSink(PocsagLogs& logs) : logs_(logs) {}
  void Take(const StampedEvent& event) override;

 private:
  PocsagLogs& logs_;
};

// The line texts without line end, in Windows-1252; exposed for tests.
std::string MessagesLogLine(const PocsagMessageRecord& record);
std::string StreamLogLine(const PocsagStreamRecord& record);

}  // namespace tonlark::decoder
