#include "apps/tonlark-cli/encode_common.h"

#include <fmt/core.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>

#include "apps/tonlark-cli/option_checks.h"
#include "apps/tonlark-cli/output_destination.h"
#include "apps/tonlark-cli/standard_output.h"
#include "apps/tonlark-cli/terminal_text.h"
#include "base/random.h"
#include "platform/portaudio_session.h"
#include "platform/wave_output_file.h"
#include "platform/wave_output_portaudio.h"

namespace tonlark::cli {
namespace {

// The signal that interrupted the transmission, 0 while none has.
volatile std::sig_atomic_t interruptSignal = 0;
// Woken by an interruption and by the end of a playback: what a waiting encode blocks on.
int wakeDescriptor = -1;

void Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeDescriptor, &one, sizeof one);
}

extern "C" void OnEncodeInterrupt(int signal) {
  interruptSignal = signal;
  Wake();
  // A second Ctrl-C ends the process the usual way, should stopping ever hang.
  std::signal(signal, SIG_DFL);
}

// Ctrl-C and SIGTERM stop every transmission. While a file is written, so does every other
// signal whose default action ends the process without a core dump: any of them would
// otherwise leave the temporary file behind. (SIGXFSZ is ignored for the whole run; SIGKILL
// cannot be caught.) Of these, one the caller ignores (SIGHUP under nohup) stays ignored.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM};
constexpr int kOtherStoppingSignals[] = {SIGHUP,  SIGUSR1,   SIGUSR2, SIGALRM,
                                         SIGPIPE, SIGVTALRM, SIGPROF};

void Catch(int signal, bool unlessIgnored) {
  struct sigaction previous {};
  if (unlessIgnored && sigaction(signal, nullptr, &previous) == 0 &&
      previous.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnEncodeInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void Uncatch(int signal) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == OnEncodeInterrupt) {
    std::signal(signal, SIG_DFL);
  }
}

void CatchInterrupts(bool writingFile) {
  interruptSignal = 0;
  if (wakeDescriptor < 0) wakeDescriptor = ::eventfd(0, EFD_CLOEXEC);
  for (const int signal : kInterruptSignals) Catch(signal, false);
  if (writingFile) {
    for (const int signal : kOtherStoppingSignals) Catch(signal, true);
  }
}

void DefaultInterrupts() {
  for (const int signal : kInterruptSignals) Uncatch(signal);
  for (const int signal : kOtherStoppingSignals) Uncatch(signal);
}

bool Interrupted() { return interruptSignal != 0; }

int InterruptedStatus() { return kInterruptedBase + interruptSignal; }

class FileTarget final : public EncodeTarget {
 public:
  FileTarget(std::unique_ptr<OutputDestination> destination, const EncodeOutputOptions& options,
             std::uint64_t seed)
      : target_(options.outputPath), destination_(std::move(destination)) {
    service_ = std::make_unique<platform::FileWaveOutput>(destination_->Descriptor(), target_,
                                                          &Interrupted);
    output_ = std::make_unique<encoders::WaveOutput>(*service_);
    output_->ListOutputDevices();
    output_->OutputDeviceIndex = 0;
    output_->SampleRate = options.sampleRate;
    seed_ = seed;
    description_ = destination_->ToStandardOutput() ? "standard output" : target_;
  }

  ~FileTarget() override {
    // The wave output and its file go before the destination throws away what is unfinished.
    output_.reset();
    service_.reset();
  }

  std::FILE* SummaryStream() const override {
    return destination_->ToStandardOutput() ? stderr : stdout;
  }

  // The file was written while the signal was synthesised.
  int Finish(std::string& message) override {
    const encoders::WaveOutput::State state = output_->CurrentState();
    output_->StopPlayback();
    if (state == encoders::WaveOutput::State::kIdle) {
      message = "cannot write " + target_ + ": " + service_->Error();
      return 2;
    }
    // An interrupted file is left unfinished; the destination removes it.
    if (state != encoders::WaveOutput::State::kPlayed || Interrupted()) {
      message = "interrupted, " + description_ + " not written";
      return InterruptedStatus();
    }
    if (const std::string failure = service_->Error(); !failure.empty()) {
      message = "cannot write " + target_ + ": " + failure;
      return 2;
    }
    if (destination_->Commit(message)) return 0;
    // Stopped while a FIFO waited for its reader, or while the reader held back.
    if (interruptSignal != 0) {
      message = "interrupted, " + description_ + " not written";
      return InterruptedStatus();
    }
    return 2;
  }

 private:
  std::string target_;
  std::unique_ptr<OutputDestination> destination_;
};

