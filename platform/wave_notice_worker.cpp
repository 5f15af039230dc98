#include "platform/wave_notice_worker.h"

namespace tonlark::platform {

WaveNoticeWorker::WaveNoticeWorker() : ring_(64) {
  thread_ = std::thread([this] { Run(); });
}

WaveNoticeWorker::~WaveNoticeWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void WaveNoticeWorker::SetHandler(encoders::WaveNoticeHandler handler) {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !delivering_; });
  handler_ = std::move(handler);
}

void WaveNoticeWorker::Post(encoders::WaveNotice notice, encoders::WaveHeader* header) {
  {
    std::lock_guard lock(mutex_);
    if (count_ == ring_.size()) {
      // Only more queued buffers than ever expected get here; keep the order while growing.
      std::vector<Entry> grown(ring_.size() * 2);
      for (std::size_t k = 0; k < count_; ++k) grown[k] = ring_[(head_ + k) % ring_.size()];
      ring_ = std::move(grown);
      head_ = 0;
    }
    ring_[(head_ + count_) % ring_.size()] = Entry{notice, header};
    ++count_;
  }
  wake_.notify_one();
}

void WaveNoticeWorker::Detach() {
  std::unique_lock lock(mutex_);
  count_ = 0;
  idle_.wait(lock, [this] { return !delivering_; });
  handler_ = nullptr;
}

void WaveNoticeWorker::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || count_ > 0; });
    if (stopping_) return;
    const Entry entry = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --count_;
    if (!handler_) continue;
    delivering_ = true;
    // The handler runs unlocked so that it can post (queue buffers) itself.
    encoders::WaveNoticeHandler& handler = handler_;
    lock.unlock();
    handler(entry.Notice, entry.Header);
    lock.lock();
    delivering_ = false;
    idle_.notify_all();
  }
}

}  // namespace tonlark::platform
