#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/clock.h"

namespace tonlark::decoder {

// One line of the messages log: filled by the POCSAG decoder for every finished call.
// Texts are Windows-1252 like all of the decoder's texts; the file gets UTF-8.
struct tlogdatapocsag_message {
  std::int32_t FunctionBits = 0;
  std::int32_t Address = 0;
  // Failed codewords since the last line; emptied by every messages line and at the end
  // of every transmission.
  std::int32_t CrcErrors = 0;
  std::string TimeBegin;
  std::string TimeEnd;
  std::string NumericText;
  std::string AlphaText;
  std::string MessageType;  // "Beep", "AlphaNum" or "Num?|Alpha?"
  std::string Directory;    // folder of the logs, ending in '/'
  // 1 while the file is open. Written by the thread that opens and closes the log, read
  // by the decoder before it asks for a line.
  std::atomic<std::int32_t> IsOpen{0};
};

// One line of the stream log: statistics of one received transmission.
struct tlogdatapocsag_stream {
  std::int32_t CrcErrors = 0;
  std::int32_t Fails = 0;
  std::int32_t Idles = 0;
  std::int32_t Syncs = 0;
  std::int32_t Counts = 0;
  double Speed = 0.0;  // bit/s
  std::string TimeBegin;
  std::string TimeEnd;
  std::string Directory;  // folder of the logs, ending in '/'
  std::atomic<std::int32_t> IsOpen{0};
};

// The two POCSAG log files and their records. Open and close (actions 0 and 2) come from
// the window or the command line; lines (action 1) come from the decoder on the capture
// thread. A mutex per file keeps a line from meeting a close; a line that arrives after
// the close is dropped. Each line is flushed at once so that a crash loses nothing.
//
// A line that cannot be written (a full disk, a file-size limit) is the end of that file's
// lines: what part of that line got out is cut off again, the first such failure is recorded
// for the front end to show, and the file takes no more lines until it is opened anew, so
// that it never holds a cut line or a gap.
// The decoding itself goes on.
class PocsagLogs {
 public:
  static constexpr int kOpen = 0;
  static constexpr int kWrite = 1;
  static constexpr int kClose = 2;

  explicit PocsagLogs(const Clock& clock) : clock_(clock) {}
  ~PocsagLogs();
  PocsagLogs(const PocsagLogs&) = delete;
  PocsagLogs& operator=(const PocsagLogs&) = delete;

  // 0 open a new file (IsOpen becomes 1 only if the file was created), 1 write one line
  // from the record, 2 close. Any other action does nothing.
  void PocsagMessagesLog(int action);
  void PocsagStreamLog(int action);

  // The paths of the files opened last (empty before the first successful open).
  std::string MessagesPath() const;
  std::string StreamPath() const;

  // Why the last open of a file failed ("" when it did not).
  std::string OpenFailure() const;

  // The first failed write since ClearWriteFailure, once: later calls return "" until a
  // failure comes after the next ClearWriteFailure. Any thread.
  std::string TakeWriteFailure();
  void ClearWriteFailure();

  tlogdatapocsag_message MessageLogData;
  tlogdatapocsag_stream StreamLogData;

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

// The line texts without line end, in Windows-1252; exposed for tests.
std::string MessagesLogLine(const tlogdatapocsag_message& data);
std::string StreamLogLine(const tlogdatapocsag_stream& data);

}  // namespace tonlark::decoder
