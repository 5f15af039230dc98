#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// The sound-device service the playback unit runs on. Backends live in platform/ (a real
// device, a WAV file, an in-memory recorder for tests); the encoders only see this interface.
namespace tonlark::encoders {

// Notices a service sends to the owner of an open device.
enum class WaveNotice { kOpen = 955, kClose = 956, kDone = 957 };

// Header flag bits. A finished buffer carries kWaveHeaderDone | kWaveHeaderPrepared (3)
// until it is queued again.
inline constexpr unsigned kWaveHeaderDone = 1;
inline constexpr unsigned kWaveHeaderPrepared = 2;
inline constexpr unsigned kWaveHeaderInQueue = 0x10;

// One buffer handed to the device. The samples must stay untouched from the moment the buffer
// is queued until its done notice has arrived.
struct WaveHeader {
  const std::int16_t* Data = nullptr;
  int SampleCount = 0;
  std::atomic<unsigned> Flags{0};
};

// Called for every notice. Done notices come one per queued buffer, in queue order, never
// from inside a real-time audio callback, so the handler may queue further buffers. The
// handler must not close the device. A device may report a buffer done once it has taken
// the samples over, before they are heard, as long as the done notice of the last buffer
// queued waits until the sound has been played out: the end of a sound is heard when its
// last done notice arrives.
using WaveNoticeHandler = std::function<void(WaveNotice, WaveHeader*)>;

class WaveOutputService {
 public:
  virtual ~WaveOutputService() = default;

  // Number of output devices; may exceed what the caller keeps.
  virtual unsigned DeviceCount() = 0;
  // Product name of device `device` (0-based), any length.
  virtual std::string DeviceName(unsigned device) = 0;

  // Opens device `device` for 16-bit mono PCM at `sampleRate`. False when that fails; no
  // device is open then.
  virtual bool Open(unsigned device, int sampleRate, WaveNoticeHandler handler) = 0;
  // Marks a header prepared; false when no device is open or the header is queued.
  virtual bool Prepare(WaveHeader& header) = 0;
  // Releases a prepared header; fails (harmlessly) while the header is still queued.
  virtual bool Unprepare(WaveHeader& header) = 0;
  // Queues a prepared buffer behind those already queued.
  virtual bool Write(WaveHeader& header) = 0;
  // Ends playback at once: every queued buffer becomes done and is reported as done.
  virtual void Reset() = 0;
  // Closes the device. Must not be called from inside the notice handler.
  virtual void Close() = 0;

  // Dropouts since the device was opened: times the listener heard silence in the middle of
  // the sound because the queued audio did not reach the device in time. Devices that
  // cannot run dry report none.
  virtual int Underruns() { return 0; }
};

}  // namespace tonlark::encoders
