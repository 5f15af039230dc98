#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "apps/tonlark-cli/commands.h"
#include "apps/tonlark-cli/decode_output.h"
#include "apps/tonlark-cli/decode_input.h"
#include "apps/tonlark-cli/option_checks.h"
#include "apps/tonlark-cli/position_clock.h"
#include "apps/tonlark-cli/standard_output.h"
#include "apps/tonlark-cli/stream_input.h"
#include "apps/tonlark-cli/terminal_text.h"
#include "apps/tonlark-cli/text_sink.h"
#include "base/clock.h"
#include "base/convert.h"
#include "base/cp1252.h"
#include "decoder/capture/capture_unit.h"
#include "decoder/session/session.h"
#include "platform/audio_file.h"
#include "platform/portaudio_session.h"
#include "platform/portaudio_wave_input.h"

namespace tonlark::cli {
namespace {

struct DecodeOptions {
  std::string input;  // a file, "-" for raw samples on stdin, empty for a device
  std::optional<int> device;
  int rate = 22050;
  bool pocsag = false;
  bool fms = false;
  bool zvei = false;
  std::string table = "zvei";
  std::string characteristic = "auto";  // the exact receiver takes the discriminator then
  std::string receiver = "sensitive";   // the receive chain: exact or sensitive
  std::string channel = "right";
  std::string clock;  // empty: file position for files, wall clock otherwise
  bool status = false;
  std::string logDir;                 // empty: no POCSAG logs
  std::optional<std::uint64_t> seed;  // dither; fresh per run unless given
  bool json = false;                  // short for --format json
  std::string format = "text";        // text, json or multimon
  std::string charset = "de";         // how POCSAG texts read [\]{|}~
  std::string label;                  // of the one input given without --input
  bool timestamp = false;             // multimon lines start with the local time
  std::string start;                  // the moment a file's position 0 stands for
  std::vector<std::string> inputs;    // --input INPUT, repeatable
};

volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnInterrupt(int) {
  interrupted = 1;
  ReleaseStalledInput();
}

// Ctrl-C and SIGTERM set `interrupted` while the scope lasts instead of ending the process.
// A read from a pipe that waits for data is broken off by them (no SA_RESTART, and for a
// named file see StalledInputRelease), so a decode of a pipe or FIFO ends as promptly as one
// of a device.
struct InterruptScope {
  InterruptScope() {
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  }
  ~InterruptScope() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
  }
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

int Fail(const std::string& input, const std::string& reason) {
  ReportLine(input + ": " + reason);
  return 2;
}

// Exit status of a run whose decoding went through but whose logs lost lines.
constexpr int kLogWriteFailed = 1;

// The first failed log write of a run, reported once on stderr as soon as it is seen; the
// decoding goes on and the run ends with kLogWriteFailed.
class LogErrorReporter {
 public:
  // `clearProgressLine` first clears the progress bar so that the line stands alone.
  void Poll(decoder::DecoderSession& session, bool clearProgressLine) {
    const std::string error = session.TakeLogError();
    if (error.empty() || failed_) return;
    failed_ = true;
    if (clearProgressLine) std::fputs("\r\x1b[K", stderr);
    ReportLine(error);
  }
  bool Failed() const { return failed_; }

 private:
  bool failed_ = false;
};

// A live input that was lost or came back: one line on stderr, and with --json one event line
// on stdout as well, as soon as the capture thread has noticed.
class InputNoticeReporter {
 public:
  explicit InputNoticeReporter(bool json) : json_(json) {}

  void Poll(decoder::DecoderSession& session, const std::string& inputName) {
    for (const decoder::InputNotice& notice : session.TakeInputNotices()) {
      const bool lost = notice.What == decoder::InputNotice::Kind::kLost;
      const std::string device = TerminalText(notice.Device);
      ReportLine(lost ? fmt::format("{} ({}) lost: {}; trying to open it again", inputName, device,
                                    TerminalText(notice.Reason))
                      : fmt::format("{} ({}) is back", inputName, device));
      if (!json_) continue;
      const CivilTime now = clock_.LocalNow();
      std::string line =
          fmt::format(R"({{"kind":"{}","time":"{:02}:{:02}:{:02}","device":")",
                      lost ? "input_lost" : "input_restored", now.Hour, now.Minute, now.Second);
      AppendUtf8Json(line, notice.Device);
      if (lost) {
        line += R"(","reason":")";
        AppendUtf8Json(line, notice.Reason);
      }
      line += "\"}\n";
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
    }
  }

