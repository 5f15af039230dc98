#include "platform/pull_player.h"

#include <algorithm>
#include <cmath>

namespace tonlark::platform {
namespace {

constexpr std::size_t kChunkSamples = 256;
// After the last frame the device plays its latency and this much more of silence.
constexpr double kTailBeyondLatency = 0.05;
// The ring holds up to the device's latency and this much more: enough to ride out a source
// or feeder that is late by a scheduling hiccup.
constexpr double kAheadBeyondLatency = 0.35;
// The device starts once the lead-in and this much of the sound are in the ring.
constexpr double kStartBeyondLeadIn = 0.2;
// Shares of the latency: a device whose delay reaches the first has been filled up; one found
// below the second in the middle of a sound had run dry.
constexpr double kFullDelayShare = 0.5;
constexpr double kDryDelayShare = 0.25;
// A device whose sound server died ends its stream, which the feeder sees within a watch.
// One that merely stops pulling is given up after this long: a sound server may hold a new
// stream back for a second and a half after its first filling.
constexpr auto kDeviceSilenceLimit = std::chrono::milliseconds(2500);
// How often the feeder looks at a device that does not pull.
constexpr auto kWatchInterval = std::chrono::milliseconds(40);
// A feeder that itself did not run for this long was held with the whole process (stopped or
// starved of the processor): the device's silence was not its own, so it gets a fresh chance.
constexpr auto kFeederHeld = std::chrono::milliseconds(150);

std::size_t Frames(double seconds, double rate) {
  return static_cast<std::size_t>(std::lround(std::max(0.0, seconds) * rate));
}

}  // namespace

PullPlayer::~PullPlayer() {
  // Subclasses stop in their own destructor, while the device hooks still exist; this only
  // keeps a forgotten feeder from taking the process down.
  stop_ = true;
  wake_.release();
  if (feeder_.joinable()) feeder_.join();
}

std::string PullPlayer::Error() {
  std::lock_guard lock(errorMutex_);
  return error_;
}

void PullPlayer::SetError(std::string error) {
  std::lock_guard lock(errorMutex_);
  error_ = std::move(error);
}

bool PullPlayer::Play(int device, int sampleRate, encoders::SampleSource& source,
                      std::function<void()> played) {
  if (open_) {
    SetError("the device is already playing");
    return false;
  }
  SetError("");
  std::string error;
  DeviceFormat format;
  if (sampleRate <= 0 || !OpenDevice(device, sampleRate, format, error)) {
    SetError(error.empty() ? "cannot open output device " + std::to_string(device) : error);
    return false;
  }
  resampler_ = Resampler::Create(sampleRate, format.Rate, error, kChunkSamples);
  if (!resampler_) {
    CloseDevice();
    SetError(error);
    return false;
  }
  open_ = true;
  format_ = format;
  source_ = &source;
  played_ = std::move(played);
  const double rate = format.Rate;
  leadInFrames_ = Frames(format.LatencySeconds, rate);
  tailFrames_ = Frames(format.LatencySeconds + kTailBeyondLatency, rate);
  aheadFrames_ = Frames(format.LatencySeconds + kAheadBeyondLatency, rate);
  startFrames_ = std::min(aheadFrames_, leadInFrames_ + Frames(kStartBeyondLeadIn, rate));
  const auto chunkOut =
      static_cast<std::size_t>(std::ceil(kChunkSamples * rate / sampleRate)) + 256;
  chunk_.assign(kChunkSamples, 0);
  chunkIn_.assign(kChunkSamples, 0.0);
  chunkOut_.assign(chunkOut, 0.0f);
  // The lead-in, the lead, and what one chunk or the converter's flush adds beyond it.
  ring_ = std::make_unique<SpscRing<float>>(leadInFrames_ + aheadFrames_ + 8 * chunkOut);
  sourceEnded_ = false;
  running_ = false;
  stop_ = false;
  while (wake_.try_acquire()) {
  }
  outputFrames_ = 0;
  soundEnd_ = 0;
  pulledAny_ = false;
  starved_ = false;
  delayKnown_ = false;
  deviceDry_ = false;
  dropouts_ = 0;
  feeder_ = std::thread([this] { Feed(); });
  return true;
}

void PullPlayer::Stop() {
  if (!open_) return;
  stop_ = true;
  wake_.release();
  if (feeder_.joinable()) feeder_.join();
  if (running_) AbortDevice();
  running_ = false;
  CloseDevice();
  open_ = false;
}

void PullPlayer::Pull(float* out, unsigned long frames, bool deviceUnderflow,
                      double deviceDelaySeconds) {
  const auto channels = static_cast<std::size_t>(format_.Channels);
  // The ring is mono: it is popped into the front of `out` and spread over the channels from
  // the back, so that no frame is overwritten before it is copied.
  const std::size_t got = ring_->Pop({out, frames});
  for (std::size_t f = got; f-- > 0;) {
    for (std::size_t c = 0; c < channels; ++c) out[f * channels + c] = out[f];
  }
  std::fill(out + got * channels, out + frames * channels, 0.0f);

  const std::uint64_t position = outputFrames_.load(std::memory_order_relaxed);
  const double latency = format_.LatencySeconds;
  // Past the device's first filling, which starts from empty.
  const bool filled = position >= 2 * leadInFrames_;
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
      dropouts_.fetch_add(1, std::memory_order_relaxed);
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
  outputFrames_.store(position + frames, std::memory_order_release);
  wake_.release();
}

void PullPlayer::FillRing() {
  auto push = [this](std::span<const double> samples) {
    while (!samples.empty()) {
      const std::size_t count = std::min(samples.size(), chunkOut_.size());
      std::transform(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count),
                     chunkOut_.begin(), [](double v) { return static_cast<float>(v); });
      // The ring is sized so that what the lead allows always fits.
      ring_->Push({chunkOut_.data(), count});
      samples = samples.subspan(count);
    }
  };
  while (!sourceEnded_ && !stop_.load() && ring_->Size() < aheadFrames_) {
    const std::size_t got = source_->Read(chunk_);
    if (got == 0) {
      sourceEnded_ = true;
      resampler_->Flush(push);
      return;
    }
    for (std::size_t i = 0; i < got; ++i) chunkIn_[i] = chunk_[i] / 32768.0;
    resampler_->Process(std::span<const double>(chunkIn_).first(got), push);
  }
}

