#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoder/protocol/events.h"
#include "monitor/config.h"
#include "monitor/time_source.h"
#include "platform/audio_file.h"

namespace tonlark::monitor {

// An event and the receiver that heard it.
struct HeardEvent {
  int Receiver = 0;
  double At = 0.0;  // seconds since the epoch
  decoder::StampedEvent Event;
};

struct ReceiverHealth {
  std::string Label;
  double LevelDbfs = -90.0;  // peak of the newest block
  std::int64_t Blocks = 0;
  std::int64_t Restarts = 0;  // of a command
  // Live inputs: blocks of audio that should have arrived since the start and did not (a
  // stalled receiver, a command between restarts, lost capture buffers).
  std::int64_t MissingBlocks = 0;
  bool Running = false;
};

// Audio of one receiver, block by block, on the thread that decodes it (for recordings).
using BlockTap = std::function<void(int receiver, const platform::DecoderBlock& block)>;

class ReceiverSet;

// Every [[input]] as one or more receivers (channel both = two; the exact chain one per
// five-tone set, the sensitive one all sets in one), each a decoder session of its own. Files are decoded on the caller's thread, as fast as it
// calls Step, all in step so that their calls come in time order; pipes and commands on a
// thread each, sound devices on their capture threads. Files are timed by their position
// from the start of the run, live inputs by the clock.
class MonitorInputs {
 public:
  explicit MonitorInputs(const EpochClock& clock);
  ~MonitorInputs();
  MonitorInputs(const MonitorInputs&) = delete;
  MonitorInputs& operator=(const MonitorInputs&) = delete;

  // Opens every input (mqtt inputs are left to the caller). "" or why one cannot be opened.
  std::string Open(const std::vector<InputConfig>& inputs, BlockTap tap = {});
  // Decodes a block of every file and collects what the live inputs decoded. False when
  // there was nothing to do.
  bool Step();
  // What was heard since the last call, in time order.
  std::vector<HeardEvent> TakeEvents();
  // Everything up to this time has been heard by every receiver still running.
  double HeardUpTo() const;
  // All inputs have ended (only files and stdin end).
  bool Ended() const;
  // Stops every input; what they decoded stays to be taken.
  void Stop();

  int ReceiverCount() const;
  const std::string& LabelOf(int receiver) const;
  std::vector<ReceiverHealth> Health();

 private:
  const EpochClock& clock_;
  std::unique_ptr<ReceiverSet> receivers_;
};

}  // namespace tonlark::monitor