 private:
  // UTF-8 text as the contents of a JSON string: quotes, backslashes and control characters
  // escaped, everything else as it is.
  static void AppendUtf8Json(std::string& out, std::string_view text) {
    for (const char c : text) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
      } else {
        out += c;
      }
    }
  }

  bool json_;
  SystemClock clock_;
};

// "zvei", "zvei-wide", "zvei-narrow", "ccir", a comma-separated list of them, or "all", as a
// mask of tone sets; 0 for anything else.
unsigned ToneSetsFromNames(const std::string& names) {
  if (names == "all") return decoder::kAllToneSets;
  constexpr std::array<const char*, 4> kNames = {"zvei", "zvei-wide", "zvei-narrow", "ccir"};
  unsigned mask = 0;
  std::size_t at = 0;
  while (at <= names.size()) {
    const std::size_t end = std::min(names.find(',', at), names.size());
    const std::string name = names.substr(at, end - at);
    const auto found = std::find(kNames.begin(), kNames.end(), name);
    if (found == kNames.end()) return 0;
    mask |= decoder::ToneSetBit(static_cast<int>(found - kNames.begin()));
    at = end + 1;
  }
  return mask;
}

void Configure(decoder::DecoderSession& session, const DecodeOptions& options) {
  const bool all = !options.pocsag && !options.fms && !options.zvei;
  session.SetDecoders(all || options.pocsag, all || options.fms, all || options.zvei);
  const unsigned sets = ToneSetsFromNames(options.table);
  if (std::has_single_bit(sets)) {
    session.SelectToneTable(std::countr_zero(sets));
  } else {
    session.SelectToneSets(sets);
  }
  session.SetCharacteristic(options.characteristic == "line" ? decoder::InputCharacteristic::kLine
                            : options.characteristic == "auto"
                                ? decoder::InputCharacteristic::kAuto
                                : decoder::InputCharacteristic::kDiscriminator);
  session.SetReceiver(options.receiver == "sensitive" ? decoder::Receiver::kSensitive
                                                      : decoder::Receiver::kExact);
}

// A status text on one line of the terminal: its line breaks and tabs become separators.
std::string ShownStatus(const std::string& cp1252) {
  std::string line;
  for (std::size_t i = 0; i < cp1252.size(); ++i) {
    const char c = cp1252[i];
    if (c == '\r' && i + 1 < cp1252.size() && cp1252[i + 1] == '\n') continue;
    if (c == '\n') {
      line += " / ";
    } else if (c == '\t') {
      line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '/')) line.pop_back();
  return line.empty() ? std::string("-") : TerminalText(Cp1252ToUtf8(line));
}

double DbFullScale(double level) { return 20.0 * std::log10(std::max(level, 1.0) / 32768.0); }

// Status texts and meters, once a second, on stderr.
class StatusReporter {
 public:
  // `label`: the receiver the lines are about, when there are several.
  explicit StatusReporter(bool enabled, const std::string& label = {})
      : enabled_(enabled), label_(label.empty() ? label : TerminalText(label) + ": ") {}

