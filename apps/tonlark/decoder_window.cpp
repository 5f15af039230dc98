#include "apps/tonlark/decoder_window.h"

#include <algorithm>

#include <unistd.h>

#include <QPainter>
#include <QPolygon>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/maker.h"
#include "base/program_folder.h"
#include "decoder/sinks/view_text.h"

namespace tonlark::decoder {
namespace {

// An input that never opened is tried again every this many display ticks (3 s).
constexpr int kInputRetryTicks = 30;

// The designed outer size is 940 x 686; a frame of 4 pixels and a title bar of 19 leave this
// client area.
constexpr int kClientWidth = 932;
constexpr int kClientHeight = 659;
constexpr int kWindowLeft = 100;
constexpr int kWindowTop = 60;
constexpr int kPanelHeight = 81;

const std::vector<double> kTabStopsPoints = {50, 70, 120, 200, 250};

QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::filesystem::path DefaultLogFolder() {
  return DefaultLogFolder(ProgramFolder(), std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

namespace {

// Folders of installed programs, which belong to the system's package manager.
bool IsInstalledFolder(const std::filesystem::path& folder) {
  const std::string text = folder.lexically_normal().string();
  return text == "/bin" || text == "/sbin" || text.rfind("/usr/", 0) == 0 ||
         text.rfind("/opt/", 0) == 0;
}

}  // namespace

std::filesystem::path DefaultLogFolder(const std::filesystem::path& programFolder,
                                       const char* stateHome, const char* home) {
  // A program run from its own folder (a build or an unpacked copy) keeps its logs beside
  // it; an installed one never writes into the system's folders, even when run by root.
  if (!programFolder.empty() && !IsInstalledFolder(programFolder) &&
      ::access(programFolder.c_str(), W_OK) == 0) {
    return programFolder / "log";
  }
  if (stateHome != nullptr && *stateHome == '/') {
    return std::filesystem::path(stateHome) / "tonlark" / "log";
  }
  const std::filesystem::path base = home != nullptr && *home != '\0' ? home : "/tmp";
  return base / ".local" / "state" / "tonlark" / "log";
}

DecoderWindow::DecoderWindow(WaveInput& input, const Clock& clock, std::filesystem::path logFolder,
                             std::optional<std::uint64_t> ditherSeed,
                             std::function<void()> beforeBlock)
    : ui::Form(kClientWidth, kClientHeight, Border::kSizeable),
      session_(&input, clock, ditherSeed, std::move(beforeBlock)),
      logFolder_(std::move(logFolder)) {
  SetCaption(QStringLiteral("Tonlark Multi Decoder Version 0.05 ") + kMakerWebAddress);
  move(kWindowLeft, kWindowTop);

  topStrip = new ui::Panel(this, 0, 0, kClientWidth, kPanelHeight);
  levelLabel = new ui::Label(topStrip, 8, 0, QStringLiteral("level"));
  levelBar = new ui::ProgressBar(topStrip, 8, 16, 81, 16, kMeterMin, kMeterMax);
  dcLabel = new ui::Label(topStrip, 8, 40, QStringLiteral("DC offset"));
  dcBar = new ui::ProgressBar(topStrip, 8, 56, 81, 16, kMeterMin, kMeterMax);
  scopeBevel = new ui::Bevel(topStrip, 0, 0, 0, 0);
  scopeBox = new ui::PaintBox(topStrip, 96, 6, kScopeWidth, kScopeHeight);
  statusMemo = new ui::Memo(topStrip, 256, 5, 193, 72);
  pocsagBox = new ui::CheckBox(topStrip, 456, 8, 73, 17, QStringLiteral("POCSAG"));
  fmsBox = new ui::CheckBox(topStrip, 536, 8, 73, 17, QStringLiteral("FMS"));
  zveiBox = new ui::CheckBox(topStrip, 616, 8, 73, 17, QStringLiteral("ZVEI"));
  loggingBox = new ui::CheckBox(topStrip, 696, 8, 113, 17, QStringLiteral("POCSAG Logging"));
  clearButton = new ui::Button(topStrip, 824, 8, 81, 23, QStringLiteral("clear window"));
  tableLabel = new ui::Label(topStrip, 456, 32, QStringLiteral("ZVEI Tabelle"));
  tableCombo = new ui::ComboBox(topStrip, 456, 48, 105);
  tableCombo->SetItems({QStringLiteral("ZVEI normal"), QStringLiteral("ZVEI wide"),
                        QStringLiteral("ZVEI narrow"), QStringLiteral("CCIR")});
  characteristicLabel = new ui::Label(topStrip, 576, 32, QStringLiteral("POCSAG characteristic"));
  characteristicCombo = new ui::ComboBox(topStrip, 576, 48, 121);
  characteristicCombo->SetItems(
      {QStringLiteral("Discriminator output"), QStringLiteral("Line output (filtered)")});
  deviceLabel = new ui::Label(topStrip, 712, 32, QStringLiteral("Waveinput Device"));
  deviceCombo = new ui::ComboBox(topStrip, 712, 48, 193);
  textView = new ui::RichView(this);

  pocsagBox->OnClick = [this](ui::CheckBox&) { ApplyDecoderBoxes(); };
  fmsBox->OnClick = [this](ui::CheckBox&) { ApplyDecoderBoxes(); };
  zveiBox->OnClick = [this](ui::CheckBox&) { ApplyDecoderBoxes(); };
  loggingBox->OnClick = [this](ui::CheckBox&) { ToggleLogging(); };
  clearButton->OnClick = [this](ui::Button&) { ClearText(); };
  tableCombo->OnChange = [this](ui::ComboBox&) { SelectToneTable(); };
  characteristicCombo->OnChange = [this](ui::ComboBox&) { SelectCharacteristic(); };
  deviceCombo->OnChange = [this](ui::ComboBox&) { SelectDevice(); };
  scopeBox->OnPaint = [this](QPainter& canvas) { PaintScope(canvas); };
  OnResize = [this] { LayOut(); };
  OnClose = [this] { StopDecoding(); };
  LayOut();

  StartDecoding();
  textTimer = new ui::Timer(this, 33, [this] { ShowNewText(); });
  displayTimer = new ui::Timer(this, 100, [this] { RefreshDisplay(); });
}

DecoderWindow::~DecoderWindow() { StopDecoding(); }

void DecoderWindow::LayOut() {
  topStrip->setGeometry(0, 0, width(), kPanelHeight);
  textView->setGeometry(0, kPanelHeight, width(), height() - kPanelHeight);
}

void DecoderWindow::StartDecoding() {
  const QRect scope = scopeBox->geometry();
  scopeBevel->setGeometry(scope.left() - 1, scope.top() - 1, scope.width() + 2, scope.height() + 2);
  tableCombo->SetItemIndex(0);
  SelectToneTable();
  characteristicCombo->SetItemIndex(0);
  SelectCharacteristic();
  textView->setReadOnly(true);
  textView->SetTabStopsPoints(kTabStopsPoints);
  ShowInputDevices();
  session_.Start();
}

void DecoderWindow::ShowInputDevices() {
  const QString chosen = deviceCombo->ItemIndex() >= 0 ? deviceCombo->Text() : QString();
  session_.ListInputDevices();
  std::vector<QString> names;
  for (const std::string& name : session_.InputDeviceNames()) {
    names.push_back(QString::fromStdString(name));
  }
  deviceCombo->SetItems(names);
  const auto kept = std::find(names.begin(), names.end(), chosen);
  deviceCombo->SetItemIndex(
      kept != names.end() && !chosen.isEmpty() ? static_cast<int>(kept - names.begin()) : 0);
}

void DecoderWindow::WatchInput() {
  for (const InputNotice& notice : session_.TakeInputNotices()) {
    inputLost_ = notice.What == InputNotice::Kind::kLost;
    if (!inputLost_) ShowInputDevices();
  }
  if (inputLost_ || session_.CaptureRunning()) {
    ticksWithoutInput_ = 0;
    return;
  }
  if (++ticksWithoutInput_ < kInputRetryTicks) return;
  ticksWithoutInput_ = 0;
  ShowInputDevices();
  const int index = deviceCombo->ItemIndex();
  if (index >= 0) session_.SelectInputDevice(index);
}

void DecoderWindow::StopDecoding() {
  if (destroyed_) return;
  destroyed_ = true;
  if (textTimer != nullptr) textTimer->stop();
  if (displayTimer != nullptr) displayTimer->stop();
  session_.Stop();
}

void DecoderWindow::ApplyDecoderBoxes() {
  session_.SetDecoders(pocsagBox->Checked(), fmsBox->Checked(), zveiBox->Checked());
}

void DecoderWindow::ToggleLogging() {
  if (!loggingBox->Checked()) {
    session_.CloseLogs();
    return;
  }
  const std::string reason = session_.OpenLogs(logFolder_);
  if (reason.empty()) return;
  // Logging the user believes is on, and is not, would lose every call: say so.
  loggingBox->SetChecked(false);
  ui::ShowMessage(this, QStringLiteral("POCSAG Logging ist aus: in \"%1\" können keine "
                                       "Logdateien angelegt werden (%2).")
                            .arg(Utf8(logFolder_.string()), Utf8(reason)));
}

void DecoderWindow::ClearText() { textView->Clear(); }

void DecoderWindow::SelectToneTable() {
  // A typed name that matches no table keeps the decoder on its current one.
  const int index = tableCombo->ItemIndex();
  if (index >= 0) session_.SelectToneTable(index);
}

void DecoderWindow::SelectCharacteristic() {
  const int index = characteristicCombo->ItemIndex();
  if (index < 0) return;
  session_.SetCharacteristic(index == 1 ? InputCharacteristic::kLine
                                        : InputCharacteristic::kDiscriminator);
}

void DecoderWindow::SelectDevice() {
  const int index = deviceCombo->ItemIndex();
  if (index >= 0) session_.SelectInputDevice(index);
}

void DecoderWindow::ShowNewText() {
  const std::string text = session_.TakeText();
  if (text.empty()) return;
  textView->AppendAtEnd(Utf8(ViewText(text)));
}

void DecoderWindow::RefreshDisplay() {
  DisplaySnapshot& display = session_.Display();
  const MeterReadings readings = ReadMeters(display);
  WatchInput();
  // While the input is lost the meters show nothing of the air: the box says why instead.
  statusMemo->SetText(inputLost_ ? QStringLiteral("Eingang verloren,\nwird neu geöffnet")
                                 : Utf8(ViewText(readings.StatusText)));
  levelBar->SetPosition(readings.LevelPosition);
  dcBar->SetPosition(readings.DcPosition);
  levelLabel->SetColor(readings.Clipping ? QColor(255, 0, 0) : QColor());
  DrawScope(scope_, display.BlockSamples, display.InputDcLevel, display.InputPeakLevel);
  scopeBox->update();
  ReportLogFailure();
}

void DecoderWindow::ReportLogFailure() {
  const std::string failure = session_.TakeLogError();
  if (failure.empty()) return;
  // The logs take no more lines after a failed write: say so, and show logging as off.
  session_.CloseLogs();
  loggingBox->SetChecked(false);
  ui::ShowMessage(this, QStringLiteral("POCSAG Logging ist aus: %1").arg(Utf8(failure)));
}

void DecoderWindow::PaintScope(QPainter& canvas) {
  canvas.fillRect(0, 0, scopeBox->width(), scopeBox->height(), Qt::black);
  canvas.setPen(QColor(0, 255, 0));
  QPolygon trace;
  for (const ScopePoint& point : scope_.ScopePoints) trace << QPoint(point.X, point.Y);
  canvas.drawPolyline(trace);
}

}  // namespace tonlark::decoder
