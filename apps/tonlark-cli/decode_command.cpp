#include <fmt/core.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/convert.h"
#include "base/cp1252.h"
#include "apps/tonlark-cli/commands.h"
#include "apps/tonlark-cli/option_checks.h"
#include "apps/tonlark-cli/position_clock.h"
#include "apps/tonlark-cli/terminal_text.h"
#include "apps/tonlark-cli/text_sink.h"
#include "decoder/session/session.h"
#include "decoder/capture/capture_unit.h"
#include "platform/audio_file.h"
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
  bool json = false;                  // events as JSON lines instead of the text
};

volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnInterrupt(int) { interrupted = 1; }

// Ctrl-C and SIGTERM set `interrupted` while the scope lasts instead of ending the process.
// A read from a pipe that waits for data is broken off by them (no SA_RESTART), so a decode
// of stdin ends as promptly as one of a device.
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

// What a run prints on stdout: the decoded lines as the terminal shows them, or with --json
// one event object per line. Lines are flushed as they come, for a reader behind a pipe.
class DecodedOutput {
 public:
  DecodedOutput(decoder::DecoderSession& session, bool json)
      : session_(session), json_(json), sink_(stdout) {}

  // Forwards what the decoders published since the last call.
  void Forward() {
    if (json_) {
      session_.TakeText();  // the text is not shown, but must not pile up
      WriteEvents(session_.TakeEvents());
    } else {
      sink_.Write(session_.TakeText());
    }
  }

  // Once decoding has ended: whatever the decoders still hold.
  void Finish() {
    if (json_) {
      session_.TakeRemainder();
      WriteEvents(session_.TakeEventRemainder());
    } else {
      sink_.Write(session_.TakeRemainder());
      sink_.Finish();
    }
  }

 private:
  static void WriteEvents(const std::string& lines) {
    if (lines.empty()) return;
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
  }

  decoder::DecoderSession& session_;
  bool json_;
  TextSink sink_;
};

// A source that reports its end once Ctrl-C or SIGTERM has come.
class InterruptibleSource final : public platform::MonoSource {
 public:
  explicit InterruptibleSource(platform::MonoSource& inner) : inner_(inner) {}
  double Rate() const override { return inner_.Rate(); }
  std::int64_t Length() const override { return inner_.Length(); }
  std::size_t Read(double* out, std::size_t max) override {
    return interrupted ? 0 : inner_.Read(out, max);
  }

 private:
  platform::MonoSource& inner_;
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
  session.SetEvents(options.json);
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
  explicit StatusReporter(bool enabled) : enabled_(enabled) {}

  // `force` prints regardless of the second having passed (the final state of a file).
  void Tick(const decoder::DisplaySnapshot& display, bool clearProgressLine, bool force = false) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_ && !force) return;
    next_ = now + std::chrono::seconds(1);
    const std::string line = fmt::format(
        "{}status: {} | {} | level {} dBFS | DC {} dBFS{}\n", clearProgressLine ? "\r\x1b[K" : "",
        ShownStatus(display.SignalStatusText()), ShownStatus(display.DecoderStatusText()),
        FormatFixed(DbFullScale(display.InputPeakLevel), 1),
        FormatFixed(DbFullScale(display.InputDcOffset), 1),
        display.ClipHold > 1.0 ? " | clipping" : "");
    std::fputs(line.c_str(), stderr);
  }

 private:
  bool enabled_;
  std::chrono::steady_clock::time_point next_{};
};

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