  // `force` prints regardless of the second having passed (the final state of a file).
  // `inputLive` false: a live input is lost, which the line says instead of the meters.
  void Tick(const decoder::DisplaySnapshot& display, bool clearProgressLine, bool force = false,
            bool inputLive = true) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_ && !force) return;
    next_ = now + std::chrono::seconds(1);
    if (!inputLive) {
      Write(label_ + "status: input lost, trying to open it again\n");
      return;
    }
    const std::string line = fmt::format(
        "{}{}status: {} | {} | level {} dBFS | DC {} dBFS{}\n", clearProgressLine ? "\r\x1b[K" : "",
        label_,
        ShownStatus(display.SignalStatusText()), ShownStatus(display.DecoderStatusText()),
        FormatFixed(DbFullScale(display.InputPeakLevel), 1),
        FormatFixed(DbFullScale(display.InputDcOffset), 1),
        display.ClipHold > 1.0 ? " | clipping" : "");
    Write(line);
  }

  // The errno of the first status line that could not be written, 0 while all went out. The
  // decoding goes on (its output still counts), but the run ends with status 2.
  int WriteError() const { return writeError_; }

 private:
  void Write(const std::string& line) {
    const int error = WriteFlushed(ReportStream(), line);
    if (writeError_ == 0) writeError_ = error;
  }

  bool enabled_;
  std::string label_;
  std::chrono::steady_clock::time_point next_{};
  int writeError_ = 0;
};

int ReportStatusError(int error) {
  ReportLine(std::string("cannot write the status lines: ") + std::strerror(error));
  return 2;
}

// A bar on stderr while a file decodes, only when a person watches the terminal.
class ProgressBar {
 public:
  ProgressBar(bool enabled, std::int64_t total) : enabled_(enabled && total > 0), total_(total) {}

  bool Shown() const { return enabled_; }

  void Update(std::int64_t done) {
    if (!enabled_) return;
    const int percent = static_cast<int>(done * 100 / total_);
    if (percent == percent_) return;
    percent_ = percent;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), percent);
    std::fflush(stderr);
  }

  void Clear() {
    if (enabled_ && percent_ >= 0) std::fputs("\r\x1b[K", stderr);
  }

 private:
  static constexpr int kWidth = 40;
  bool enabled_;
  std::int64_t total_;
  int percent_ = -1;
};

// Three seconds: enough for the DC estimate of any signal we send to settle below the
// dither, after which the silence yields zero crossings again.
constexpr int kTrailingSilenceBlocks = 33;

CivilTime Today() { return SystemClock().LocalNow(); }

OutputSettings SettingsOf(const DecodeOptions& options) {
  OutputSettings settings;
  const std::string format = options.json ? "json" : options.format;
  settings.Format = format == "json"       ? OutputFormat::kJson
                    : format == "multimon" ? OutputFormat::kMultimon
                                           : OutputFormat::kText;
  settings.Charset =
      options.charset == "us" ? formats::PocsagCharset::kAscii : formats::PocsagCharset::kGerman;
  settings.Timestamp = options.timestamp;
  return settings;
}

// While it lasts, what the sound library prints raw on stderr from its threads (three lines of
// source locations when a sound server dies) goes nowhere; the tool's own messages still
// reach the user's stderr and report the same failure in one line.
class LibraryStderrSilenced {
 public:
  LibraryStderrSilenced() {
    const int copy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    own_ = copy >= 0 ? ::fdopen(copy, "w") : nullptr;
    if (own_ == nullptr) return;
    std::setvbuf(own_, nullptr, _IOLBF, 0);
    std::fflush(stderr);
    SetReportStream(own_);
    quiet_.emplace();
  }
  ~LibraryStderrSilenced() {
    if (own_ == nullptr) return;
    quiet_.reset();
    SetReportStream(nullptr);
    std::fclose(own_);
  }
  LibraryStderrSilenced(const LibraryStderrSilenced&) = delete;
  LibraryStderrSilenced& operator=(const LibraryStderrSilenced&) = delete;

 private:
  std::FILE* own_ = nullptr;
  std::optional<platform::QuietStderr> quiet_;
};

// One receiver: its own decoders, receiver state, clock, label, logs and output.
struct Receiver {
  std::unique_ptr<StreamPositionClock> PositionClock;
  std::unique_ptr<platform::PortAudioWaveInput> Device;  // live input only
  std::unique_ptr<decoder::DecoderSession> Session;
  std::unique_ptr<ReceiverOutput> Output;
  std::unique_ptr<StatusReporter> Status;
  LogErrorReporter LogErrors;
  // Live input only: what it is called in messages, and its losses and returns.
  std::string InputName;
  std::unique_ptr<InputNoticeReporter> Notices;
};

