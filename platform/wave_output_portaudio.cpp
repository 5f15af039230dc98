#include "platform/wave_output_portaudio.h"

#include "base/cp1252.h"

#include <portaudio.h>
#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/wave_header_flags.h"

namespace tonlark::platform {

// Single-producer (feeder) single-consumer (audio callback) ring of mono frames. Read and
// write positions only grow, so they also count the frames pushed and played.
class PortAudioWaveOutput::FrameRing {
 public:
  explicit FrameRing(std::size_t capacityPow2) : data_(capacityPow2), mask_(capacityPow2 - 1) {}

  std::size_t Space() const {
    return data_.size() -
           (write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
  }

  void Push(const float* samples, std::size_t count) {
    const std::uint64_t write = write_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i) data_[(write + i) & mask_] = samples[i];
    write_.store(write + count, std::memory_order_release);
  }

  // Frames before `position` are dropped unplayed.
  void DiscardUpTo(std::uint64_t position) { discard_.store(position, std::memory_order_release); }

  std::size_t Pop(float* out, std::size_t max, int channels) {
    std::uint64_t read = read_.load(std::memory_order_relaxed);
    read = std::max(read, discard_.load(std::memory_order_acquire));
    const std::uint64_t write = write_.load(std::memory_order_acquire);
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(max, write - read));
    for (std::size_t i = 0; i < count; ++i) {
      for (int ch = 0; ch < channels; ++ch) out[i * channels + ch] = data_[(read + i) & mask_];
    }
    read_.store(read + count, std::memory_order_release);
    return count;
  }

  std::uint64_t Played() const { return read_.load(std::memory_order_acquire); }
  std::uint64_t Pushed() const { return write_.load(std::memory_order_acquire); }

 private:
  std::vector<float> data_;
  std::size_t mask_;
  std::atomic<std::uint64_t> write_{0};
  std::atomic<std::uint64_t> read_{0};
  std::atomic<std::uint64_t> discard_{0};
};

struct PortAudioWaveOutput::Resampler {
  soxr_t soxr = nullptr;
  ~Resampler() {
    if (soxr != nullptr) soxr_delete(soxr);
  }
};

namespace {

constexpr std::size_t kRingFrames = std::size_t{1} << 15;
constexpr int kChunkSamples = 256;
constexpr std::size_t kMaxPending = 64;
constexpr auto kFeederTick = std::chrono::milliseconds(2);

int OutputCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* self) {
  static_cast<PortAudioWaveOutput*>(self)->FillOutput(static_cast<float*>(output), frames);
  return paContinue;
}

PaStreamParameters OutputParameters(int device, int channels) {
  PaStreamParameters params{};
  params.device = device;
  params.channelCount = channels;
  params.sampleFormat = paFloat32;
  params.suggestedLatency = Pa_GetDeviceInfo(device)->defaultHighOutputLatency;
  return params;
}

}  // namespace

PortAudioWaveOutput::PortAudioWaveOutput() : pending_(kMaxPending) {}

PortAudioWaveOutput::~PortAudioWaveOutput() { Close(); }

void PortAudioWaveOutput::Enumerate() {
  if (enumerated_ || !session_.Ok()) return;
  enumerated_ = true;
  QuietStderr quiet;
  for (const int d : DevicesDefaultFirst(/*input=*/false)) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
    devices_.push_back(d);
    // The system keeps its texts in Windows-1252; the sound system names devices in UTF-8.
    names_.push_back(Utf8ToCp1252(info->name != nullptr ? info->name : ""));
  }
}

unsigned PortAudioWaveOutput::DeviceCount() {
  Enumerate();
  return static_cast<unsigned>(devices_.size());
}

std::string PortAudioWaveOutput::DeviceName(unsigned device) {
  Enumerate();
  return device < names_.size() ? names_[device] : std::string();
}

