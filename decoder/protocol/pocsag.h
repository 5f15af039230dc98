#pragma once

#include <cstdint>
#include <vector>

#include "decoder/protocol/events.h"

namespace tonlark::decoder {

// The POCSAG call layer both receive chains share: the codewords of a transmission in, calls
// and the transmission's summary out. A front end locks on a transmission, hands over every
// codeword after a sync word with its position in the batch, and ends the transmission when
// its signal is gone; what counts as a failed or repaired codeword is the front end's to say.
class PocsagProtocol {
 public:
  // `reportsCorrections`: the summary carries the count of repaired codewords.
  PocsagProtocol(const EventEmitter& events, bool reportsCorrections)
      : events_(events), reportsCorrections_(reportsCorrections) {}

  // The bit clock has locked: the transmission's time begins.
  void BeginTransmission();
  // The rate the bit clock runs at now; calls ended from here on carry it.
  void SetBitRate(double bitRate) { bitRate_ = bitRate; }

  // A readable codeword at `position` (0..15) of its batch. An address opens a call (ending
  // the open one), an idle ends the open call, a sync word is counted and lets a message go
  // on into the next batch, a message codeword joins the open call (and is skipped outside
  // one).
  void Codeword(std::uint32_t word, int position);
  // A codeword that could not be read: kept as it was received when it looks like a message
  // codeword within a call, otherwise it ends the open call.
  void UnreadableCodeword(std::uint32_t received);

  // Counters the front end keeps beside the codewords.
  void CountSync() { ++syncs_; }
  void CountCheckFailure() {
    ++crcErrors_;
    ++failuresSinceCall_;
  }
  void CountRepaired(int bits);

  // The end of the transmission: an open call is cut off, and when the transmission held
  // idles or syncs its summary follows with the front end's bit counters.
  void EndTransmission(int counts, double speed, int fails);

  bool InCall() const { return inCall_; }
  // Time of day of the lock of the transmission under way (or the last one).
  const CivilTime& TransmissionBegin() const { return begin_; }
  int Idles() const { return idles_; }
  int Syncs() const { return syncs_; }

 private:
  void OpenCall(std::uint32_t word, int position);
  void EndCall(bool complete);
  void AddMessageWord(std::uint32_t word);

  const EventEmitter& events_;
  bool reportsCorrections_;
  double bitRate_ = 0.0;
  CivilTime begin_;

  bool inCall_ = false;
  PocsagCall call_;
  int idles_ = 0;
  int syncs_ = 0;
  int crcErrors_ = 0;
  int corrected_ = 0;
  int failuresSinceCall_ = 0;
};

// Message codewords kept per call: far above the longest message the encoder sends (100
// codewords), so that no realistic page is cut.
inline constexpr std::size_t kPocsagMaxMessageWords = 1024;

}  // namespace tonlark::decoder