// Makes a receiver: `epochMs` is the moment position 0 of its input stands for.
std::unique_ptr<Receiver> MakeReceiver(const DecodeOptions& options, const std::string& label,
                                       bool positionTime, std::int64_t epochMs,
                                       platform::PortAudioWaveInput* device, std::string& error) {
  auto receiver = std::make_unique<Receiver>();
  receiver->PositionClock = std::make_unique<StreamPositionClock>(
      decoder::kCaptureSampleRate, decoder::kBlockLength, Today(), epochMs);
  static const SystemClock wallClock;
  const Clock& clock = positionTime ? static_cast<const Clock&>(*receiver->PositionClock)
                                    : static_cast<const Clock&>(wallClock);
  StreamPositionClock* position = receiver->PositionClock.get();
  receiver->Session = std::make_unique<decoder::DecoderSession>(device, clock, options.seed,
                                                                [position] {
                                                                  position->AdvanceBlock();
                                                                });
  Configure(*receiver->Session, options);
  receiver->Output =
      std::make_unique<ReceiverOutput>(*receiver->Session, SettingsOf(options), label);
  receiver->Status = std::make_unique<StatusReporter>(options.status, label);
  if (!options.logDir.empty()) {
    if (const std::string reason = receiver->Session->OpenLogs(options.logDir); !reason.empty()) {
      error = options.logDir + ": " + reason;
      return nullptr;
    }
  }
  return receiver;
}

std::int64_t NowMilliseconds() { return SystemClock().Now().UnixMilliseconds; }

// The moment a file's position 0 stands for: --start, else when the recording began (the
// file's last change, less its length), else now.
std::int64_t EpochOf(const DecodeOptions& options, const std::string& path, double seconds) {
  std::int64_t epoch = 0;
  if (!options.start.empty() && ParseIsoTime(options.start, epoch)) return epoch;
  struct stat info {};
  if (!path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && seconds > 0) {
    return static_cast<std::int64_t>(info.st_mtime) * 1000 -
           static_cast<std::int64_t>(seconds * 1000.0);
  }
  return NowMilliseconds();
}

// A file or stdin with its one or two receivers. The decoders of every input advance block
// by block together, so the events of all inputs come out in time order.
struct StreamInput {
  std::string Name;
  std::unique_ptr<platform::MonoSource> Mono;       // one receiver
  std::unique_ptr<platform::AudioFileSource> Pair;  // both channels, one stream
  std::vector<Receiver*> Receivers;
  std::vector<std::unique_ptr<platform::BlockResampler>> Resamplers;
  std::vector<std::deque<platform::DecoderBlock>> Queues;
  std::vector<double> Left, Right;
  std::int64_t Read = 0;
  bool Ended = false;

  double Rate() const { return Pair ? Pair->Rate() : Mono->Rate(); }
  std::int64_t Length() const { return Pair ? Pair->Length() : Mono->Length(); }

  bool Starved() const {
    for (const auto& queue : Queues) {
      if (queue.empty()) return true;
    }
    return false;
  }
};

bool StopRequested(const std::vector<std::unique_ptr<Receiver>>& receivers) {
  if (interrupted) return true;
  for (const auto& receiver : receivers) {
    if (receiver->Output->WriteError() != 0) return true;
  }
  return false;
}

