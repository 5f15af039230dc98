#include "platform/pull_wave_output.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

#include "platform/wave_header_flags.h"

namespace tonlark::platform {

// Single-producer (feeder) single-consumer (audio callback) ring of mono frames. The
// positions only grow, so they also count the frames pushed and taken.
class PullWaveOutput::FrameRing {
 public:
  explicit FrameRing(std::size_t capacityPow2) : data_(capacityPow2), mask_(capacityPow2 - 1) {}

  std::size_t Fill() const {
    const std::uint64_t read =
        std::max(read_.load(std::memory_order_acquire), discard_.load(std::memory_order_acquire));
    return static_cast<std::size_t>(write_.load(std::memory_order_acquire) - read);
  }
  std::size_t Space() const { return data_.size() - Fill(); }

  // Pushes what fits; returns how many frames that was.
  std::size_t Push(const float* samples, std::size_t count) {
    count = std::min(count, Space());
    const std::uint64_t write = write_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i) {
      data_[(write + i) & mask_] = samples != nullptr ? samples[i] : 0.0f;
    }
    write_.store(write + count, std::memory_order_release);
    return count;
  }

  // Everything pushed so far is dropped unplayed.
  void DiscardAll() { discard_.store(write_.load(std::memory_order_acquire)); }

  // Copies up to `max` frames onto every channel of `out`.
  std::size_t Pop(float* out, std::size_t max, int channels) {
    const std::uint64_t read =
        std::max(read_.load(std::memory_order_relaxed), discard_.load(std::memory_order_acquire));
    const std::uint64_t write = write_.load(std::memory_order_acquire);
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(max, write - read));
    for (std::size_t i = 0; i < count; ++i) {
      for (int ch = 0; ch < channels; ++ch) out[i * channels + ch] = data_[(read + i) & mask_];
    }
    read_.store(read + count, std::memory_order_release);
    return count;
  }

 private:
  std::vector<float> data_;
  std::size_t mask_;
  std::atomic<std::uint64_t> write_{0};
  std::atomic<std::uint64_t> read_{0};
  std::atomic<std::uint64_t> discard_{0};
};

struct PullWaveOutput::Resampler {
  soxr_t soxr = nullptr;
  ~Resampler() {
    if (soxr != nullptr) soxr_delete(soxr);
  }
};

