#include "decoder/capture/capture_unit.h"

#include <chrono>
#include <utility>

namespace tonlark::decoder {

CaptureUnit::CaptureUnit(WaveInput& device, SignalBlock& block, std::function<void()> processBlock)
    : device_(device), block_(block), processBlock_(std::move(processBlock)) {}

CaptureUnit::~CaptureUnit() { CloseCapture(); }

void CaptureUnit::ListInputDevices() {
  const int count = device_.DeviceCount();
  // Room for 20 names; further devices cannot be picked.
  Settings.InputDeviceCount = count < kMaxInputDevices ? count : kMaxInputDevices;
  for (int i = 0; i < kMaxInputDevices; ++i) {
    std::string name = i < Settings.InputDeviceCount ? device_.DeviceName(i) : std::string();
    const auto zero = name.find('\0');
    if (zero != std::string::npos) name.resize(zero);
    if (name.size() > kMaxDeviceNameLength) name.resize(kMaxDeviceNameLength);
    InputDeviceNames[i] = std::move(name);
  }
}

void CaptureUnit::OpenCapture() {
  OpenError.clear();
  const int samplesPerBuffer = Settings.BlockLength * Settings.ChannelCount;
  buffers_.assign(static_cast<std::size_t>(kRingCount) * samplesPerBuffer, 0);

  format_.Channels = Settings.ChannelCount;
  format_.FramesPerSecond = Settings.SampleRate;
  format_.BitsPerSample = 16;

  for (int i = 0; i < kRingCount; ++i) {
    WaveHeader& header = headers_[i];
    header.Data = buffers_.data() + static_cast<std::size_t>(i) * samplesPerBuffer;
    header.BufferLength = static_cast<std::uint32_t>(samplesPerBuffer * 2);
    header.Flags.store(0, std::memory_order_relaxed);
    header.Loops = 0;
  }
  RequeueIndex = 0;
  ReadIndex = 0;
  WriteIndex = 0;
  UpdatePending();

  // The event lives as long as the unit, so the thread never waits on a missing one;
  // "creating" it means starting unsignalled.
  event_.Reset();
  if (!CaptureThreadRunning.load()) {
    if (thread_.joinable()) thread_.join();
    CaptureThreadRunning = true;
    threadActive_ = true;
    thread_ = std::thread([this] { CaptureThread(); });
  }

  if (!device_.Open(Settings.InputDeviceIndex.load(), format_, event_)) {
    OpenError = device_.LastError();
    return;
  }
  deviceOpen_ = true;
  for (auto& header : headers_) {
    if (!device_.PrepareHeader(header)) {
      OpenError = device_.LastError();
      return;
    }
  }
  for (auto& header : headers_) {
    if (!device_.AddBuffer(header)) {
      OpenError = device_.LastError();
      return;
    }
  }
  if (!device_.Start()) {
    OpenError = device_.LastError();
    return;
  }
  CaptureStarted = true;
}

void CaptureUnit::CloseCapture() {
  CaptureStarted = false;
  CaptureThreadRunning = false;
  // The thread may be busy with pending blocks; it sees the cleared flag at its next wake-up.
  while (threadActive_.load()) {
    event_.Signal();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (thread_.joinable()) thread_.join();
  if (deviceOpen_) {
    device_.Stop();
    device_.Reset();
    device_.Close();
    deviceOpen_ = false;
  }
  event_.Reset();
}

void CaptureUnit::ChangeInputDevice(int index) {
  Settings.InputDeviceIndex = index;
  CloseCapture();
  OpenCapture();
}

void CaptureUnit::CaptureThread() {
  for (;;) {
    event_.Wait();
    if (!CaptureThreadRunning.load()) break;

    // How far behind are we? Counted before anything is handed back.
    int requeue = RequeueIndex.load(std::memory_order_relaxed);
    int finished = 0;
    while (finished < kRingCount && headers_[(requeue + finished) % kRingCount].Done()) {
      ++finished;
    }

    for (int handed = 0; handed < kMaxRequeuePerWake && headers_[requeue].Done(); ++handed) {
      WaveHeader& header = headers_[requeue];
      header.Flags.fetch_and(~kWaveHeaderDone, std::memory_order_relaxed);
      device_.AddBuffer(header);
      requeue = (requeue + 1) % kRingCount;
    }
    RequeueIndex.store(requeue);
    WriteIndex.store(requeue);
    UpdatePending();

    if (CaptureStarted.load() && finished < kBacklogLimit) {
      ProcessPendingBlocks();
    } else {
      ReadIndex.store(WriteIndex.load());
      UpdatePending();
    }
  }
  threadActive_ = false;
}

void CaptureUnit::TakeBlock() {
  const int read = ReadIndex.load(std::memory_order_relaxed);
  const std::int16_t* frames = headers_[read].Data;
  const int channels = Settings.ChannelCount;
  for (int j = 0; j < Settings.BlockLength; ++j) {
    block_.BlockSamples[j] = static_cast<double>(frames[j * channels + 1]);
  }
  ReadIndex.store((read + 1) % kRingCount);
  UpdatePending();
}

void CaptureUnit::ProcessPendingBlocks() {
  while (Settings.PendingBlocks.load() > 0) {
    TakeBlock();
    processBlock_();
  }
}

}  // namespace tonlark::decoder