// Reads until every receiver of `input` has a block waiting, or the input has ended.
void Refill(StreamInput& input, const std::vector<std::unique_ptr<Receiver>>& receivers,
            const std::function<void(std::int64_t)>& progress) {
  constexpr std::size_t kChunk = 4096;
  while (!input.Ended && input.Starved()) {
    input.Left.resize(kChunk);
    input.Right.resize(kChunk);
    std::size_t got = 0;
    if (!StopRequested(receivers)) {
      got = input.Pair ? input.Pair->ReadBoth(input.Left.data(), input.Right.data(), kChunk)
                       : input.Mono->Read(input.Left.data(), kChunk);
    }
    if (got > 0) {
      input.Read += static_cast<std::int64_t>(got);
      input.Resamplers[0]->Push(input.Left.data(), got);
      if (input.Resamplers.size() > 1) input.Resamplers[1]->Push(input.Right.data(), got);
      if (progress) progress(input.Read);
      continue;
    }
    for (auto& resampler : input.Resamplers) resampler->Finish();
    // A call that ends with the input would otherwise wait for signal that never comes (the
    // FMS decoder needs estimates after a telegram, the five-tone decoder the end of the
    // last tone): the decoders go on hearing silence for a while, as from a receiver left
    // on. Someone who pressed Ctrl-C wants the run to end now.
    if (!StopRequested(receivers)) {
      for (auto& queue : input.Queues) {
        for (int k = 0; k < kTrailingSilenceBlocks; ++k) queue.push_back({});
      }
    }
    input.Ended = true;
  }
}

int FinishReceivers(const std::vector<std::unique_ptr<Receiver>>& receivers) {
  for (const auto& receiver : receivers) {
    receiver->Session->CloseLogs();
    receiver->LogErrors.Poll(*receiver->Session, false);
  }
  bool logsFailed = false;
  for (const auto& receiver : receivers) {
    ReceiverOutput& output = *receiver->Output;
    if (output.WriteError() == 0) output.Finish();
    if (output.WriteError() != 0) return ReportStandardOutputError(output.WriteError());
    logsFailed = logsFailed || receiver->LogErrors.Failed();
  }
  for (const auto& receiver : receivers) {
    receiver->Status->Tick(receiver->Session->Display(), false, /*force=*/true);
    if (receiver->Status->WriteError() != 0) {
      return ReportStatusError(receiver->Status->WriteError());
    }
  }
  return logsFailed ? kLogWriteFailed : 0;
}

// Files and pipes: every block is decoded in turn, as fast as the CPU allows. Ctrl-C or
// SIGTERM ends the run like that of a device: the logs are closed and the status is 0.
int DecodeStreams(const DecodeOptions& options, const std::vector<DecodeInput>& given) {
  const InterruptScope interruptScope;
  StalledInputRelease release;
  std::vector<std::unique_ptr<Receiver>> receivers;
  std::vector<StreamInput> inputs(given.size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    const DecodeInput& entry = given[i];
    StreamInput& input = inputs[i];
    std::string error;
    const bool fromStdin = entry.Source == DecodeInput::Kind::kStdin;
    input.Name = fromStdin ? "stdin" : entry.Path;
    if (fromStdin) {
      if (entry.Channel == DecodeInput::Channels::kBoth) {
        return Fail("stdin", "raw samples on stdin are one channel; @both needs a stereo file");
      }
      input.Mono = std::make_unique<platform::RawPcmSource>(stdin, options.rate);
    } else {
      const int descriptor = OpenStreamInput(
          entry.Path, [] { return interrupted != 0; }, error);
      // Stopped before a writer came: nothing was decoded, nothing went wrong.
      if (descriptor < 0) return error.empty() ? 0 : Fail(entry.Path, error);
      // Only one input can be released from a stalled read; the others end with the run.
      if (i == 0) release.Arm(descriptor);
      auto file = platform::AudioFileSource::OpenDescriptor(
          descriptor,
          entry.Channel == DecodeInput::Channels::kLeft ? platform::ChannelChoice::kLeft
                                                     : platform::ChannelChoice::kRight,
          error);
      if (!file && interrupted) return 0;
      if (!file) return Fail(entry.Path, error);
      if (entry.Channel == DecodeInput::Channels::kBoth) {
        input.Pair = std::move(file);
      } else {
        input.Mono = std::move(file);
      }
    }
    const bool positionTime = options.clock.empty() ? !fromStdin : options.clock == "file";
    const double seconds = input.Length() > 0 ? input.Length() / input.Rate() : 0.0;
    const std::int64_t epoch = EpochOf(options, fromStdin ? std::string() : entry.Path, seconds);
    std::vector<DecodeInput::Channels> channels = {entry.Channel};
    if (entry.Channel == DecodeInput::Channels::kBoth) {
      channels = {DecodeInput::Channels::kLeft, DecodeInput::Channels::kRight};
    }
    input.Queues.resize(channels.size());
    for (std::size_t c = 0; c < channels.size(); ++c) {
      auto receiver =
          MakeReceiver(options, entry.ReceiverLabel(channels[c]), positionTime, epoch, nullptr,
                       error);
      if (!receiver) {
        ReportLine(error);
        return 2;
      }
      auto& queue = input.Queues[c];
      auto resampler = platform::BlockResampler::Create(
          input.Rate(), [&queue](const platform::DecoderBlock& block) { queue.push_back(block); },
          error);
      if (!resampler) return Fail(input.Name, error);
      input.Resamplers.push_back(std::move(resampler));
      input.Receivers.push_back(receiver.get());
      receivers.push_back(std::move(receiver));
    }
  }

  // The bar shows the progress of the first input, only when a person watches the terminal.
  const bool firstIsFile = given[0].Source != DecodeInput::Kind::kStdin;
  ProgressBar progress(firstIsFile && ::isatty(STDERR_FILENO) == 1, inputs[0].Length());
  const auto showProgress = [&](std::int64_t done) { progress.Update(done); };
  for (;;) {
    bool decoded = false;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      StreamInput& input = inputs[i];
      Refill(input, receivers, i == 0 ? std::function<void(std::int64_t)>(showProgress)
                                      : std::function<void(std::int64_t)>());
      for (std::size_t c = 0; c < input.Receivers.size(); ++c) {
        if (input.Queues[c].empty()) continue;
        Receiver& receiver = *input.Receivers[c];
        receiver.Session->FeedBlock(input.Queues[c].front());
        input.Queues[c].pop_front();
        receiver.Output->Forward();
        receiver.Status->Tick(receiver.Session->Display(), progress.Shown());
        receiver.LogErrors.Poll(*receiver.Session, progress.Shown());
        decoded = true;
      }
    }
    if (!decoded) break;
  }
  progress.Clear();
  return FinishReceivers(receivers);
}

