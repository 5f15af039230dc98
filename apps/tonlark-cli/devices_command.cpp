#include <CLI/CLI.hpp>
#include <cstdio>

#include "apps/tonlark-cli/commands.h"
#include "apps/tonlark-cli/standard_output.h"
#include "apps/tonlark-cli/terminal_text.h"
#include "base/cp1252.h"
#include "decoder/capture/capture_unit.h"
#include "encoders/playback/waveoutput.h"
#include "platform/portaudio_wave_input.h"
#include "platform/wave_output_portaudio.h"

namespace tonlark::cli {
namespace {

int ListDevices() {
  platform::PortAudioWaveInput service;
  // Listed through the capture unit, so the numbers are the ones --device takes.
  decoder::SignalBlock block;
  decoder::CaptureUnit capture(service, block, [] {});
  capture.ListInputDevices();
  std::printf("Input devices:\n");
  if (capture.Settings.InputDeviceCount == 0) std::printf("  (none)\n");
  for (int i = 0; i < capture.Settings.InputDeviceCount; ++i) {
    std::printf("  %d: %s\n", i, TerminalText(capture.InputDeviceNames[i]).c_str());
  }

  // Listed through the playback unit, so the numbers are the ones --device takes and the
  // order (the system's default first) is the windows' order.
  platform::PortAudioWaveOutput outputService;
  encoders::WaveOutput output(outputService);
  output.ListOutputDevices();
  std::printf("Output devices:\n");
  const int outputs = output.OutputDeviceCount;
  for (int i = 0; i < outputs; ++i) {
    std::printf("  %d: %s\n", i, TerminalText(output.OutputDeviceNames[i]).c_str());
  }
  if (outputs == 0) std::printf("  (none)\n");
  const int error = StandardOutputError();
  return error != 0 ? ReportStandardOutputError(error) : 0;
}

}  // namespace

void AddDevicesCommand(CLI::App& app) {
  CLI::App* devices = app.add_subcommand("devices", "List sound input and output devices");
  devices->callback([] { CommandExitCode() = ListDevices(); });
}

}  // namespace tonlark::cli
