#pragma once

#include "encoders/playback/wave_output_service.h"

// Header bookkeeping that every wave-output backend shares.
namespace tonlark::platform::wave_header {

inline bool Prepare(encoders::WaveHeader& header) {
  if (header.Flags.load() & encoders::kWaveHeaderInQueue) return false;
  header.Flags.fetch_or(encoders::kWaveHeaderPrepared);
  return true;
}

inline bool Unprepare(encoders::WaveHeader& header) {
  if (header.Flags.load() & encoders::kWaveHeaderInQueue) return false;
  header.Flags.fetch_and(~encoders::kWaveHeaderPrepared);
  return true;
}

// True when the header may be queued; marks it queued.
inline bool Queue(encoders::WaveHeader& header) {
  if (!(header.Flags.load() & encoders::kWaveHeaderPrepared)) return false;
  header.Flags.store(encoders::kWaveHeaderPrepared | encoders::kWaveHeaderInQueue);
  return true;
}

// Marks a played (or reset) buffer: done and prepared until queued again.
inline void Finish(encoders::WaveHeader& header) {
  header.Flags.store(encoders::kWaveHeaderDone | encoders::kWaveHeaderPrepared);
}

}  // namespace tonlark::platform::wave_header