bool PullPlayer::Heard() const {
  if (ring_->Size() > 0) return false;
  return outputFrames_.load(std::memory_order_acquire) >=
         soundEnd_.load(std::memory_order_acquire) + tailFrames_;
}

bool PullPlayer::DeviceStalled() {
  const Clock::time_point now = Clock::now();
  const std::uint64_t frames = outputFrames_.load(std::memory_order_acquire);
  if (frames != watchedFrames_ || now - lastWatch_ > kFeederHeld) {
    watchedFrames_ = frames;
    lastPullSeen_ = now;
  }
  lastWatch_ = now;
  return now - lastPullSeen_ >= kDeviceSilenceLimit;
}

void PullPlayer::Feed() {
  ring_->PushDefault(leadInFrames_);
  while (!stop_.load()) {
    FillRing();
    if (!running_) {
      if (ring_->Size() < startFrames_ && !sourceEnded_) continue;
      std::string error;
      if (!StartDevice(error)) {
        // The sound is dropped rather than left hanging.
        SetError(error);
        break;
      }
      running_ = true;
      watchedFrames_ = 0;
      lastPullSeen_ = lastWatch_ = Clock::now();
    }
    if (sourceEnded_ && Heard()) {
      FinishDevice();
      running_ = false;
      break;
    }
    // Woken by the next pull, or to look at a device that does not pull.
    if (wake_.try_acquire_for(kWatchInterval)) {
      while (wake_.try_acquire()) {
      }
    }
    if (!DeviceActive() || DeviceStalled()) {
      SetError("the device stopped playing in the middle of the sound (sound server gone?)");
      break;
    }
  }
  if (!stop_.load() && played_) played_();
}

}  // namespace tonlark::platform