// Sound devices: the capture threads decode while this thread forwards their output until
// Ctrl-C.
int DecodeDevices(const DecodeOptions& options, const std::vector<DecodeInput>& given) {
  // Ctrl-C from here on ends the run cleanly, also while a device is still being opened.
  const InterruptScope interruptScope;
  const LibraryStderrSilenced libraryQuiet;
  std::vector<std::unique_ptr<Receiver>> receivers;
  const bool positionTime = options.clock == "file";
  for (const DecodeInput& entry : given) {
    if (entry.Channel != DecodeInput::Channels::kRight) {
      return Fail(entry.Label, "a sound device is read on its right channel (a mono device's "
                              "only one); @left and @both need a file");
    }
    std::string error;
    auto device = std::make_unique<platform::PortAudioWaveInput>();
    auto receiver = MakeReceiver(options, entry.Label, positionTime,
                                 options.start.empty() ? NowMilliseconds()
                                                       : EpochOf(options, {}, 0.0),
                                 device.get(), error);
    if (!receiver) {
      ReportLine(error);
      return 2;
    }
    receiver->Device = std::move(device);
    decoder::DecoderSession& session = *receiver->Session;
    session.ListInputDevices();
    int index = entry.DeviceNumber.value_or(-1);
    if (!entry.DeviceNumber) {
      const std::vector<std::string> names = session.InputDeviceNames();
      for (int k = 0; k < static_cast<int>(names.size()) && index < 0; ++k) {
        if (names[k] == entry.DeviceName) index = k;
      }
      if (index < 0) {
        session.Stop();
        return Fail(entry.Label, "no input device of that name (see tonlark-cli devices)");
      }
    }
    const std::string inputName = fmt::format("input device {}", index);
    if (index >= session.InputDeviceCount()) {
      session.Stop();
      return Fail(inputName, fmt::format("no such device ({} input devices found)",
                                         session.InputDeviceCount()));
    }
    session.SelectInputDevice(index);
    session.Start();
    if (!session.CaptureRunning()) {
      const std::string reason =
          session.CaptureError().empty() ? "cannot be opened" : session.CaptureError();
      const std::string name = session.InputDeviceNames()[index];
      session.Stop();
      return Fail(inputName + " (" + name + ")", reason);
    }
    receiver->InputName = inputName;
    receiver->Notices =
        std::make_unique<InputNoticeReporter>(SettingsOf(options).Format == OutputFormat::kJson);
    receivers.push_back(std::move(receiver));
  }

  while (!StopRequested(receivers)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (const auto& receiver : receivers) {
      receiver->Output->Forward();
      receiver->Notices->Poll(*receiver->Session, receiver->InputName);
      receiver->Status->Tick(receiver->Session->Display(), false, /*force=*/false,
                             receiver->Session->CaptureRunning());
      receiver->LogErrors.Poll(*receiver->Session, false);
    }
  }
  // The capture threads have ended: whatever the decoders still hold is ours.
  for (const auto& receiver : receivers) receiver->Session->Stop();
  return FinishReceivers(receivers);
}

