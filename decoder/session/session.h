#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "decoder/session/engine.h"
#include "decoder/session/graphic.h"
#include "decoder/capture/wave_input.h"
#include "decoder/capture/capture_unit.h"

namespace tonlark::decoder {

// Hands whole copies of a value from one writer thread to one reader thread without either
// waiting: the writer fills its own slot and swaps it into the middle, the reader swaps the
// middle out when it is newer. Each slot belongs to exactly one side at any time.
template <typename T>
class TripleBuffer {
 public:
  // Writer: the slot to fill, then Publish.
  T& Back() { return slots_[back_]; }
  void Publish() { back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex; }

  // Reader: the newest published copy (the previous one when nothing new has come).
  T& Latest() {
    if ((middle_.load(std::memory_order_relaxed) & kFresh) != 0) {
      front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
    }
    return slots_[front_];
  }

 private:
  static constexpr int kFresh = 4;
  static constexpr int kIndex = 3;
  std::array<T, 3> slots_{};
  int back_ = 0;
  std::atomic<int> middle_{1};
  int front_ = 2;
};

// One decoder run as a front end sees it: the engine with its decoders and logs, and, for
// live input, the capture unit on a wave-input service. The window and the command line
// each hold one and differ only in how they show its text and meters.
//
// Live input: Start lists the devices and opens capture; the capture thread then decodes
// every block and publishes text and a display copy. Files and pipes: no service, and the
// front end feeds every block itself with FeedBlock.
class DecoderSession {
 public:
  // `input` may be null (files and pipes). `clock` gives the calls their time of day and must
  // outlive the session. `beforeBlock` runs on the decoding thread before every block (the
  // command line moves its file-position clock there).
  DecoderSession(WaveInput* input, const Clock& clock, std::optional<std::uint64_t> ditherSeed = {},
                 std::function<void()> beforeBlock = {});
  ~DecoderSession();
  DecoderSession(const DecoderSession&) = delete;
  DecoderSession& operator=(const DecoderSession&) = delete;

  // Reads the input devices' names (Start does this too).
  void ListInputDevices();
  // Lists the input devices and opens capture on the chosen one (device 0 unless set).
  void Start();
  // Closes the messages log, then the stream log, then capture. Safe to call twice.
  void Stop();

  // ---- Settings; each takes effect with the next block ----
  void SetDecoders(bool pocsag, bool fms, bool zvei);
  // 0 ZVEI normal, 1 ZVEI wide, 2 ZVEI narrow, 3 CCIR (which needs 7 to 15 stable steps
  // instead of 4 to 10).
  void SelectToneTable(int index);
  // Several sets at once (ToneSetBit of each), which the sensitive chain decodes together.
  void SelectToneSets(unsigned mask);
  void SetCharacteristic(InputCharacteristic characteristic);
  // The receive chain (exact unless set). Live input that is already running is closed for
  // the change and opened again on the same device, so that no block sees half a chain.
  void SetReceiver(Receiver receiver);
  Receiver CurrentReceiver() const { return engine_.CurrentReceiver(); }
  // Before Start: the device Start opens. After: closes capture and opens that device.
  void SelectInputDevice(int index);

  // ---- Devices ----
  int InputDeviceCount() const;
  // UTF-8 names, as many as InputDeviceCount.
  std::vector<std::string> InputDeviceNames() const;
  // False also while a lost device is being looked for again.
  bool CaptureRunning() const;
  // The losses and returns of the input device since the last call (the capture thread
  // reopens a lost device by its name on its own).
  std::vector<InputNotice> TakeInputNotices();
  // Why the last opening did not start capture ("" when it did).
  std::string CaptureError() const;

  // ---- POCSAG logs ----
  // Creates `folder` with its parents when missing and opens both logs there as new files.
  // Returns "" on success, otherwise why not (both logs are closed then).
  std::string OpenLogs(const std::filesystem::path& folder);
  // Messages log first, then the stream log.
  void CloseLogs();
  bool LogsOpen() const;
  // The first failed write to a log since OpenLogs, as one line ("cannot write the POCSAG
  // messages log PATH: No space left on device; ..."), returned once: "" before it and on
  // every later call. The failed log takes no more lines; the decoding goes on. Safe to poll
  // from the front end's thread while the capture thread writes.
  std::string TakeLogError();

  // ---- Output ----
  // The decoded text (Windows-1252, CR LF line ends) published since the last call.
  std::string TakeText();
  // After Stop, or after the last FeedBlock: whatever the decoders still hold.
  std::string TakeRemainder();
  // The text lines are built unless switched off (before the first block).
  void SetTextLines(bool on, formats::PocsagCharset charset = formats::PocsagCharset::kGerman) {
    engine_.SetTextLines(on, charset);
  }
  // The newest display copy published by the decoding thread. Reader thread only.
  DisplaySnapshot& Display() { return display_.Latest(); }

  // ---- Files and pipes ----
  // Decodes one block on the caller's thread, as the capture thread does for live input.
  void FeedBlock(const std::array<double, kBlockLength>& samples);

  DecoderEngine& Engine() { return engine_; }
  SignalBlock& Block() { return engine_.Block(); }

 private:
  void ProcessCapturedBlock();
  void PublishDisplay();

  DecoderEngine engine_;
  std::function<void()> beforeBlock_;
  std::unique_ptr<CaptureUnit> capture_;
  TripleBuffer<DisplaySnapshot> display_;
  std::uint64_t blockCount_ = 0;
  bool started_ = false;
};

}  // namespace tonlark::decoder
