/*
 * Turns audio from files, sound devices, standard input and commands into timed decoder events.
 * Open builds the receivers, one for each chosen channel and, on the exact chain, for each
 * five-tone set, then starts a thread for each standard input or command. File receivers advance
 * by one block for each call of Step, while devices and streams run by themselves. TakeEvents
 * gathers the results of all receivers, and HeardUpTo tells how far the slowest has come. Stop
 * raises the flag shared with the threads and joins them before it stops the sessions they feed.
 */
#include "monitor/inputs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>

#include "decoder/sensitive/five_tone.h"
#include "decoder/session/session.h"
#include "monitor/log.h"
#include "platform/portaudio_wave_input.h"

extern char** environ;

namespace tonlark::monitor {
namespace {

// Converts between blocks and seconds: ReceiverClock goes from a block count to a time, Health
// from elapsed time to an expected count.
constexpr double kBlockSeconds =
    static_cast<double>(platform::kDecoderBlockLength) / platform::kDecoderRate;
// Silence after the end of a file, so that the calls that end with it are completed.
constexpr int kTrailingSilenceBlocks = 33;
constexpr double kMaxRestartDelay = 60.0;

// The decoders' time of day: the run's start plus the audio decoded (files), or the clock.
class ReceiverClock final : public Clock {
 public:
  ReceiverClock(const EpochClock& clock, double start, bool byPosition)
      : clock_(clock), start_(start), byPosition_(byPosition) {}
  // Relaxed order is enough, because other threads read just the number and no other data depends
  // on it.
  void AdvanceBlock() { blocks_.fetch_add(1, std::memory_order_relaxed); }
  std::int64_t Blocks() const { return blocks_.load(std::memory_order_relaxed); }
  double Position() const { return start_ + static_cast<double>(Blocks()) * kBlockSeconds; }
  // By position, a file decoded faster than it would play still gives times spaced as in the
  // recording.
  double Seconds() const { return byPosition_ ? Position() : clock_.Now(); }
  double Start() const { return start_; }
  CivilTime LocalNow() const override { return LocalTimeAt(Seconds()); }
  CivilTime UtcNow() const override { return UtcTimeAt(Seconds()); }
  Instant Now() const override {
    const double seconds = Seconds();
    // The time is rounded to milliseconds but the offset is looked up for the second already
    // begun: 12.3456 s gives 12346 ms and the offset at second 12.
    return {static_cast<std::int64_t>(std::llround(seconds * 1000.0)),
            LocalUtcOffsetSeconds(static_cast<std::int64_t>(std::floor(seconds)))};
  }

