#include "cli/encode_common.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "base/random.h"
#include "cli/option_checks.h"
#include "cli/output_destination.h"
#include "cli/terminal_text.h"
#include "platform/wave_output_file.h"
#include "platform/wave_output_portaudio.h"

namespace tonlark::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnEncodeInterrupt(int) { interrupted = 1; }

constexpr auto kPollInterval = std::chrono::milliseconds(10);

// Waits for the wave output to reach `finishedState`, then stops it. False when interrupted.
bool PlayToEnd(encoders::WaveOutput& output, int finishedState) {
  interrupted = 0;
  std::signal(SIGINT, OnEncodeInterrupt);
  std::signal(SIGTERM, OnEncodeInterrupt);
  while (!interrupted && output.PlaybackState.load() < finishedState) {
    std::this_thread::sleep_for(kPollInterval);
  }
  output.StopPlayback();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  return !interrupted;
}

class FileTarget final : public EncodeTarget {
 public:
  FileTarget(std::unique_ptr<OutputDestination> destination, const EncodeOutputOptions& options,
             std::uint64_t seed)
      : target_(options.outputPath), destination_(std::move(destination)) {
    auto service = std::make_unique<platform::FileWaveOutput>(destination_->Descriptor(), target_);
    file_ = service.get();
    service_ = std::move(service);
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

  bool Finish(int finishedState, std::string& error) override {
    if (output_->PlaybackState.load() == encoders::WaveOutput::kIdle) {
      error = "cannot write " + target_ + ": " + file_->Error();
      return false;
    }
    PlayToEnd(*output_, finishedState);
    file_->Close();
    if (file_->Failed()) {
      error = "cannot write " + target_ + ": " + file_->Error();
      return false;
    }
    return destination_->Commit(error);
  }

 private:
  std::string target_;
  std::unique_ptr<OutputDestination> destination_;
  platform::FileWaveOutput* file_ = nullptr;
};

class DeviceTarget final : public EncodeTarget {
 public:
  DeviceTarget(const EncodeOutputOptions& options, std::uint64_t seed) {
    auto service = std::make_unique<platform::PortAudioWaveOutput>();
    device_ = service.get();
    service_ = std::move(service);
    output_ = std::make_unique<encoders::WaveOutput>(*service_);
    output_->ListOutputDevices();
    output_->OutputDeviceIndex = options.device;
    output_->SampleRate = options.sampleRate;
    seed_ = seed;
    description_ = "device " + std::to_string(options.device);
  }

  bool DeviceExists(int device) const { return device < output_->OutputDeviceCount; }

  bool Finish(int finishedState, std::string& error) override {
    if (output_->PlaybackState.load() == encoders::WaveOutput::kIdle) {
      error = "cannot open output device " + std::to_string(output_->OutputDeviceIndex) + ": " +
              device_->LastError();
      return false;
    }
    if (!PlayToEnd(*output_, finishedState)) {
      error = "interrupted";
      return false;
    }
    return true;
  }

 private:
  platform::PortAudioWaveOutput* device_ = nullptr;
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

std::unique_ptr<EncodeTarget> EncodeTarget::Create(const EncodeOutputOptions& options,
                                                   std::string& error) {
  if (options.outputPath.empty() && !options.play) {
    error = "give -o FILE.wav or --play";
    return nullptr;
  }
  const std::uint64_t seed = options.seedGiven ? options.seed : FreshSeed();
  if (!options.play) {
    auto destination = OutputDestination::Open(options.outputPath, error);
    if (!destination) return nullptr;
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
