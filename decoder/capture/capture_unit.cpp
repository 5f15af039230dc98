#include "decoder/capture/capture_unit.h"

#include <algorithm>
#include <span>
#include <utility>

namespace tonlark::decoder {
namespace {

// How long one wait for samples lasts; it bounds nothing a user sees (a close wakes it).
constexpr std::chrono::milliseconds kReadWait{250};

// The first `characters` characters of UTF-8 text, cut at a zero too.
std::string DeviceNamePrefix(std::string name) {
  const auto zero = name.find('\0');
  if (zero != std::string::npos) name.resize(zero);
  std::size_t end = 0;
  for (std::size_t count = 0; end < name.size(); ++end) {
    const bool starts = (static_cast<unsigned char>(name[end]) & 0xC0) != 0x80;
    if (starts && count++ == static_cast<std::size_t>(kMaxDeviceNameLength)) break;
  }
  name.resize(end);
  return name;
}

}  // namespace

CaptureUnit::CaptureUnit(WaveInput& device, SignalBlock& block, std::function<void()> processBlock)
    : device_(device), block_(block), processBlock_(std::move(processBlock)) {}

CaptureUnit::~CaptureUnit() { CloseCapture(); }

void CaptureUnit::ListInputDevices() {
  const std::vector<std::string> names = device_.DeviceNames();
  // Room for 20 names; further devices cannot be picked.
  Settings.InputDeviceCount =
      static_cast<std::int32_t>(std::min<std::size_t>(names.size(), kMaxInputDevices));
  for (int i = 0; i < kMaxInputDevices; ++i) {
    InputDeviceNames[i] = i < Settings.InputDeviceCount ? DeviceNamePrefix(names[i]) : "";
  }
}

void CaptureUnit::OpenCapture() {
  if (running_) return;
  OpenError.clear();
  const int index = Settings.InputDeviceIndex.load();
  if (!device_.Open(index, Settings.SampleRate)) {
    OpenError = device_.LastError();
    return;
  }
  deviceName_ = index >= 0 && index < Settings.InputDeviceCount ? InputDeviceNames[index] : "";
  CaptureStarted = true;
  running_ = true;
  thread_ = std::thread([this] { CaptureThread(); });
}

void CaptureUnit::CloseCapture() {
  {
    std::lock_guard lock(stopMutex_);
    running_ = false;
  }
  stopWake_.notify_all();
  device_.Wake();
  // A thread busy with a block finishes it first.
  if (thread_.joinable()) thread_.join();
  if (CaptureStarted) device_.Close();
  CaptureStarted = false;
}

void CaptureUnit::ChangeInputDevice(int index) {
  Settings.InputDeviceIndex = index;
  CloseCapture();
  OpenCapture();
}

std::vector<InputNotice> CaptureUnit::TakeNotices() {
  std::lock_guard lock(noticeMutex_);
  return std::exchange(notices_, {});
}

void CaptureUnit::Notify(InputNotice notice) {
  std::lock_guard lock(noticeMutex_);
  notices_.push_back(std::move(notice));
}

bool CaptureUnit::Pause(std::chrono::milliseconds pause) {
  std::unique_lock lock(stopMutex_);
  return !stopWake_.wait_for(lock, pause, [this] { return !running_.load(); });
}

bool CaptureUnit::Reopen() {
  // Numbers change when devices come and go; the name stays.
  const std::vector<std::string> names = device_.DeviceNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (DeviceNamePrefix(names[i]) == deviceName_ &&
        device_.Open(static_cast<int>(i), Settings.SampleRate)) {
      Settings.InputDeviceIndex = static_cast<std::int32_t>(i);
      return true;
    }
  }
  return false;
}

void CaptureUnit::CaptureThread() {
  std::span<double> block(block_.BlockSamples.data(), static_cast<std::size_t>(kBlockLength));
  std::size_t filled = 0;
  while (running_.load()) {
    const long got = device_.Read(block.subspan(filled), kReadWait);
    if (got == WaveInput::kLost) {
      // Shown before the device is closed: closing a dead device can take a while.
      CaptureStarted = false;
      Notify({InputNotice::Kind::kLost, deviceName_, device_.LastError()});
      device_.Close();
      filled = 0;
      for (auto pause = kFirstRetry; Pause(pause); pause = std::min(2 * pause, kLastRetry)) {
        if (Reopen()) {
          CaptureStarted = true;
          Notify({InputNotice::Kind::kRestored, deviceName_, ""});
          break;
        }
      }
      continue;
    }
    filled += static_cast<std::size_t>(got);
    if (filled == block.size()) {
      processBlock_();
      filled = 0;
    }
  }
}

}  // namespace tonlark::decoder