bool PortAudioWaveOutput::Open(unsigned device, int sampleRate,
                               encoders::WaveNoticeHandler handler) {
  Enumerate();
  std::lock_guard lock(mutex_);
  if (stream_ != nullptr) return false;
  if (!session_.Ok()) {
    error_ = "sound system unavailable: " + session_.Error();
    return false;
  }
  if (device >= devices_.size() || sampleRate <= 0) {
    error_ = "no output device " + std::to_string(device);
    return false;
  }
  QuietStderr quiet;
  const int paDevice = devices_[device];
  const PaDeviceInfo* info = Pa_GetDeviceInfo(paDevice);
  // The requested rate if the device takes it, otherwise its own rate (resampled here);
  // mono if possible, otherwise the same signal on both channels.
  const double rates[] = {static_cast<double>(sampleRate), info->defaultSampleRate};
  PaStreamParameters params{};
  bool found = false;
  for (double rate : rates) {
    for (int channels : {1, 2}) {
      params = OutputParameters(paDevice, channels);
      if (!found && Pa_IsFormatSupported(nullptr, &params, rate) == paFormatIsSupported) {
        deviceRate_ = rate;
        channels_ = channels;
        found = true;
      }
    }
  }
  if (!found) {
    error_ = "the device plays neither " + std::to_string(sampleRate) + " Hz nor its own rate";
    return false;
  }
  params = OutputParameters(paDevice, channels_);
  ring_ = std::make_unique<FrameRing>(kRingFrames);
  resampler_ = std::make_unique<Resampler>();
  if (std::lround(deviceRate_) != sampleRate) {
    soxr_error_t soxrError = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    resampler_->soxr = soxr_create(sampleRate, deviceRate_, 1, &soxrError, &io, &quality, nullptr);
    if (soxrError != nullptr) {
      error_ = std::string("resampler: ") + soxrError;
      return false;
    }
  }
  PaStream* stream = nullptr;
  PaError err = Pa_OpenStream(&stream, nullptr, &params, deviceRate_, paFramesPerBufferUnspecified,
                              paNoFlag, &OutputCallback, this);
  if (err != paNoError) {
    error_ = Pa_GetErrorText(err);
    return false;
  }
  err = Pa_StartStream(stream);
  if (err != paNoError) {
    error_ = Pa_GetErrorText(err);
    Pa_CloseStream(stream);
    return false;
  }
  const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream);
  latencySeconds_ = streamInfo != nullptr ? streamInfo->outputLatency : 0.0;
  stream_ = stream;
  pendingHead_ = 0;
  pendingCount_ = 0;
  waitingForLatency_ = false;
  feederStop_ = false;
  error_.clear();
  notices_.SetHandler(std::move(handler));
  notices_.Post(encoders::WaveNotice::kOpen, nullptr);
  feeder_ = std::thread([this] { Feed(); });
  return true;
}

void PortAudioWaveOutput::FillOutput(float* samples, unsigned long frames) {
  const std::size_t got = ring_->Pop(samples, frames, channels_);
  std::fill(samples + got * channels_, samples + frames * channels_, 0.0f);
}

bool PortAudioWaveOutput::Prepare(encoders::WaveHeader& header) {
  std::lock_guard lock(mutex_);
  return stream_ != nullptr && wave_header::Prepare(header);
}

bool PortAudioWaveOutput::Unprepare(encoders::WaveHeader& header) {
  std::lock_guard lock(mutex_);
  return stream_ != nullptr && wave_header::Unprepare(header);
}

bool PortAudioWaveOutput::Write(encoders::WaveHeader& header) {
  {
    std::lock_guard lock(mutex_);
    if (stream_ == nullptr || pendingCount_ == pending_.size() || !wave_header::Queue(header)) {
      return false;
    }
    pending_[(pendingHead_ + pendingCount_) % pending_.size()] = Pending{&header, 0, false};
    ++pendingCount_;
  }
  wake_.notify_one();
  return true;
}

void PortAudioWaveOutput::PushFrames(const float* samples, std::size_t count) {
  // Waits for room (the device drains the ring continuously) unless a reset or close came.
  const unsigned generation = resetGeneration_;
  while (count > 0) {
    const std::size_t room = std::min(count, ring_->Space());
    if (room == 0) {
      std::this_thread::sleep_for(kFeederTick);
      std::lock_guard lock(mutex_);
      if (feederStop_ || generation != resetGeneration_) return;
      continue;
    }
    ring_->Push(samples, room);
    samples += room;
    count -= room;
  }
}

