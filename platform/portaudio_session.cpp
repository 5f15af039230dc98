#include "platform/portaudio_session.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <mutex>

namespace tonlark::platform {
namespace {

std::mutex& QuietMutex() {
  static std::mutex mutex;
  return mutex;
}
int quiet_depth = 0;
int saved_stderr = -1;

// alsa-lib prints its complaints on stderr through this handler: an "underrun occurred" on
// every dropout while playing or recording, and the failed probes of plugin devices while
// PortAudio looks for devices. The tool reports failures itself, from PortAudio's results
// and the playback's underrun count, so the library's messages are dropped at the source.
extern "C" void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

std::mutex& SessionMutex() {
  static std::mutex mutex;
  return mutex;
}
int session_count = 0;
bool session_ok = false;
bool session_kept = false;
std::string session_error;

}  // namespace

QuietStderr::QuietStderr() {
  std::lock_guard lock(QuietMutex());
  if (quiet_depth++ > 0) return;
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  saved_stderr = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (saved_stderr >= 0) ::dup2(null_fd, 2);
  ::close(null_fd);
}

QuietStderr::~QuietStderr() {
  std::lock_guard lock(QuietMutex());
  if (--quiet_depth > 0) return;
  if (saved_stderr >= 0) {
    ::dup2(saved_stderr, 2);
    ::close(saved_stderr);
    saved_stderr = -1;
  }
}

PortAudioSession::PortAudioSession() {
  std::lock_guard lock(SessionMutex());
  if (session_count == 0) {
    snd_lib_error_set_handler(&IgnoreAlsaMessage);
    // JACK, probed by Pa_Initialize, prints on stderr directly when no JACK server runs.
    QuietStderr quiet;
    const PaError err = Pa_Initialize();
    session_ok = err == paNoError;
    session_error = session_ok ? std::string() : std::string(Pa_GetErrorText(err));
  }
  ++session_count;
  ok_ = session_ok;
  error_ = session_error;
}

void PortAudioSession::Refresh() {
  std::lock_guard lock(SessionMutex());
  if (session_count != 1 || session_kept) return;
  QuietStderr quiet;
  if (session_ok) Pa_Terminate();
  const PaError err = Pa_Initialize();
  session_ok = err == paNoError;
  session_error = session_ok ? std::string() : std::string(Pa_GetErrorText(err));
  ok_ = session_ok;
  error_ = session_error;
}

PortAudioSession::~PortAudioSession() {
  std::lock_guard lock(SessionMutex());
  if (--session_count == 0 && session_ok && !session_kept) {
    QuietStderr quiet;
    Pa_Terminate();
    session_ok = false;
  }
}

void PortAudioSession::KeepUntilExit() {
  std::lock_guard lock(SessionMutex());
  session_kept = true;
}

std::vector<int> DevicesDefaultFirst(bool input) {
  auto usable = [input](int device) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    return info != nullptr && (input ? info->maxInputChannels : info->maxOutputChannels) > 0;
  };
  std::vector<int> devices;
  const int preferred = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
  if (preferred >= 0 && usable(preferred)) devices.push_back(preferred);
  const int count = Pa_GetDeviceCount();
  for (int device = 0; device < count; ++device) {
    if (device != preferred && usable(device)) devices.push_back(device);
  }
  return devices;
}

}  // namespace tonlark::platform
