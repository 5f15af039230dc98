#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "encoders/playback/wave_output_service.h"

namespace tonlark::platform {

// Delivers a wave-output service's notices on a thread of its own, one at a time and in the
// order they were posted. The handler may post again (a refill queues the next buffer from
// its done notice). The ring is allocated up front so that streaming allocates nothing.
class WaveNoticeWorker {
 public:
  WaveNoticeWorker();
  ~WaveNoticeWorker();
  WaveNoticeWorker(const WaveNoticeWorker&) = delete;
  WaveNoticeWorker& operator=(const WaveNoticeWorker&) = delete;

  void SetHandler(encoders::WaveNoticeHandler handler);
  void Post(encoders::WaveNotice notice, encoders::WaveHeader* header);
  // Drops undelivered notices, waits for one being delivered and forgets the handler. Must
  // not be called from inside the handler.
  void Detach();

 private:
  struct Entry {
    encoders::WaveNotice Notice;
    encoders::WaveHeader* Header;
  };

  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::vector<Entry> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool delivering_ = false;
  bool stopping_ = false;
  encoders::WaveNoticeHandler handler_;
  std::thread thread_;
};

}  // namespace tonlark::platform
