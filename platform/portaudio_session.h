#pragma once

#include <string>
#include <vector>

namespace tonlark::platform {

// Silences the process's stderr (fd 2) for the lifetime of the object. The sound
// libraries behind PortAudio print their probing chatter (ALSA, JACK, OSS) straight
// to fd 2, which would end up on the user's terminal. Nested and concurrent
// instances are fine: the original stderr comes back when the last one ends.
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
};

// Keeps PortAudio initialised while at least one session exists. Input and output
// services each hold one, so PortAudio is set up once and torn down after the last
// user is gone. Initialisation and device enumeration run with stderr silenced.
class PortAudioSession {
 public:
  PortAudioSession();
  ~PortAudioSession();
  PortAudioSession(const PortAudioSession&) = delete;
  PortAudioSession& operator=(const PortAudioSession&) = delete;

  // False when PortAudio could not be initialised; Error() then says why.
  bool Ok() const { return ok_; }
  // Starts PortAudio afresh, so that it finds the devices of a sound server that came back
  // after it had been initialised, when no other session (and so no stream) of the process
  // uses it at the moment; otherwise keeps the devices it knows.
  void Refresh();
  const std::string& Error() const { return error_; }
  // For a stream that could not be closed (its audio thread hangs): PortAudio stays up until
  // the process ends, since ending it would close that stream and wait for it for ever.
  static void KeepUntilExit();

 private:
  bool ok_ = false;
  std::string error_;
};

// PortAudio's numbers of the devices that can record (`input`) or play, the system's
// default device first (on a desktop, the sound server's), then the others in PortAudio's
// order. Call while a session is up.
std::vector<int> DevicesDefaultFirst(bool input);

}  // namespace tonlark::platform