 private:
  // Held by reference, so the epoch clock must outlive the receivers.
  const EpochClock& clock_;
  double start_;
  bool byPosition_;
  std::atomic<std::int64_t> blocks_{0};
};

// One decoder session with its clock and audio source. The session is given plain references to
// Device and Time, which are declared before it so that they are destroyed after it. Callbacks
// also hold the receiver's address, so it must not move once set up.
struct Receiver {
  int Index = 0;
  std::string Label;
  InputKind Kind = InputKind::kFile;
  std::unique_ptr<ReceiverClock> Time;
  std::unique_ptr<platform::PortAudioWaveInput> Device;
  std::unique_ptr<decoder::DecoderSession> Session;
  // Files: the source and the blocks it has produced but not yet decoded.
  std::unique_ptr<platform::AudioFileSource> Source;
  std::unique_ptr<platform::BlockResampler> Resampler;
  std::deque<platform::DecoderBlock> Pending;
  std::vector<double> Chunk = std::vector<double>(4096);  // read from the file, then resampled
  bool SourceDone = false;
  int SilenceLeft = kTrailingSilenceBlocks;
  // Atomic because a stream's thread can set it while other threads read it.
  std::atomic<bool> Ended{false};
  std::atomic<std::int64_t> Restarts{0};
};

// One pipe or command feeding the receivers of its input on a thread of its own.
struct StreamFeed {
  InputConfig Config;
  std::vector<Receiver*> Receivers;
  std::thread Thread;
  // The running command's process, or -1 when there is none; Stop reads it from another thread to
  // signal the command.
  std::atomic<pid_t> Child{-1};
};

// `tables`: the five-tone sets this receiver decodes (none, one, or several at once for the
// sensitive chain).
decoder::DecoderSession& MakeSession(Receiver& receiver, const InputConfig& input,
                                     const std::vector<int>& tables) {
  // Device is null for all kinds but a sound device; those sessions get their audio through
  // FeedBlock. The callback moves the receiver's clock on by one block.
  receiver.Session = std::make_unique<decoder::DecoderSession>(
      receiver.Device.get(), *receiver.Time, std::nullopt,
      [time = receiver.Time.get()] { time->AdvanceBlock(); });
  decoder::DecoderSession& session = *receiver.Session;
  session.SetDecoders(input.Pocsag, input.Fms, !tables.empty());
  if (tables.size() == 1) session.SelectToneTable(tables.front());
  // The sets are joined as bits, so bits 1 and 4 would select 5. An empty list selects nothing,
  // and five-tone decoding was switched off above.
  if (tables.size() > 1) {
    unsigned sets = 0;
    for (const int table : tables) sets |= decoder::ToneSetBit(table);
    session.SelectToneSets(sets);
  }
  session.SetCharacteristic(input.Characteristic);
  session.SetReceiver(input.Receiver);
  session.Engine().SetTextLines(false);
  session.Engine().SetEventValues(true);
  return session;
}

// Raw 16-bit little-endian mono from `fd` into the feed's receivers until the end or `stop`.
void PumpRaw(int fd, StreamFeed& feed, const std::atomic<bool>& stop, const BlockTap& tap) {
  std::string error;
  // Each finished block goes to all receivers of the feed on the thread that pushes the samples,
  // so they hear the same audio in step.
  auto resampler = platform::BlockResampler::Create(
      feed.Config.Rate,
      [&](const platform::DecoderBlock& block) {
        for (Receiver* receiver : feed.Receivers) {
          receiver->Session->FeedBlock(block);
          if (tap) tap(receiver->Index, block);
        }
      },
      error);
  if (!resampler) {
    LogLine(fmt::format("input {}: {}", feed.Config.Label, error));
    return;
  }
  std::vector<unsigned char> bytes(8192);
  std::vector<double> samples;
  std::size_t carry = 0;  // an odd byte left from the previous read
  while (!stop.load()) {
    pollfd waiting{fd, POLLIN, 0};
    // The wait is limited to 200 ms so that the stop flag is noticed even when no data arrives.
    const int ready = ::poll(&waiting, 1, 200);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    const ssize_t got = ::read(fd, bytes.data() + carry, bytes.size() - carry);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of the stream; a read error ends the pumping in the same way.
    if (got <= 0) break;
    const std::size_t total = carry + static_cast<std::size_t>(got);
    samples.clear();
    for (std::size_t i = 0; i + 1 < total; i += 2) {
      // The low byte comes first, and the cast restores the sign: bytes FF FF make 65535, which
      // becomes -1.
      samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    carry = total % 2;
    // With 5 bytes, two samples are made and the fifth byte moves to the front; the next read
    // stores behind it, so sample pairs stay aligned across reads.
    if (carry != 0) bytes[0] = bytes[total - 1];
    resampler->Push(samples.data(), samples.size());
  }
  resampler->Finish();
}

void RunStdin(StreamFeed& feed, const std::atomic<bool>& stop, const BlockTap& tap) {
  PumpRaw(STDIN_FILENO, feed, stop, tap);
  // The decoders hear silence a while, as after a file, so that the last call completes.
  const platform::DecoderBlock silence{};
  for (int k = 0; k < kTrailingSilenceBlocks && !stop.load(); ++k) {
    for (Receiver* receiver : feed.Receivers) receiver->Session->FeedBlock(silence);
  }
  // Standard input is not opened again, so its receivers are finished here, unlike those of a
  // command.
  for (Receiver* receiver : feed.Receivers) receiver->Ended = true;
}

// Starts the command with its standard output on a pipe; -1 when it cannot be started.
pid_t SpawnCommand(const std::vector<std::string>& command, int& readEnd) {
  int pipeEnds[2];
  // Close-on-exec keeps both ends out of other commands; one that inherited the write end would
  // hold this pipe open after its own command had gone. The copy made by dup2 for the child's
  // output does not carry the flag.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  // Otherwise the command would share the monitor's standard input and could take bytes meant for
  // an input that reads it.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  // The pointers refer to the caller's strings, which must last until the spawn call returns; the
  // list has to end with a null.
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (failed != 0) {
    ::close(pipeEnds[0]);
    // posix_spawnp returns its error instead of setting errno. It is stored after the close, which
    // could change errno, because RunCommand reads it for the log.
    errno = failed;
    return -1;
  }
  // The parent's write end is already closed, so reading here reaches the end once no process
  // holds the other side.
  readEnd = pipeEnds[0];
  return child;
}

// Puts a waitpid status into words for the restart message, such as "ended with status 3".
std::string EndText(int status) {
  if (WIFEXITED(status)) return fmt::format("ended with status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("was killed by signal {}", WTERMSIG(status));
  return "ended";
}

// Runs the command again whenever it ends, waiting longer after each quick end.
void RunCommand(StreamFeed& feed, const std::atomic<bool>& stop, const BlockTap& tap) {
  // Quick ends lead to waits of 1, 2, 4, 8, 16, 32 and then 60 seconds, where the delay stays.
  double delay = 1.0;
  while (!stop.load()) {
    int readEnd = -1;
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = SpawnCommand(feed.Config.Command, readEnd);
    std::string ended;
    if (child < 0) {
      ended = fmt::format("cannot be started ({})", std::strerror(errno));
    } else {
      feed.Child = child;
      // Blocks until the command's output ends or the stop flag is seen.
      PumpRaw(readEnd, feed, stop, tap);
      ::close(readEnd);
      // Stop may have looked while Child still held -1, so a command started at that moment gets
      // its signal here; the wait below needs it to exit.
      if (stop.load()) ::kill(child, SIGTERM);
      int status = 0;
      ::waitpid(child, &status, 0);
      feed.Child = -1;
      ended = EndText(status);
    }
    if (stop.load()) break;
    // A run of more than a minute counts as healthy, so the next wait is back to one second,
    // whatever the delay had grown to.
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) delay = 1.0;
    for (Receiver* receiver : feed.Receivers) ++receiver->Restarts;
    LogLine(fmt::format("input {}: the command {}; starting it again in {} s", feed.Config.Label,
                        ended, delay));
    // Sleeping in tenths of a second lets a stop cut a long wait short.
    for (double waited = 0; waited < delay && !stop.load(); waited += 0.1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    delay = std::min(delay * 2, kMaxRestartDelay);
  }
}

// Finds a device by number or by exact name. A text of digits alone is taken as a zero-based
// index, so "3" needs at least four devices and is never compared with names. Of several devices
// with the same name the first is used. The list is refreshed first, as the count and names are
// read from the session afterwards.
std::optional<int> DeviceIndex(decoder::DecoderSession& session, const std::string& device) {
  session.ListInputDevices();
  if (!device.empty() && std::all_of(device.begin(), device.end(), ::isdigit)) {
    const int index = std::stoi(device);
    if (index < session.InputDeviceCount()) return index;
    return std::nullopt;
  }
  // The configuration and the device names are both UTF-8.
  const std::vector<std::string> names = session.InputDeviceNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == device) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace

// State shared by the caller and the stream threads. Receivers and feeds are held by pointer so
// that their addresses stay the same when the vectors grow; threads and callbacks keep those
// addresses.
class ReceiverSet {
 public:
  std::vector<std::unique_ptr<Receiver>> All;
  std::vector<std::unique_ptr<StreamFeed>> Streams;
  std::atomic<bool> Stopping{false};
  BlockTap Tap;

  // Decodes the next block of a file receiver; false once it has ended.
  bool StepFile(Receiver& receiver) {
    if (receiver.Ended) return false;
    std::vector<double>& chunk = receiver.Chunk;
    // One chunk may not fill a block, so reading goes on until a block is queued or the file ends.
    // Finishing the resampler can still queue blocks, which is why the queue is checked again
    // below.
    while (receiver.Pending.empty() && !receiver.SourceDone) {
      const std::size_t got = receiver.Source->Read(chunk.data(), chunk.size());
      if (got == 0) {
        receiver.Resampler->Finish();
        receiver.SourceDone = true;
      } else {
        receiver.Resampler->Push(chunk.data(), got);
      }
    }
    // The block starts as zeros and is fed as silence once the queue is empty. With the counter at
    // 33, 33 such calls pass and the next one ends the receiver.
    platform::DecoderBlock block{};
    if (!receiver.Pending.empty()) {
      block = receiver.Pending.front();
      receiver.Pending.pop_front();
    } else if (receiver.SilenceLeft-- <= 0) {
      receiver.Ended = true;
      return false;
    }
    receiver.Session->FeedBlock(block);
    if (Tap) Tap(receiver.Index, block);
    return true;
  }
};

MonitorInputs::MonitorInputs(const EpochClock& clock)
    : clock_(clock), receivers_(std::make_unique<ReceiverSet>()) {}

// Destroying a thread that is still joinable would terminate the program, so the threads are
// joined here at the latest.
MonitorInputs::~MonitorInputs() { Stop(); }

std::string MonitorInputs::Open(const std::vector<InputConfig>& inputs, BlockTap tap) {
  receivers_->Tap = std::move(tap);
  // All receivers of this call share one start, so the positions of several files can be compared.
  const double start = clock_.Now();
  for (const InputConfig& input : inputs) {
    if (input.Kind == InputKind::kMqtt) continue;
    std::vector<platform::ChannelChoice> channels;
    // The two tests exclude the opposite side, so a choice of both passes each of them and gives
    // left, then right.
    if (input.Channel != InputChannel::kRight) channels.push_back(platform::ChannelChoice::kLeft);
    if (input.Channel != InputChannel::kLeft) channels.push_back(platform::ChannelChoice::kRight);
    // The sensitive chain decodes several five-tone sets at once and names each sequence
    // after the set it fits best; the exact chain needs a receiver for each set, which then
    // hears the other sets' calls as its own. POCSAG and FMS go with the first receiver.
    std::vector<std::vector<int>> tables;
    // An empty set list still gives one entry here, so an input without five-tone decoding keeps a
    // receiver for POCSAG and FMS.
    if (input.Receiver == decoder::Receiver::kSensitive || input.ToneTables.size() <= 1) {
      tables.push_back(input.ToneTables);
    } else {
      // Sets 1 and 3 on the exact chain become two receivers, with lists {1} and {3}.
      for (const int table : input.ToneTables) tables.push_back({table});
    }
    StreamFeed* feed = nullptr;
    if (input.Kind == InputKind::kStdin || input.Kind == InputKind::kCommand) {
      receivers_->Streams.push_back(std::make_unique<StreamFeed>());
      feed = receivers_->Streams.back().get();
      feed->Config = input;
      channels.resize(1);  // raw audio has one channel
    }
    for (const platform::ChannelChoice channel : channels) {
      for (std::size_t t = 0; t < tables.size(); ++t) {
        auto receiver = std::make_unique<Receiver>();
        // The index is the place the receiver will take in All, which LabelOf relies on; nothing
        // else may be added before the push below.
        receiver->Index = static_cast<int>(receivers_->All.size());
        receiver->Kind = input.Kind;
        receiver->Label =
            input.Channel == InputChannel::kBoth
                ? input.Label + (channel == platform::ChannelChoice::kLeft ? "/left" : "/right")
                : input.Label;
        receiver->Time =
            std::make_unique<ReceiverClock>(clock_, start, input.Kind == InputKind::kFile);
        if (input.Kind == InputKind::kDevice) {
          receiver->Device = std::make_unique<platform::PortAudioWaveInput>();
        }
        InputConfig own = input;
        // Without this, the receivers for further sets would report the same POCSAG and FMS calls
        // again.
        if (t > 0) own.Pocsag = own.Fms = false;
        decoder::DecoderSession& session = MakeSession(*receiver, own, tables[t]);
        // Stays valid after the move into All, since moving the owner does not move the receiver.
        Receiver* raw = receiver.get();
        switch (input.Kind) {
          case InputKind::kFile: {
            std::string error;
            receiver->Source = platform::AudioFileSource::Open(input.File, channel, error);
            if (!receiver->Source) return fmt::format("input {}: {}", input.Label, error);
            receiver->Resampler = platform::BlockResampler::Create(
                receiver->Source->Rate(),
                [raw](const platform::DecoderBlock& block) { raw->Pending.push_back(block); },
                error);
            if (!receiver->Resampler) return fmt::format("input {}: {}", input.Label, error);
            break;
          }
          case InputKind::kDevice: {
            const auto index = DeviceIndex(session, input.Device);
            if (!index) {
              return fmt::format("input {}: no device {} ({} input devices found)", input.Label,
                                 input.Device, session.InputDeviceCount());
            }
            session.SelectInputDevice(*index);
            session.Start();
            // Start returns no result here, so success is read from the running state and the
            // reason from the session.
            if (!session.CaptureRunning()) {
              return fmt::format(
                  "input {}: device {} cannot be opened{}", input.Label, input.Device,
                  session.CaptureError().empty() ? "" : ": " + session.CaptureError());
            }
            break;
          }
          default:
            // Standard input and commands arrive here, the two kinds for which the feed was
            // created above.
            feed->Receivers.push_back(raw);
            break;
        }
        receivers_->All.push_back(std::move(receiver));
      }
    }
  }
  // The threads start after all inputs have opened, so a failed Open leaves none running and the
  // receiver lists no longer change under them.
  for (auto& stream : receivers_->Streams) {
    StreamFeed* feed = stream.get();
    ReceiverSet* set = receivers_.get();
    feed->Thread = std::thread([feed, set] {
      if (feed->Config.Kind == InputKind::kStdin) {
        RunStdin(*feed, set->Stopping, set->Tap);
      } else {
        RunCommand(*feed, set->Stopping, set->Tap);
      }
    });
  }
  return "";
}

// Gives each file receiver one block per call, so that files advance side by side; false means no
// file had anything left to decode.
bool MonitorInputs::Step() {
  bool worked = false;
  for (auto& receiver : receivers_->All) {
    if (receiver->Kind == InputKind::kFile && !receivers_->Stopping) {
      // StepFile stands on the left because a true value before the || would skip the remaining
      // files.
      worked = receivers_->StepFile(*receiver) || worked;
    }
  }
  return worked;
}

std::vector<HeardEvent> MonitorInputs::TakeEvents() {
  std::vector<HeardEvent> heard;
  for (auto& receiver : receivers_->All) {
    for (decoder::StampedEvent& event : receiver->Session->Engine().TakeEvents()) {
      // A file event is placed by its stamp: start 1000 and stamp 2.5 s give 1002.5. Other events
      // get the time of collection, so a late call makes them later.
      const double at = receiver->Kind == InputKind::kFile
                            ? receiver->Time->Start() + event.Stamp.Seconds()
                            : clock_.Now();
      heard.push_back({receiver->Index, at, std::move(event)});
    }
  }
  // Events with equal times keep the order of the receivers and, within one, the order in which
  // they were taken.
  std::stable_sort(heard.begin(), heard.end(),
                   [](const HeardEvent& a, const HeardEvent& b) { return a.At < b.At; });
  return heard;
}

// The earliest time among receivers still running: files at 1010 and 1020 give 1010. Once all have
// ended the result is infinity, so nothing more needs waiting for.
double MonitorInputs::HeardUpTo() const {
  double upTo = std::numeric_limits<double>::infinity();
  for (const auto& receiver : receivers_->All) {
    if (receiver->Ended) continue;
    upTo = std::min(upTo,
                    receiver->Kind == InputKind::kFile ? receiver->Time->Position() : clock_.Now());
  }
  return upTo;
}

// Devices and commands are marked as ended by Stop alone, so with one of them this stays false
// until then. With no receivers it is true.
bool MonitorInputs::Ended() const {
  return std::all_of(receivers_->All.begin(), receivers_->All.end(),
                     [](const auto& receiver) { return receiver->Ended.load(); });
}

void MonitorInputs::Stop() {
  // Raised before the signals, or RunCommand would take the end of its command for a failure and
  // start it again.
  receivers_->Stopping = true;
  for (auto& stream : receivers_->Streams) {
    if (const pid_t child = stream->Child.load(); child > 0) ::kill(child, SIGTERM);
    // The thread feeds its sessions directly, so it must be gone before they are stopped below.
    if (stream->Thread.joinable()) stream->Thread.join();
  }
  for (auto& receiver : receivers_->All) {
    receiver->Session->Stop();
    receiver->Ended = true;
  }
}

int MonitorInputs::ReceiverCount() const { return static_cast<int>(receivers_->All.size()); }

const std::string& MonitorInputs::LabelOf(int receiver) const {
  // An index out of range throws std::out_of_range.
  return receivers_->All.at(receiver)->Label;
}

std::vector<ReceiverHealth> MonitorInputs::Health() {
  std::vector<ReceiverHealth> health;
  for (auto& receiver : receivers_->All) {
    const decoder::DisplaySnapshot& display = receiver->Session->Display();
    ReceiverHealth h;
    h.Label = receiver->Label;
    // Full scale, 32768, gives 0 dB and a tenth of it -20 dB. The floor of 1 avoids the logarithm
    // of zero, so silence reads about -90.3 dB.
    h.LevelDbfs = 20.0 * std::log10(std::max(display.InputPeakLevel, 1.0) / 32768.0);
    h.Blocks = static_cast<std::int64_t>(display.BlockCount);
    h.Restarts = receiver->Restarts;
    // Files are left out because they are decoded at the pace of Step, not of the clock.
    if (receiver->Kind != InputKind::kFile && !receiver->Ended) {
      // If 100 blocks are due by the clock and 90 were counted, 8 are reported as missing. The
      // time a command spends between runs counts too, as the start stays the same.
      const double expected = (clock_.Now() - receiver->Time->Start()) / kBlockSeconds;
      // Two blocks of slack for the one being filled and the one being decoded.
      h.MissingBlocks = std::max<std::int64_t>(
          0, static_cast<std::int64_t>(expected) - receiver->Time->Blocks() - 2);
    }
    h.Running = !receiver->Ended &&
                (receiver->Kind != InputKind::kDevice || receiver->Session->CaptureRunning());
    health.push_back(h);
  }
  return health;
}

}  // namespace tonlark::monitor