// The inputs of a run: --input INPUT, or the one input given the classic way.
bool CollectInputs(const DecodeOptions& options, std::vector<DecodeInput>& given) {
  std::string error;
  if (!options.inputs.empty()) {
    for (const std::string& text : options.inputs) {
      DecodeInput entry;
      if (!ParseDecodeInput(text, entry, error)) {
        ReportLine("decode: --input " + text + ": " + error);
        return false;
      }
      given.push_back(entry);
    }
    return true;
  }
  DecodeInput entry;
  if (options.input.empty()) {
    entry.Source = DecodeInput::Kind::kDevice;
    entry.DeviceNumber = options.device.value_or(0);
  } else if (options.input == "-") {
    entry.Source = DecodeInput::Kind::kStdin;
  } else {
    entry.Path = options.input;
  }
  entry.Channel = options.channel == "left" ? DecodeInput::Channels::kLeft
                                           : DecodeInput::Channels::kRight;
  entry.Label = options.label;
  given.push_back(entry);
  return true;
}

int RunDecode(const DecodeOptions& options) {
  std::vector<DecodeInput> given;
  if (!CollectInputs(options, given)) return 2;
  std::int64_t epoch = 0;
  if (!options.start.empty() && !ParseIsoTime(options.start, epoch)) {
    ReportLine("decode: --start " + options.start +
               ": not a time like 2026-12-15T10:00:00Z or 2026-12-15T11:00:00+01:00");
    return 2;
  }
  int devices = 0;
  for (const DecodeInput& entry : given) devices += entry.Source == DecodeInput::Kind::kDevice ? 1 : 0;
  if (devices > 0 && devices < static_cast<int>(given.size())) {
    ReportLine("decode: sound devices and files cannot be decoded in one run");
    return 2;
  }
  int fromStdin = 0;
  for (const DecodeInput& entry : given) fromStdin += entry.Source == DecodeInput::Kind::kStdin ? 1 : 0;
  if (fromStdin > 1) {
    ReportLine("decode: stdin can be given only once");
    return 2;
  }
  return devices > 0 ? DecodeDevices(options, given) : DecodeStreams(options, given);
}

}  // namespace

int& CommandExitCode() {
  static int code = 0;
  return code;
}

