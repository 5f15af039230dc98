#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

// The receiver as the program's option and the settings name it: "exact" or "sensitive".
std::optional<Receiver> ReceiverFromName(std::string_view name);
const char* ReceiverName(Receiver receiver);

// What the status box shows (Windows-1252, CR LF): the signal status, or, while no input is
// open, why not; then the decoder status, whose first line also names the receiver.
std::string StatusBoxText(const std::string& signalStatus, const std::string& decoderStatus,
                          Receiver receiver, const std::optional<std::string>& inputProblem);

// The decoder's window: meters, scope, status box and settings in the top strip, the
// decoded text below. It owns the decoder session: capture opens when the window is made
// and closes, after the logs, when it goes.
class DecoderWindow : public ui::Form {
 public:
  // `beforeBlock` runs on the capture thread before every block (a clock that follows the
  // audio position moves there). `receiver` overrides the remembered receive chain for this
  // run; without either the exact one runs.
  DecoderWindow(WaveInput& input, const Clock& clock, std::filesystem::path logFolder,
                std::optional<std::uint64_t> ditherSeed = {},
                std::function<void()> beforeBlock = {}, std::optional<Receiver> receiver = {});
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
  void ToggleLogging();  // a click: opens or closes the logs, and keeps the choice
  void ClearText();
  void SelectToneTable();
  void SelectCharacteristic();
  void SelectDevice();
  void ShowNewText();
  void RefreshDisplay();
  // From the text view's context menu.
  void ChooseReceiver(Receiver receiver);

  // The smallest client size at which every control of the top strip stays whole.
  static constexpr int kMinClientWidth = 913;
  static constexpr int kMinClientHeight = 200;

  DecoderSession& Session() { return session_; }
  const ScopeState& Scope() const { return scope_; }
  const std::filesystem::path& LogFolder() const { return logFolder_; }

 private:
  void StartDecoding();
  void StopDecoding();
  void LayOut();
  void PaintScope(QPainter& canvas);
  void AddReceiverEntries(QMenu& menu);
  // Opens or closes the logs as the box shows; a folder that takes none unticks it, saying so.
  void ApplyLoggingBox();
  // The table list of the running receiver; the chosen table stays chosen when it is offered.
  void ShowReceiverLists();
  // What the user expects to find again after a restart.
  void RestoreSettings(std::optional<Receiver> receiverOverride);
  void RememberSettings();
  // Why no input is open, none while capture runs.
  std::optional<std::string> InputProblem() const;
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
  std::unique_ptr<QSettings> settings_;
  // The receiver the next start runs: the one chosen in the menu, not one the program was
  // told to run for a single run.
  Receiver rememberedReceiver_ = Receiver::kExact;
  // Logging as the user last left it: a log that fails on its own (a full disk) does not
  // change what the next start tries.
  bool loggingWanted_ = false;
  bool restoring_ = false;
  bool destroyed_ = false;
  bool inputLost_ = false;
  int ticksWithoutInput_ = 0;
};

}  // namespace tonlark::decoder
