#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "decoder/capture/wave_input.h"
#include "decoder/session/graphic.h"
#include "decoder/session/session.h"
#include "ui/toolkit.h"

namespace tonlark::decoder {

// Where "POCSAG Logging" writes: `log/` beside the program when the program's folder can be
// written and is not an installed one under /usr, /opt, /bin or /sbin (a build tree),
// otherwise `$XDG_STATE_HOME/tonlark/log` (by default
// `~/.local/state/tonlark/log`).
std::filesystem::path DefaultLogFolder();
std::filesystem::path DefaultLogFolder(const std::filesystem::path& programFolder,
                                       const char* stateHome, const char* home);

// The decoder's window: meters, scope, status box and settings in the top strip, the
// decoded text below. It owns the decoder session: capture opens when the window is made
// and closes, after the logs, when it goes.
class DecoderWindow : public ui::Form {
 public:
  // `beforeBlock` runs on the capture thread before every block (a clock that follows the
  // audio position moves there).
  DecoderWindow(WaveInput& input, const Clock& clock, std::filesystem::path logFolder,
                std::optional<std::uint64_t> ditherSeed = {},
                std::function<void()> beforeBlock = {});
  ~DecoderWindow() override;

  // The top strip.
  ui::Panel* topStrip = nullptr;
  ui::Label* levelLabel = nullptr;
  ui::ProgressBar* levelBar = nullptr;
  ui::Label* dcLabel = nullptr;
  ui::ProgressBar* dcBar = nullptr;
  ui::PaintBox* scopeBox = nullptr;
  ui::Bevel* scopeBevel = nullptr;
  ui::Memo* statusMemo = nullptr;
  ui::CheckBox* pocsagBox = nullptr;
  ui::CheckBox* fmsBox = nullptr;
  ui::CheckBox* zveiBox = nullptr;
  ui::CheckBox* loggingBox = nullptr;
  ui::Button* clearButton = nullptr;
  ui::Label* tableLabel = nullptr;
  ui::ComboBox* tableCombo = nullptr;
  ui::Label* characteristicLabel = nullptr;
  ui::ComboBox* characteristicCombo = nullptr;
  ui::Label* deviceLabel = nullptr;
  ui::ComboBox* deviceCombo = nullptr;
  // The decoded text.
  ui::RichView* textView = nullptr;
  ui::Timer* textTimer = nullptr;     // 33 ms: text
  ui::Timer* displayTimer = nullptr;  // 100 ms: meters, status box, scope

  // Handlers, as bound to the controls.
  void ApplyDecoderBoxes();
  void ToggleLogging();
  void ClearText();
  void SelectToneTable();
  void SelectCharacteristic();
  void SelectDevice();
  void ShowNewText();
  void RefreshDisplay();

  DecoderSession& Session() { return session_; }
  const ScopeState& Scope() const { return scope_; }
  const std::filesystem::path& LogFolder() const { return logFolder_; }

 private:
  void StartDecoding();
  void StopDecoding();
  void LayOut();
  void PaintScope(QPainter& canvas);
  // A log write that failed on the capture thread, shown once.
  void ReportLogFailure();
  // Follows the input: a lost device (reopened by the capture thread) is shown in the status
  // box and the list read afresh once it is back; an input that never opened (no sound server
  // yet) is tried again every few seconds with the device chosen by name.
  void WatchInput();
  // Reads the device list afresh, keeping the chosen device by name when it is still there.
  void ShowInputDevices();

  DecoderSession session_;
  ScopeState scope_;
  std::filesystem::path logFolder_;
  bool destroyed_ = false;
  bool inputLost_ = false;
  int ticksWithoutInput_ = 0;
};

}  // namespace tonlark::decoder