void AddDecodeCommand(CLI::App& app) {
  auto options = std::make_shared<DecodeOptions>();
  CLI::App* decode = app.add_subcommand(
      "decode", "Decode POCSAG, FMS and five-tone calls from a file, stdin or a sound device");
  auto* input = decode->add_option(
      "input", options->input,
      "Audio file (any format libsndfile reads), or - for raw 16-bit little-endian mono on "
      "stdin");
  auto* device =
      decode->add_option("--device", options->device, "Capture from input device N (see devices)")
          ->check(DeviceNumber());
  input->excludes(device);
  decode->add_option("--rate", options->rate, "Sample rate of raw samples on stdin")
      ->check(CLI::Range(platform::kMinInputRate, platform::kMaxInputRate))
      ->capture_default_str();
  decode->add_flag("--pocsag", options->pocsag, "Decode POCSAG (none of the three: all on)");
  decode->add_flag("--fms", options->fms, "Decode FMS");
  decode->add_flag("--zvei", options->zvei, "Decode five-tone calls");
  decode
      ->add_option("--table", options->table,
                   "Five-tone table: zvei, zvei-wide, zvei-narrow or ccir; the sensitive receiver "
                   "also takes several (zvei,ccir) or all")
      ->check(CLI::Validator(
          [](const std::string& value) {
            return ToneSetsFromNames(value) != 0
                       ? std::string()
                       : value +
                             " is not zvei, zvei-wide, zvei-narrow, ccir, a list of them or all";
          },
          "TABLE[,TABLE...]|all"))
      ->capture_default_str();
  decode
      ->add_option("--characteristic", options->characteristic,
                   "Receiver output feeding POCSAG; auto: told from each preamble by the "
                   "sensitive receiver, the discriminator for the exact one")
      ->check(CLI::IsMember({"auto", "discriminator", "line"}))
      ->capture_default_str();
  decode
      ->add_option("--receiver", options->receiver,
                   "Receive chain: exact (as the window decodes) or sensitive (for noisy input)")
      ->check(CLI::IsMember({"exact", "sensitive"}))
      ->capture_default_str();
  decode->add_option("--channel", options->channel, "Channel of a stereo file")
      ->check(CLI::IsMember({"left", "right"}))
      ->capture_default_str();
  decode
      ->add_option("--clock", options->clock,
                   "Time of day of the calls: wall clock, or position in the file")
      ->check(CLI::IsMember({"wall", "file"}));
  decode->add_option("--log-dir", options->logDir,
                     "Write the POCSAG messages and stream logs into this folder (created when "
                     "missing)");
  decode
      ->add_option("--seed", options->seed,
                   "Seed of the dither, for output that repeats exactly from run to run")
      ->check(SeedNumber());
  auto* json = decode->add_flag("--json", options->json, "Short for --format json");
  decode
      ->add_option("--format", options->format,
                   "text: the decoded lines; json: one JSON object per line for every decoded "
                   "call, telegram, text, sequence and POCSAG transmission summary; multimon: "
                   "one line per call in the layout alerting tools parse")
      ->check(CLI::IsMember({"text", "json", "multimon"}))
      ->capture_default_str()
      ->excludes(json);
  decode->add_option("--charset", options->charset,
                     "POCSAG texts: de shows [\\]{|}~ as the German letters, us as they are")
      ->check(CLI::IsMember({"de", "us"}))
      ->capture_default_str();
  auto* label = decode->add_option(
      "--label", options->label,
      "Put NAME: in front of every text and multimon line and \"label\" into every JSON event");
  decode->add_flag("--timestamp", options->timestamp,
                   "Start every multimon line with the local date and time");
  decode->add_option("--start", options->start,
                     "The moment a file's start stands for (2026-12-15T10:00:00Z), for the utc "
                     "and local times of its events; default: when the recording began, from "
                     "the file's time");
  auto* inputs = decode->add_option(
      "--input", options->inputs,
      "An input of several: FILE, - (stdin), device:N or device:NAME, then @left, @right or "
      "@both (two receivers) and =LABEL; repeatable");
  inputs->excludes(input)->excludes(device)->excludes(label);
  decode->add_flag("--status", options->status,
                   "Print status texts and level meters to stderr once a second");
  decode->callback([options, input] {
    if (options->receiver == "exact" && !std::has_single_bit(ToneSetsFromNames(options->table))) {
      throw CLI::ValidationError("--table", "the exact receiver decodes one five-tone table");
    }
    // An empty name (an unset variable in a script) is a mistake, not a wish for the device.
    if (input->count() > 0 && options->input.empty()) {
      ReportLine("decode: the input name is empty (give a file, - for stdin, or --device N)");
      CommandExitCode() = 2;
      return;
    }
    CommandExitCode() = RunDecode(*options);
  });
}

}  // namespace tonlark::cli