// Files and pipes: every block is decoded in turn, as fast as the CPU allows. Ctrl-C or
// SIGTERM ends the run like that of a device: the logs are closed and the status is 0.
int DecodeStream(const DecodeOptions& options) {
  const InterruptScope interruptScope;
  std::string error;
  std::unique_ptr<platform::MonoSource> source;
  const bool fromStdin = options.input == "-";
  if (fromStdin) {
    source = std::make_unique<platform::RawPcmSource>(stdin, options.rate);
  } else {
    source =
        platform::AudioFileSource::Open(options.input,
                                        options.channel == "left" ? platform::ChannelChoice::kLeft
                                                                  : platform::ChannelChoice::kRight,
                                        error);
    if (!source) return Fail(options.input, error);
  }
  const std::string inputName = fromStdin ? "stdin" : options.input;

  const bool positionTime = options.clock.empty() ? !fromStdin : options.clock == "file";
  StreamPositionClock positionClock(decoder::kCaptureSampleRate, decoder::kBlockLength, Today());
  SystemClock wallClock;
  const Clock& clock = positionTime ? static_cast<const Clock&>(positionClock) : wallClock;
  decoder::DecoderSession session(nullptr, clock, options.seed,
                                  [&] { positionClock.AdvanceBlock(); });
  Configure(session, options);
  if (!options.logDir.empty()) {
    if (const std::string reason = session.OpenLogs(options.logDir); !reason.empty()) {
      return Fail(options.logDir, reason);
    }
  }

  DecodedOutput output(session, options.json);
  StatusReporter status(options.status);
  ProgressBar progress(!fromStdin && ::isatty(STDERR_FILENO) == 1, source->Length());

  LogErrorReporter logErrors;
  auto processBlock = [&](const platform::DecoderBlock& samples) {
    session.FeedBlock(samples);
    output.Forward();
    status.Tick(session.Display(), progress.Shown());
    logErrors.Poll(session, progress.Shown());
  };
  InterruptibleSource stoppable(*source);
  const std::int64_t read = platform::StreamBlocks(
      stoppable, processBlock, error, [&](std::int64_t done) { progress.Update(done); });
  // A call that ends with the input would otherwise wait for signal that never comes (the
  // FMS decoder needs estimates after a telegram, the five-tone decoder the end of the last
  // tone): the decoders go on hearing silence for a while, as from a receiver left on.
  // Someone who pressed Ctrl-C wants the run to end now.
  if (read >= 0 && !interrupted) {
    const platform::DecoderBlock silence{};
    for (int k = 0; k < kTrailingSilenceBlocks; ++k) processBlock(silence);
  }
  progress.Clear();
  session.CloseLogs();
  logErrors.Poll(session, false);
  if (read < 0) return Fail(inputName, error);
  output.Finish();
  status.Tick(session.Display(), false, /*force=*/true);
  return logErrors.Failed() ? kLogWriteFailed : 0;
}

// A sound device: the capture thread decodes while this thread forwards text until Ctrl-C.
int DecodeDevice(const DecodeOptions& options) {
  const int index = options.device.value_or(0);
  const std::string inputName = fmt::format("input device {}", index);
  // Ctrl-C from here on ends the run cleanly, also while the device is still being opened.
  const InterruptScope interruptScope;

  const bool positionTime = options.clock == "file";
  StreamPositionClock positionClock(decoder::kCaptureSampleRate, decoder::kBlockLength, Today());
  SystemClock wallClock;
  const Clock& clock = positionTime ? static_cast<const Clock&>(positionClock) : wallClock;
  platform::PortAudioWaveInput service;
  decoder::DecoderSession session(&service, clock, options.seed,
                                  [&] { positionClock.AdvanceBlock(); });
  Configure(session, options);
  if (!options.logDir.empty()) {
    if (const std::string reason = session.OpenLogs(options.logDir); !reason.empty()) {
      return Fail(options.logDir, reason);
    }
  }

  session.ListInputDevices();
  if (index >= session.InputDeviceCount()) {
    session.Stop();
    return Fail(inputName,
                fmt::format("no such device ({} input devices found)", session.InputDeviceCount()));
  }
  session.SelectInputDevice(index);
  session.Start();
  if (!session.CaptureRunning()) {
    const std::string reason =
        session.CaptureError().empty() ? "cannot be opened" : session.CaptureError();
    const std::string name = session.InputDeviceNames()[index];
    session.Stop();
    return Fail(inputName + " (" + Cp1252ToUtf8(name) + ")", reason);
  }

  DecodedOutput output(session, options.json);
  StatusReporter status(options.status);
  LogErrorReporter logErrors;
  while (!interrupted) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    output.Forward();
    status.Tick(session.Display(), false);
    logErrors.Poll(session, false);
  }
  session.Stop();
  logErrors.Poll(session, false);
  // The capture thread has ended: whatever the decoders still hold is ours.
  output.Finish();
  return logErrors.Failed() ? kLogWriteFailed : 0;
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
  decode->add_flag("--json", options->json,
                   "Print one JSON object per line for every decoded call, telegram, text, "
                   "sequence and POCSAG transmission summary, instead of the text lines");
  decode->add_flag("--status", options->status,
                   "Print status texts and level meters to stderr once a second");
  decode->callback([options] {
    if (options->receiver == "exact" && !std::has_single_bit(ToneSetsFromNames(options->table))) {
      throw CLI::ValidationError("--table", "the exact receiver decodes one five-tone table");
    }
    CommandExitCode() = options->input.empty() ? DecodeDevice(*options) : DecodeStream(*options);
  });
}

}  // namespace tonlark::cli
