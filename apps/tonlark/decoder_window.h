#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "decoder/session/graphic.h"
#include "decoder/session/session.h"
#include "decoder/capture/wave_input.h"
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
class TForm1 : public ui::Form {
 public:
  // `beforeBlock` runs on the capture thread before every block (a clock that follows the
  // audio position moves there).
  TForm1(WaveInput& input, const Clock& clock, std::filesystem::path logFolder,
         std::optional<std::uint64_t> ditherSeed = {}, std::function<void()> beforeBlock = {});
  ~TForm1() override;

  // The top strip.
  ui::Panel* Panel1 = nullptr;
  ui::Label* Pegel = nullptr;
  ui::ProgressBar* pegelbar = nullptr;
  ui::Label* Label1 = nullptr;
  ui::ProgressBar* ProgressBar1 = nullptr;
  ui::PaintBox* PaintBox1 = nullptr;
  ui::Bevel* Bevel1 = nullptr;
  ui::Memo* Memo1 = nullptr;
  ui::CheckBox* CheckBox1 = nullptr;
  ui::CheckBox* CheckBox2 = nullptr;
  ui::CheckBox* CheckBox3 = nullptr;
  ui::CheckBox* CheckBox4 = nullptr;
  ui::Button* Button4 = nullptr;
  ui::Label* Label4 = nullptr;
  ui::ComboBox* ComboBox1 = nullptr;
  ui::Label* Label2 = nullptr;
  ui::ComboBox* ComboBox2 = nullptr;
  ui::Label* Label3 = nullptr;
  ui::ComboBox* ComboBox3 = nullptr;
  // The decoded text.
  ui::RichView* RichEdit1 = nullptr;
  ui::Timer* Timer1 = nullptr;  // 33 ms: text
  ui::Timer* Timer2 = nullptr;  // 100 ms: meters, status box, scope

  // Handlers, as bound to the controls.
  void CheckBox1Click();
  void CheckBox4Click();
  void Button2Click();
  void ComboBox1Change();
  void ComboBox2Change();
  void ComboBox3Change();
  void Timer1Timer();
  void Timer2Timer();

  DecoderSession& Session() { return session_; }
  const ScopeState& Scope() const { return scope_; }
  const std::filesystem::path& LogFolder() const { return logFolder_; }

 private:
  void FormCreate();
  void FormDestroy();
  void LayOut();
  void PaintScope(QPainter& canvas);
  // A log write that failed on the capture thread, shown once.
  void ReportLogFailure();

  DecoderSession session_;
  ScopeState scope_;
  std::filesystem::path logFolder_;
  bool destroyed_ = false;
};

}  // namespace tonlark::decoder