namespace {

constexpr int kChunkSamples = 256;
constexpr std::size_t kMaxPending = 64;
constexpr auto kFeederTick = std::chrono::milliseconds(2);
// No buffer queued for this long while everything queued is in the ring: the sound is
// complete for now (a streaming producer refills within a millisecond or two).
constexpr auto kSettle = std::chrono::milliseconds(30);
// After the last frame the device plays its latency and this much more of silence.
constexpr double kTailBeyondLatency = 0.05;
// The ring holds up to the device's latency and this much more: enough to ride out a
// producer or feeder that is late by a scheduling hiccup.
constexpr double kAheadBeyondLatency = 0.35;
// The device starts once the lead-in and this much of the sound are in the ring.
constexpr double kStartBeyondLeadIn = 0.2;
// Shares of the latency: a device whose delay reaches the first has been filled up; one found
// below the second in the middle of a sound had run dry.
constexpr double kFullDelayShare = 0.5;
constexpr double kDryDelayShare = 0.25;
// A running device that has pulled nothing for this long is gone (a sound server that died);
// a server's own hiccups last a few of its periods, far less.
constexpr auto kDeviceSilenceLimit = std::chrono::milliseconds(400);
// A feeder that itself did not run for this long was held with the whole process (stopped or
// starved of the processor): the device's silence was not its own, so it gets a fresh chance.
constexpr auto kFeederHeld = std::chrono::milliseconds(100);

std::size_t Frames(double seconds, double rate) {
  return static_cast<std::size_t>(std::lround(std::max(0.0, seconds) * rate));
}

std::size_t PowerOfTwoAtLeast(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

PullWaveOutput::PullWaveOutput() : pending_(kMaxPending) {}

PullWaveOutput::~PullWaveOutput() {
  // Subclasses close in their own destructor, while the device hooks still exist; this only
  // keeps a forgotten feeder from taking the process down.
  {
    std::lock_guard lock(mutex_);
    feederStop_ = true;
  }
  wake_.notify_all();
  if (feeder_.joinable()) feeder_.join();
}

bool PullWaveOutput::BeginFeed(const FeedFormat& format, encoders::WaveNoticeHandler handler,
                               std::string& error) {
  {
    std::lock_guard lock(mutex_);
    if (feeding_) {
      error = "the device is already open";
      return false;
    }
    format_ = format;
    const double rate = format.DeviceRate;
    leadInFrames_ = Frames(format.LatencySeconds, rate);
    tailFrames_ = Frames(format.LatencySeconds + kTailBeyondLatency, rate);
    aheadFrames_ = Frames(format.LatencySeconds + kAheadBeyondLatency, rate);
    startFrames_ = std::min(aheadFrames_, leadInFrames_ + Frames(kStartBeyondLeadIn, rate));
    const double ratio = rate / format.SourceRate;
    const auto chunkOutFrames = static_cast<std::size_t>(std::ceil(kChunkSamples * ratio)) + 64;
    chunkIn_.assign(kChunkSamples, 0.0f);
    chunkOut_.assign(chunkOutFrames, 0.0f);
    // Room for the lead-in, the lead and what one chunk or a flush adds beyond it.
    ring_ = std::make_unique<FrameRing>(
        PowerOfTwoAtLeast(leadInFrames_ + aheadFrames_ + 4 * chunkOutFrames));
    resampler_ = std::make_unique<Resampler>();
    if (std::lround(rate) != format.SourceRate) {
      soxr_error_t soxrError = nullptr;
      const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
      resampler_->soxr =
          soxr_create(format.SourceRate, rate, 1, &soxrError, &io, &quality, nullptr);
      if (soxrError != nullptr) {
        error = std::string("resampler: ") + soxrError;
        return false;
      }
    }
    pendingHead_ = 0;
    pendingCount_ = 0;
    needLeadIn_ = true;
    feederStop_ = false;
    feeding_ = true;
    outputFrames_ = 0;
    soundEnd_ = 0;
    pulledAny_ = false;
    starved_ = false;
    delayKnown_ = false;
    underruns_ = 0;
    watching_ = false;
    lost_ = false;
  }
  notices_.SetHandler(std::move(handler));
  notices_.Post(encoders::WaveNotice::kOpen, nullptr);
  feeder_ = std::thread([this] { Feed(); });
  return true;
}

bool PullWaveOutput::Prepare(encoders::WaveHeader& header) {
  std::lock_guard lock(mutex_);
  return feeding_ && wave_header::Prepare(header);
}

bool PullWaveOutput::Unprepare(encoders::WaveHeader& header) {
  std::lock_guard lock(mutex_);
  return feeding_ && wave_header::Unprepare(header);
}

bool PullWaveOutput::Write(encoders::WaveHeader& header) {
  {
    std::lock_guard lock(mutex_);
    if (!feeding_ || pendingCount_ == pending_.size() || !wave_header::Queue(header)) return false;
    pending_[(pendingHead_ + pendingCount_) % pending_.size()] = Pending{&header, false};
    ++pendingCount_;
    lastQueued_ = Clock::now();
  }
  wake_.notify_one();
  return true;
}

int PullWaveOutput::Underruns() { return underruns_.load(); }

void PullWaveOutput::Pull(float* out, unsigned long frames, bool deviceUnderflow,
                          double deviceDelaySeconds) {
  const std::size_t channels = static_cast<std::size_t>(format_.Channels);
  const std::size_t got = ring_->Pop(out, frames, format_.Channels);
  std::fill(out + got * channels, out + frames * channels, 0.0f);
  const std::uint64_t position = outputFrames_.load(std::memory_order_relaxed);
  const double latency = format_.LatencySeconds;
  // Past the device's first filling, which starts from empty.
  const bool filled = sinceStart_.load(std::memory_order_relaxed) >= 2 * leadInFrames_;
  const bool delayFull = deviceDelaySeconds >= kFullDelayShare * latency;
  if (delayFull) delayKnown_.store(true, std::memory_order_relaxed);
  const bool deviceDry =
      deviceUnderflow ||
      (filled && delayKnown_.load(std::memory_order_relaxed) && deviceDelaySeconds >= 0.0 &&
       deviceDelaySeconds < kDryDelayShare * latency);
  if (got > 0) {
    // Audio after silence that was not the sound's end: a dropout, counted once.
    const bool newDeviceDropout = deviceDry && !deviceDry_.load(std::memory_order_relaxed);
    if (pulledAny_.load(std::memory_order_relaxed) &&
        (starved_.load(std::memory_order_relaxed) || newDeviceDropout)) {
      underruns_.fetch_add(1, std::memory_order_relaxed);
    }
    starved_.store(got < frames, std::memory_order_relaxed);
    pulledAny_.store(true, std::memory_order_relaxed);
    soundEnd_.store(position + got, std::memory_order_release);
  } else if (pulledAny_.load(std::memory_order_relaxed)) {
    starved_.store(true, std::memory_order_relaxed);
  }
  if (deviceDry) {
    deviceDry_.store(true, std::memory_order_relaxed);
  } else if (delayFull || deviceDelaySeconds < 0.0) {
    deviceDry_.store(false, std::memory_order_relaxed);
  }
  sinceStart_.store(sinceStart_.load(std::memory_order_relaxed) + frames,
                    std::memory_order_relaxed);
  outputFrames_.store(position + frames, std::memory_order_release);
}

void PullWaveOutput::PushSilence(std::size_t frames) {
  while (frames > 0) {
    const std::size_t pushed = ring_->Push(nullptr, frames);
    if (pushed == 0) return;  // the ring is sized so that this does not happen
    frames -= pushed;
  }
}

// Runs unlocked on the feeder thread; a reset or close meanwhile makes it give up.
void PullWaveOutput::FeedChunk(const encoders::WaveHeader& header, int& position) {
  const int count = std::min(kChunkSamples, header.SampleCount - position);
  for (int i = 0; i < count; ++i) chunkIn_[i] = header.Data[position + i] / 32768.0f;
  position += count;
  const unsigned generation = generation_.load();
  auto push = [&](const float* samples, std::size_t frames) {
    while (frames > 0) {
      const std::size_t pushed = ring_->Push(samples, frames);
      samples += pushed;
      frames -= pushed;
      if (frames == 0) return;
      // A full ring waits for the device, which may have gone: the main loop gives it up.
      if (DeviceStalled()) return;
      std::this_thread::sleep_for(kFeederTick);
      std::lock_guard lock(mutex_);
      if (feederStop_ || generation != generation_.load()) return;
    }
  };
  if (resampler_->soxr == nullptr) {
    push(chunkIn_.data(), static_cast<std::size_t>(count));
    return;
  }
  std::size_t offset = 0;
  while (offset < static_cast<std::size_t>(count)) {
    std::size_t used = 0;
    std::size_t produced = 0;
    soxr_process(resampler_->soxr, chunkIn_.data() + offset, count - offset, &used,
                 chunkOut_.data(), chunkOut_.size(), &produced);
    push(chunkOut_.data(), produced);
    offset += used;
    if (used == 0 && produced == 0) break;
  }
}

// The resampler holds back the last few milliseconds until told that the input has ended.
void PullWaveOutput::FlushResampler() {
  if (resampler_->soxr == nullptr) return;
  for (;;) {
    std::size_t produced = 0;
    soxr_process(resampler_->soxr, nullptr, 0, nullptr, chunkOut_.data(), chunkOut_.size(),
                 &produced);
    if (produced == 0) return;
    ring_->Push(chunkOut_.data(), produced);
  }
}

std::size_t PullWaveOutput::UnfedIndex() const {
  std::size_t k = 0;
  while (k < pendingCount_ && pending_[(pendingHead_ + k) % pending_.size()].Fed) ++k;
  return k;
}

void PullWaveOutput::ReleaseHead() {
  Pending& first = pending_[pendingHead_];
  wave_header::Finish(*first.Header);
  notices_.Post(encoders::WaveNotice::kDone, first.Header);
  first = Pending{};
  pendingHead_ = (pendingHead_ + 1) % pending_.size();
  --pendingCount_;
}

void PullWaveOutput::ReleaseFedWithSuccessor() {
  while (pendingCount_ > 1 && pending_[pendingHead_].Fed) ReleaseHead();
}

void PullWaveOutput::ReleaseAll() {
  while (pendingCount_ > 0) ReleaseHead();
}

bool PullWaveOutput::Heard() const {
  if (ring_->Fill() > 0) return false;
  const std::uint64_t end = soundEnd_.load(std::memory_order_acquire);
  return outputFrames_.load(std::memory_order_acquire) >= end + tailFrames_;
}

bool PullWaveOutput::StartUnlessReset(std::unique_lock<std::mutex>& lock, unsigned generation) {
  lock.unlock();
  bool started = false;
  {
    std::lock_guard device(deviceMutex_);
    lock.lock();
    const bool reset = generation != generation_.load() || feederStop_;
    lock.unlock();
    // A restart continues the same sound: the silence before it was a dropout, which the
    // first pull that brings audio counts.
    if (!reset) {
      sinceStart_ = 0;
      deviceDry_ = false;
      started = StartDevice();
      deviceRunning_ = started;
    }
  }
  lock.lock();
  return started;
}

void PullWaveOutput::WatchFromNow() {
  watching_ = true;
  watchedFrames_ = outputFrames_.load(std::memory_order_acquire);
  lastPullSeen_ = lastWatch_ = Clock::now();
}

bool PullWaveOutput::DeviceStalled() {
  if (!watching_) return false;
  const Clock::time_point now = Clock::now();
  const std::uint64_t frames = outputFrames_.load(std::memory_order_acquire);
  if (frames != watchedFrames_ || now - lastWatch_ > kFeederHeld) {
    watchedFrames_ = frames;
    lastPullSeen_ = now;
  }
  lastWatch_ = now;
  return now - lastPullSeen_ >= kDeviceSilenceLimit;
}

void PullWaveOutput::FinishDeviceUnlocked(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  {
    std::lock_guard device(deviceMutex_);
    if (deviceRunning_) {
      FinishDevice();
      deviceRunning_ = false;
    }
  }
  lock.lock();
}

void PullWaveOutput::Feed() {
  std::unique_lock lock(mutex_);
  unsigned generation = generation_.load();
  int position = 0;      // samples of the first unfed buffer already in the ring
  bool running = false;  // the device pulls
  bool flushed = false;  // the resampler was told the sound ended
  while (!feederStop_) {
    if (generation != generation_.load()) {
      // Reset stopped the device; whatever was fed since is stale.
      generation = generation_.load();
      position = 0;
      running = false;
      watching_ = false;
      flushed = false;
      ring_->DiscardAll();
      if (resampler_->soxr != nullptr) soxr_clear(resampler_->soxr);
    }
    if (lost_.load()) {
      // The device is gone: whatever is queued ends at once, so that no producer waits.
      ReleaseAll();
      wake_.wait(lock);
      continue;
    }
    if (running && DeviceStalled()) {
      watching_ = false;
      running = false;
      lost_ = true;
      ring_->DiscardAll();
      lock.unlock();
      DeviceLost();
      lock.lock();
      continue;
    }
    const std::size_t unfed = UnfedIndex();
    if (unfed < pendingCount_ && ring_->Fill() < aheadFrames_) {
      if (flushed) {
        // More came after all: the resampler starts afresh.
        if (resampler_->soxr != nullptr) soxr_clear(resampler_->soxr);
        flushed = false;
      }
      if (needLeadIn_) {
        PushSilence(leadInFrames_);
        needLeadIn_ = false;
      }
      encoders::WaveHeader* header = pending_[(pendingHead_ + unfed) % pending_.size()].Header;
      lock.unlock();
      FeedChunk(*header, position);
      lock.lock();
      if (generation != generation_.load()) continue;
      if (position >= header->SampleCount) {
        pending_[(pendingHead_ + unfed) % pending_.size()].Fed = true;
        position = 0;
        ReleaseFedWithSuccessor();
      }
      continue;
    }
    ReleaseFedWithSuccessor();
    const bool quiet = UnfedIndex() == pendingCount_ && Clock::now() - lastQueued_ >= kSettle;
    if (!running && pendingCount_ > 0 && (ring_->Fill() >= startFrames_ || quiet)) {
      running = StartUnlessReset(lock, generation);
      if (running) WatchFromNow();
      if (!running && generation == generation_.load()) {
        // The device refused to start: the sound is dropped rather than left hanging.
        ring_->DiscardAll();
        ReleaseAll();
        needLeadIn_ = true;
      }
      continue;
    }
    if (running && quiet && pendingCount_ > 0) {
      if (!flushed) {
        FlushResampler();
        flushed = true;
      }
      if (Heard()) {
        watching_ = false;
        FinishDeviceUnlocked(lock);
        running = false;
        if (generation != generation_.load()) continue;
        ReleaseAll();
        needLeadIn_ = true;
        if (resampler_->soxr != nullptr) soxr_clear(resampler_->soxr);
        flushed = false;
        continue;
      }
    }
    wake_.wait_for(lock, kFeederTick);
  }
}

void PullWaveOutput::Reset() {
  std::lock_guard device(deviceMutex_);
  if (deviceRunning_) {
    AbortDevice();
    deviceRunning_ = false;
  }
  {
    std::lock_guard lock(mutex_);
    if (!feeding_) return;
    ++generation_;
    ring_->DiscardAll();
    ReleaseAll();
    needLeadIn_ = true;
    pulledAny_ = false;
    starved_ = false;
  }
  wake_.notify_all();
}

void PullWaveOutput::Close() {
  notices_.Detach();
  {
    std::lock_guard lock(mutex_);
    feederStop_ = true;
  }
  wake_.notify_all();
  if (feeder_.joinable()) feeder_.join();
  {
    std::lock_guard device(deviceMutex_);
    if (deviceRunning_) {
      AbortDevice();
      deviceRunning_ = false;
    }
    CloseDevice();
  }
  std::lock_guard lock(mutex_);
  feeding_ = false;
  pendingHead_ = 0;
  pendingCount_ = 0;
}

}  // namespace tonlark::platform
