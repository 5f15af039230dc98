#include <portaudio.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "base/cp1252.h"
#include "cli/commands.h"
#include "decoder/waveio.h"
#include "platform/portaudio_session.h"
#include "platform/portaudio_wave_input.h"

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
    std::printf("  %d: %s\n", i, Cp1252ToUtf8(capture.InputDeviceNames[i]).c_str());
  }

  platform::PortAudioSession session;
  std::printf("Output devices:\n");
  int outputs = 0;
  if (session.Ok()) {
    platform::QuietStderr quiet;
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (info == nullptr || info->maxOutputChannels < 1) continue;
      std::printf("  %d: %s\n", outputs++, info->name ? info->name : "");
    }
  }
  if (outputs == 0) std::printf("  (none)\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

void AddDevicesCommand(CLI::App& app) {
  CLI::App* devices = app.add_subcommand("devices", "List sound input and output devices");
  devices->callback([] { CommandExitCode() = ListDevices(); });
}

}  // namespace tonlark::cli
