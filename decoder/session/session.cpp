#include "decoder/session/session.h"

#include <system_error>
#include <utility>

namespace tonlark::decoder {

DecoderSession::DecoderSession(WaveInput* input, const Clock& clock,
                               std::optional<std::uint64_t> ditherSeed,
                               std::function<void()> beforeBlock)
    : engine_(clock, ditherSeed), beforeBlock_(std::move(beforeBlock)) {
  if (input != nullptr) {
    capture_ =
        std::make_unique<CaptureUnit>(*input, engine_.Block(), [this] { ProcessCapturedBlock(); });
  }
  // The displays show a quiet input until the first block arrives.
  display_.Back().CopyFrom(engine_.Block());
  display_.Publish();
}

DecoderSession::~DecoderSession() { Stop(); }

void DecoderSession::ListInputDevices() {
  if (capture_) capture_->ListInputDevices();
}

void DecoderSession::Start() {
  if (!capture_ || started_) return;
  capture_->ListInputDevices();
  capture_->OpenCapture();
  started_ = true;
}

void DecoderSession::Stop() {
  CloseLogs();
  if (capture_ && started_) capture_->CloseCapture();
  started_ = false;
}

void DecoderSession::SetDecoders(bool pocsag, bool fms, bool zvei) {
  SignalBlock& block = engine_.Block();
  block.PocsagEnabled = pocsag;
  block.FmsEnabled = fms;
  block.ZveiEnabled = zvei;
}

void DecoderSession::SelectToneTable(int index) { engine_.SelectToneTable(index); }

void DecoderSession::SelectToneSets(unsigned mask) { engine_.SelectToneSets(mask); }

void DecoderSession::SetCharacteristic(InputCharacteristic characteristic) {
  // The POCSAG decoder reads its filter choice on the decoding thread; only the mode number
  // crosses, and the filter is rebuilt there at its next block.
  engine_.Characteristic = characteristic;
  engine_.ApplyCharacteristic();
}

void DecoderSession::SetReceiver(Receiver receiver) {
  if (capture_ && started_) {
    capture_->CloseCapture();
    engine_.SelectReceiver(receiver);
    capture_->OpenCapture();
    return;
  }
  engine_.SelectReceiver(receiver);
}

void DecoderSession::SelectInputDevice(int index) {
  if (!capture_) return;
  if (started_) {
    capture_->ChangeInputDevice(index);
  } else {
    capture_->Settings.InputDeviceIndex = index;
  }
}

int DecoderSession::InputDeviceCount() const {
  return capture_ ? capture_->Settings.InputDeviceCount : 0;
}

std::vector<std::string> DecoderSession::InputDeviceNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < InputDeviceCount(); ++i) names.push_back(capture_->InputDeviceNames[i]);
  return names;
}

bool DecoderSession::CaptureRunning() const { return capture_ && capture_->CaptureStarted.load(); }

std::vector<InputNotice> DecoderSession::TakeInputNotices() {
  return capture_ ? capture_->TakeNotices() : std::vector<InputNotice>{};
}

std::string DecoderSession::CaptureError() const {
  if (!capture_) return "no input device";
  return capture_->OpenError;
}

std::string DecoderSession::OpenLogs(const std::filesystem::path& folder) {
  PocsagLogs& logs = engine_.Logs();
  CloseLogs();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::error_code probe;
  if (!std::filesystem::is_directory(folder, probe)) {
    return "cannot create the log folder" + (error ? ": " + error.message() : std::string());
  }
  std::string directory = folder.string();
  if (directory.back() != '/') directory += '/';
  logs.ClearWriteFailure();
  if (logs.OpenMessages(directory) && logs.OpenStream(directory)) return "";
  const std::string why = logs.OpenFailure();
  CloseLogs();
  return "cannot create the log files in this folder" + (why.empty() ? "" : ": " + why);
}

std::string DecoderSession::TakeLogError() { return engine_.Logs().TakeWriteFailure(); }

void DecoderSession::CloseLogs() {
  PocsagLogs& logs = engine_.Logs();
  logs.CloseMessages();
  logs.CloseStream();
}

bool DecoderSession::LogsOpen() const {
  const PocsagLogs& logs = engine_.Logs();
  return logs.MessagesOpen() && logs.StreamOpen();
}

std::string DecoderSession::TakeText() { return engine_.TakeText(); }

std::string DecoderSession::TakeRemainder() { return engine_.TakeTextRemainder(); }

void DecoderSession::FeedBlock(const std::array<double, kBlockLength>& samples) {
  engine_.Block().BlockSamples = samples;
  ProcessCapturedBlock();
}

void DecoderSession::ProcessCapturedBlock() {
  if (beforeBlock_) beforeBlock_();
  engine_.ProcessBlock();
  PublishDisplay();
}

void DecoderSession::PublishDisplay() {
  DisplaySnapshot& copy = display_.Back();
  copy.CopyFrom(engine_.Block());
  copy.BlockCount = ++blockCount_;
  display_.Publish();
}

}  // namespace tonlark::decoder
