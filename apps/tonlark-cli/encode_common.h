#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "encoders/playback/output_level.h"
#include "encoders/playback/send.h"
#include "encoders/playback/waveoutput.h"

namespace CLI {
class App;
}

namespace tonlark::cli {

// Options every `encode` subcommand shares: where the signal goes and how it is scaled.
struct EncodeOutputOptions {
  int sampleRate = encoders::kDefaultSampleRate;
  int level = encoders::kDefaultLevelPosition;  // peak OutputLevelForPosition(level)
  std::string outputPath;
  bool play = false;
  int device = 0;
  std::uint64_t seed = 0;  // 0: a fresh seed per run
  bool seedGiven = false;
};

// Registers --sample-rate, --level, -o/--output, --play, --device and --seed on `command`.
void AddEncodeOutputOptions(CLI::App& command, EncodeOutputOptions& options);

// Exit statuses of an encode besides 0 and 2 (refused or failed): the signal was played, but
// the listener heard dropouts; and 128 + the signal's number when Ctrl-C (130) or SIGTERM
// (143) stopped it.
inline constexpr int kPlayedWithDropouts = 1;
inline constexpr int kInterruptedBase = 128;

// Prints "tonlark-cli: encode <command>: <reason>" as one line on stderr (the reason through
// TerminalText) and returns exit status 2.
int EncodeFail(const std::string& command, const std::string& reason);
// EncodeFail for a send that did not start.
int EncodeNotSent(const std::string& command, const encoders::SendOutcome& outcome);

// The destination of one transmission: a WAV file (see OutputDestination: complete or not
// at all, written through to devices, FIFOs and "-" for standard output), or a sound device.
// From Create on, Ctrl-C and SIGTERM no longer end the process at once: they stop the
// transmission, which then leaves no file behind and ends with status 130 or 143.
class EncodeTarget {
 public:
  // nullptr when the options are unusable; `error` then says why.
  static std::unique_ptr<EncodeTarget> Create(const EncodeOutputOptions& options,
                                              std::string& error);
  virtual ~EncodeTarget();

  // The wave output to synthesise into; its SampleRate and device are already set.
  encoders::WaveOutput& Output() { return *output_; }
  // The seed for dither and random choices.
  std::uint64_t Seed() const { return seed_; }
  // A short description of the destination for the summary line ("out.wav", "device 0").
  const std::string& Describe() const { return description_; }
  // Where the summary line goes: stdout, unless the file itself goes there.
  virtual std::FILE* SummaryStream() const { return stdout; }

  // Waits until the listener has heard the signal (a file: until it is written), closes the
  // output and completes the file. Returns the exit status: 0; kPlayedWithDropouts with
  // `message` the warning; 2 when the device or the file failed, or kInterruptedBase + the
  // signal when the user stopped it, `message` saying why.
  virtual int Finish(std::string& message) = 0;

 protected:
  EncodeTarget() = default;

  std::unique_ptr<encoders::WaveOutputService> service_;
  std::unique_ptr<encoders::WaveOutput> output_;
  std::uint64_t seed_ = 0;
  std::string description_;
};

// Ends an encode after Finish gave `status` and `message`: prints the summary (through
// `summary`) when the signal went out, the warning or the reason as one line on stderr
// otherwise, and returns `status`.
int EncodeEnd(const std::string& command, int status, const std::string& message,
              const std::function<void()>& summary);

// `encode pocsag`, registered on the `encode` command.
void AddEncodePocsagCommand(CLI::App& encode);

}  // namespace tonlark::cli