int PortAudioWaveOutput::FeedChunk(const encoders::WaveHeader& header, int position) {
  const int count = std::min(kChunkSamples, header.SampleCount - position);
  std::array<float, kChunkSamples> in{};
  for (int i = 0; i < count; ++i) in[i] = header.Data[position + i] / 32768.0f;
  if (resampler_->soxr == nullptr) {
    PushFrames(in.data(), static_cast<std::size_t>(count));
    return position + count;
  }
  std::array<float, kChunkSamples * 8> out{};
  std::size_t offset = 0;
  while (offset < static_cast<std::size_t>(count)) {
    std::size_t used = 0;
    std::size_t produced = 0;
    soxr_process(resampler_->soxr, in.data() + offset, count - offset, &used, out.data(),
                 out.size(), &produced);
    PushFrames(out.data(), produced);
    offset += used;
    if (used == 0 && produced == 0) break;
  }
  return position + count;
}

// Called with the lock held: reports the buffers whose last frame the callback has taken and
// whose output latency has passed, in queue order.
void PortAudioWaveOutput::ReportPlayed() {
  using Clock = std::chrono::steady_clock;
  while (pendingCount_ > 0) {
    Pending& first = pending_[pendingHead_];
    if (!first.Fed || ring_->Played() < first.EndFrame) return;
    if (!waitingForLatency_) {
      heardAt_ = Clock::now();
      waitingForLatency_ = true;
    }
    if (Clock::now() - heardAt_ < std::chrono::duration<double>(latencySeconds_)) return;
    waitingForLatency_ = false;
    wave_header::Finish(*first.Header);
    notices_.Post(encoders::WaveNotice::kDone, first.Header);
    first = Pending{};
    pendingHead_ = (pendingHead_ + 1) % pending_.size();
    --pendingCount_;
  }
}

void PortAudioWaveOutput::Feed() {
  int position = 0;  // samples of the first unfed buffer already in the ring
  std::unique_lock lock(mutex_);
  unsigned generation = resetGeneration_.load();
  while (!feederStop_) {
    if (generation != resetGeneration_) {
      // What was pushed before the reset is stale: drop it and start the resampler afresh.
      generation = resetGeneration_;
      position = 0;
      ring_->DiscardUpTo(ring_->Pushed());
      if (resampler_->soxr != nullptr) soxr_clear(resampler_->soxr);
    }
    std::size_t unfed = 0;
    while (unfed < pendingCount_ && pending_[(pendingHead_ + unfed) % pending_.size()].Fed) {
      ++unfed;
    }
    if (unfed < pendingCount_) {
      const encoders::WaveHeader* header =
          pending_[(pendingHead_ + unfed) % pending_.size()].Header;
      lock.unlock();
      position = FeedChunk(*header, position);
      lock.lock();
      if (generation != resetGeneration_) continue;
      if (position >= header->SampleCount) {
        Pending& fed = pending_[(pendingHead_ + unfed) % pending_.size()];
        fed.Fed = true;
        fed.EndFrame = ring_->Pushed();
        position = 0;
      }
      ReportPlayed();
      continue;
    }
    ReportPlayed();
    wake_.wait_for(lock, kFeederTick);
  }
}

void PortAudioWaveOutput::Reset() {
  {
    std::lock_guard lock(mutex_);
    if (stream_ == nullptr) return;
    ++resetGeneration_;
    // Silence at once; the feeder drops whatever it pushes after this as well.
    ring_->DiscardUpTo(ring_->Pushed());
    while (pendingCount_ > 0) {
      Pending& first = pending_[pendingHead_];
      wave_header::Finish(*first.Header);
      notices_.Post(encoders::WaveNotice::kDone, first.Header);
      first = Pending{};
      pendingHead_ = (pendingHead_ + 1) % pending_.size();
      --pendingCount_;
    }
    waitingForLatency_ = false;
  }
  wake_.notify_all();
}

void PortAudioWaveOutput::StopFeeder() {
  {
    std::lock_guard lock(mutex_);
    feederStop_ = true;
  }
  wake_.notify_all();
  if (feeder_.joinable()) feeder_.join();
}

void PortAudioWaveOutput::Close() {
  notices_.Detach();
  StopFeeder();
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return;
  QuietStderr quiet;
  Pa_AbortStream(static_cast<PaStream*>(stream_));
  Pa_CloseStream(static_cast<PaStream*>(stream_));
  stream_ = nullptr;
  deviceRate_ = 0.0;
  pendingCount_ = 0;
}

std::string PortAudioWaveOutput::LastError() {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace tonlark::platform
