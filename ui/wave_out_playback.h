#pragma once

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <string>
#include <vector>

#include "encoders/playback/send.h"
#include "encoders/playback/waveoutput.h"
#include "ui/wave_out_group.h"

// How an encoder window drives its wave output: the device list in its group, the device
// closed on the window's thread once the sound has been heard, and a send that finds the
// devices of a sound server that has come back.
namespace tonlark::ui {

// Lists the output's devices into the group, keeping the chosen device by name when it is
// still there, and points the output at the one chosen.
inline void ShowOutputDevices(WaveOutGroup& group, encoders::WaveOutput& output) {
  output.ListOutputDevices();
  group.ShowDevices({output.OutputDeviceNames.begin(),
                     output.OutputDeviceNames.begin() + output.OutputDeviceCount});
  output.OutputDeviceIndex = std::max(0, group.deviceCombo->ItemIndex());
}

// The output tells the window, from its own thread, that the sound has been heard; the window
// closes the device on its thread. A call still queued when the window goes is dropped.
inline void CloseDeviceWhenPlayed(QObject& window, encoders::WaveOutput& output) {
  output.OnPlayed = [&window, &output] {
    QMetaObject::invokeMethod(
        &window,
        [&output] {
          if (output.CurrentState() == encoders::WaveOutput::State::kPlayed) output.StopPlayback();
        },
        Qt::QueuedConnection);
  };
}

// Runs `send` (a send entry point returning its outcome). A device list that is empty, or a
// device that did not open, may be the sign of a sound server that was away and has come
// back with new devices: the list is read afresh and the send tried once more.
template <typename Send>
encoders::SendOutcome SendFindingDevices(WaveOutGroup& group, encoders::WaveOutput& output,
                                         Send send) {
  const bool listedAfresh = output.OutputDeviceCount == 0;
  if (listedAfresh) ShowOutputDevices(group, output);
  encoders::SendOutcome outcome = send();
  if (outcome.Status == encoders::SendStatus::kStarted && !output.Busy() && !listedAfresh) {
    ShowOutputDevices(group, output);
    if (output.OutputDeviceCount > 0) outcome = send();
  }
  return outcome;
}

}  // namespace tonlark::ui