class DeviceTarget final : public EncodeTarget {
 public:
  DeviceTarget(const EncodeOutputOptions& options, std::uint64_t seed) {
    service_ = std::make_unique<platform::PortAudioWaveOutput>();
    output_ = std::make_unique<encoders::WaveOutput>(*service_);
    output_->OnPlayed = &Wake;
    output_->ListOutputDevices();
    output_->OutputDeviceIndex = options.device;
    output_->SampleRate = options.sampleRate;
    seed_ = seed;
    description_ = "device " + std::to_string(options.device);
  }

  bool DeviceExists(int device) const { return device < output_->OutputDeviceCount; }

  int Finish(std::string& message) override {
    const std::string device = "output device " + std::to_string(output_->OutputDeviceIndex);
    if (output_->CurrentState() == encoders::WaveOutput::State::kIdle) {
      message = "cannot open " + device + ": " + service_->Error();
      return 2;
    }
    {
      // The sound library prints its own failures on stderr from its audio thread, raw (a
      // sound server that dies gives three lines of source locations); the tool reports them
      // itself, once, after the device is closed.
      platform::QuietStderr quiet;
      while (!Interrupted() && output_->CurrentState() != encoders::WaveOutput::State::kPlayed) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wakeDescriptor, &count, sizeof count);
      }
      output_->StopPlayback();
    }
    if (Interrupted()) {
      message = "interrupted";
      return InterruptedStatus();
    }
    if (const std::string failure = service_->Error(); !failure.empty()) {
      message = "cannot play on " + device + ": " + failure;
      return 2;
    }
    if (const int dropouts = output_->Dropouts(); dropouts > 0) {
      message = fmt::format("played with {} dropout{}: {} did not get the samples in time",
                            dropouts, dropouts == 1 ? "" : "s", device);
      return kPlayedWithDropouts;
    }
    return 0;
  }
};

}  // namespace

void AddEncodeOutputOptions(CLI::App& command, EncodeOutputOptions& options) {
  command
      .add_option("--sample-rate", options.sampleRate,
                  "Output sample rate in Hz (11025, 22050, 44100, 48000 or another)")
      ->check(CLI::Range(encoders::kMinSampleRate, encoders::kMaxSampleRate))
      ->capture_default_str();
  command.add_option("--level", options.level, "Digital level 0..8: peak 256 * 2^level")
      ->check(CLI::Range(encoders::kMinLevelPosition, encoders::kMaxLevelPosition))
      ->capture_default_str();
  auto* output = command.add_option("-o,--output", options.outputPath,
                                    "Write the signal to a WAV file (- for standard output)");
  auto* play = command.add_flag("--play", options.play, "Play the signal on a sound device");
  output->excludes(play);
  play->excludes(output);
  command.add_option("--device", options.device, "Output device N for --play (see devices)")
      ->check(DeviceNumber())
      ->needs(play);
  command.add_option("--seed", options.seed, "Seed of the dither, for reproducible files")
      ->check(SeedNumber())
      ->each([&options](const std::string&) { options.seedGiven = true; });
}

int EncodeFail(const std::string& command, const std::string& reason) {
  ReportLine("encode " + command + ": " + reason);
  return 2;
}

int EncodeNotSent(const std::string& command, const encoders::SendOutcome& outcome) {
  return EncodeFail(command, outcome.Status == encoders::SendStatus::kBusy ? "the output is busy"
                                                                           : outcome.Message);
}

int EncodeEnd(const std::string& command, int status, const std::string& message,
              const std::function<void()>& summary) {
  if (status == 0 || status == kPlayedWithDropouts) {
    summary();
    // A script reads the summary; losing it is a failure of the run.
    if (const int error = StandardOutputError(); error != 0) {
      if (status != 0) ReportLine("encode " + command + ": " + message);
      return ReportStandardOutputError(error);
    }
  }
  if (status != 0) ReportLine("encode " + command + ": " + message);
  return status;
}

EncodeTarget::~EncodeTarget() { DefaultInterrupts(); }

std::unique_ptr<EncodeTarget> EncodeTarget::Create(const EncodeOutputOptions& options,
                                                   std::string& error) {
  if (options.outputPath.empty() && !options.play) {
    error = "give -o FILE.wav or --play";
    return nullptr;
  }
  const std::uint64_t seed = options.seedGiven ? options.seed : FreshSeed();
  // Caught before the temporary file exists, so that no interruption can leave it behind.
  CatchInterrupts(!options.play);
  if (!options.play) {
    auto destination =
        OutputDestination::Open(options.outputPath, error, [] { return interruptSignal != 0; });
    if (!destination) {
      DefaultInterrupts();
      return nullptr;
    }
    return std::make_unique<FileTarget>(std::move(destination), options, seed);
  }
  auto target = std::make_unique<DeviceTarget>(options, seed);
  if (!target->DeviceExists(options.device)) {
    error = "no output device " + std::to_string(options.device) + " (see tonlark-cli devices)";
    return nullptr;
  }
  return target;
}

}  // namespace tonlark::cli
