#include "monitor/record_output.h"

#include <fmt/core.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <vector>

#include "monitor/log.h"
#include "monitor/time_source.h"

namespace tonlark::monitor {
namespace {

// A part of a file name: letters, digits, '-' and '_' only, whatever was heard on the air.
std::string FileNamePart(const std::string& text) {
  std::string part;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    part += plain ? c : '_';
  }
  return part.empty() ? std::string("_") : part.substr(0, 40);
}

class FlacRecorder final : public RecordOutput {
 public:
  explicit FlacRecorder(const OutputConfig& config) : RecordOutput(config) {}
  ~FlacRecorder() override { Finish(0); }

  std::string Start() override {
    std::error_code error;
    std::filesystem::create_directories(Config().Path, error);
    if (error) return fmt::format("recordings {}: {}", Config().Path.string(), error.message());
    return "";
  }

  void Deliver(const MonitorCall&, const std::string&) override {}

  std::string StartRecording(const MonitorCall& call) override {
    if (call.Receiver < 0) return "";  // heard at another site
    const CivilTime t = LocalTimeAt(call.At);
    const std::string stem =
        fmt::format("{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}_{}_{}", t.Year, t.Month, t.Day, t.Hour,
                    t.Minute, t.Second, FileNamePart(call.Label), FileNamePart(call.Code));
    std::filesystem::path path = Config().Path / (stem + ".flac");
    for (int n = 2; std::filesystem::exists(path); ++n) {
      path = Config().Path / fmt::format("{}-{}.flac", stem, n);
    }
    SF_INFO info{};
    info.samplerate = platform::kDecoderRate;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
      LogLine(fmt::format("output {}: cannot record into {}: {}", Config().Name, path.string(),
                          sf_strerror(nullptr)));
      return "";
    }
    // The blocks come on the 16-bit scale.
    sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    const std::lock_guard lock(mutex_);
    active_.push_back(
        {file, call.Receiver,
         static_cast<std::int64_t>(std::llround(Config().Seconds * platform::kDecoderRate))});
    return path.string();
  }

  void TakeBlock(int receiver, const platform::DecoderBlock& block) override {
    const std::lock_guard lock(mutex_);
    for (auto it = active_.begin(); it != active_.end();) {
      if (it->Receiver == receiver) {
        const auto count =
            std::min<std::int64_t>(it->Left, static_cast<std::int64_t>(block.size()));
        sf_write_double(it->File, block.data(), count);
        it->Left -= count;
        if (it->Left <= 0) {
          sf_close(it->File);
          it = active_.erase(it);
          continue;
        }
      }
      ++it;
    }
  }

  // Recordings still open at the end keep what they have.
  void Finish(double) override {
    const std::lock_guard lock(mutex_);
    for (const Recording& recording : active_) sf_close(recording.File);
    active_.clear();
  }

  std::int64_t Backlog() override {
    const std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(active_.size());
  }

 private:
  struct Recording {
    SNDFILE* File = nullptr;
    int Receiver = 0;
    std::int64_t Left = 0;  // samples still to record
  };
  std::mutex mutex_;
  std::vector<Recording> active_;
};

}  // namespace

std::unique_ptr<RecordOutput> MakeRecordOutput(const OutputConfig& config) {
  return std::make_unique<FlacRecorder>(config);
}

}  // namespace tonlark::monitor
