#pragma once

#include <memory>

#include "monitor/output.h"
#include "platform/audio_file.h"

namespace tonlark::monitor {

// Records what a receiver hears after a call (the spoken announcement after a five-tone
// alarm): `seconds` of its audio into a FLAC file named after time, label and code.
class RecordOutput : public Output {
 public:
  explicit RecordOutput(const OutputConfig& config) : Output(config) {}
  // Monitor thread: starts recording the call's receiver; the file's path, or "" when none
  // could be started.
  virtual std::string StartRecording(const MonitorCall& call) = 0;
  // Decoding threads: one block of a receiver.
  virtual void TakeBlock(int receiver, const platform::DecoderBlock& block) = 0;
};

std::unique_ptr<RecordOutput> MakeRecordOutput(const OutputConfig& config);

}  // namespace tonlark::monitor
