#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// What the playback unit plays and what it plays on. Backends live in platform/ (a sound
// device, a WAV file, an in-memory recorder for tests); the encoders only see these.
namespace tonlark::encoders {

// A synthesis as the player reads it: 16-bit mono samples, pulled until the sound ends.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Fills the front of `out` with the next samples and returns how many; 0 once the sound has
  // ended (and on every later call).
  virtual std::size_t Read(std::span<std::int16_t> out) = 0;
};

// Plays one source at a time on one of its devices.
class WaveOutputService {
 public:
  virtual ~WaveOutputService() = default;

  // The devices' names (UTF-8), the system's default first where there is one.
  virtual std::vector<std::string> DeviceNames() = 0;

  // Opens `device` for `sampleRate` samples per second and starts playing `source`, which
  // must stay alive until Stop. False when that fails (Error says why); nothing plays then and
  // `played` never comes. `played` is called once, on the service's own thread (or within
  // Play for a service that writes at once), when the listener has heard the last sample, or
  // when the device stopped playing before (Error then says why). It must not call Stop.
  virtual bool Play(int device, int sampleRate, SampleSource& source,
                    std::function<void()> played) = 0;
  // Ends the playback at once, if one runs, and closes the device. Once it returns the source
  // is no longer read and `played` does not come any more.
  virtual void Stop() = 0;

  // Dropouts of the current or last playback: times the listener heard silence in the middle
  // of the sound because the samples did not reach the device in time.
  virtual int Dropouts() { return 0; }
  // Why the last Play failed or the last playback ended before its sound did; empty otherwise.
  virtual std::string Error() { return {}; }
};

}  // namespace tonlark::encoders
