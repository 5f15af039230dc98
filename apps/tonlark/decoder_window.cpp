#include "apps/tonlark/decoder_window.h"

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

TForm1::TForm1(WaveInput& input, const Clock& clock, std::filesystem::path logFolder,
               std::optional<std::uint64_t> ditherSeed, std::function<void()> beforeBlock)
    : ui::Form(kClientWidth, kClientHeight, Border::kSizeable),
      session_(&input, clock, ditherSeed, std::move(beforeBlock)),
      logFolder_(std::move(logFolder)) {
  SetCaption(QStringLiteral("Tonlark Multi Decoder Version 0.05 ") + kMakerWebAddress);
  move(kWindowLeft, kWindowTop);

  Panel1 = new ui::Panel(this, 0, 0, kClientWidth, kPanelHeight);
  Pegel = new ui::Label(Panel1, 8, 0, QStringLiteral("level"));
  pegelbar = new ui::ProgressBar(Panel1, 8, 16, 81, 16, kMeterMin, kMeterMax);
  Label1 = new ui::Label(Panel1, 8, 40, QStringLiteral("DC offset"));
  ProgressBar1 = new ui::ProgressBar(Panel1, 8, 56, 81, 16, kMeterMin, kMeterMax);
  Bevel1 = new ui::Bevel(Panel1, 0, 0, 0, 0);
  PaintBox1 = new ui::PaintBox(Panel1, 96, 6, kScopeWidth, kScopeHeight);
  Memo1 = new ui::Memo(Panel1, 256, 5, 193, 72);
  CheckBox1 = new ui::CheckBox(Panel1, 456, 8, 73, 17, QStringLiteral("POCSAG"));
  CheckBox2 = new ui::CheckBox(Panel1, 536, 8, 73, 17, QStringLiteral("FMS"));
  CheckBox3 = new ui::CheckBox(Panel1, 616, 8, 73, 17, QStringLiteral("ZVEI"));
  CheckBox4 = new ui::CheckBox(Panel1, 696, 8, 113, 17, QStringLiteral("POCSAG Logging"));
  Button4 = new ui::Button(Panel1, 824, 8, 81, 23, QStringLiteral("clear window"));
  Label4 = new ui::Label(Panel1, 456, 32, QStringLiteral("ZVEI Tabelle"));
  ComboBox1 = new ui::ComboBox(Panel1, 456, 48, 105);
  ComboBox1->SetItems({QStringLiteral("ZVEI normal"), QStringLiteral("ZVEI wide"),
                       QStringLiteral("ZVEI narrow"), QStringLiteral("CCIR")});
  Label2 = new ui::Label(Panel1, 576, 32, QStringLiteral("POCSAG characteristic"));
  ComboBox2 = new ui::ComboBox(Panel1, 576, 48, 121);
  ComboBox2->SetItems(
      {QStringLiteral("Discriminator output"), QStringLiteral("Line output (filtered)")});
  Label3 = new ui::Label(Panel1, 712, 32, QStringLiteral("Waveinput Device"));
  ComboBox3 = new ui::ComboBox(Panel1, 712, 48, 193);
  RichEdit1 = new ui::RichView(this);

  CheckBox1->OnClick = [this](ui::CheckBox&) { CheckBox1Click(); };
  CheckBox2->OnClick = [this](ui::CheckBox&) { CheckBox1Click(); };
  CheckBox3->OnClick = [this](ui::CheckBox&) { CheckBox1Click(); };
  CheckBox4->OnClick = [this](ui::CheckBox&) { CheckBox4Click(); };
  Button4->OnClick = [this](ui::Button&) { Button2Click(); };
  ComboBox1->OnChange = [this](ui::ComboBox&) { ComboBox1Change(); };
  ComboBox2->OnChange = [this](ui::ComboBox&) { ComboBox2Change(); };
  ComboBox3->OnChange = [this](ui::ComboBox&) { ComboBox3Change(); };
  PaintBox1->OnPaint = [this](QPainter& canvas) { PaintScope(canvas); };
  OnResize = [this] { LayOut(); };
  OnClose = [this] { FormDestroy(); };
  LayOut();

  FormCreate();
  Timer1 = new ui::Timer(this, 33, [this] { Timer1Timer(); });
  Timer2 = new ui::Timer(this, 100, [this] { Timer2Timer(); });
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::LayOut() {
  Panel1->setGeometry(0, 0, width(), kPanelHeight);
  RichEdit1->setGeometry(0, kPanelHeight, width(), height() - kPanelHeight);
}

void TForm1::FormCreate() {
  const QRect scope = PaintBox1->geometry();
  Bevel1->setGeometry(scope.left() - 1, scope.top() - 1, scope.width() + 2, scope.height() + 2);
  ComboBox1->SetItemIndex(0);
  ComboBox1Change();
  ComboBox2->SetItemIndex(0);
  ComboBox2Change();
  RichEdit1->setReadOnly(true);
  RichEdit1->SetTabStopsPoints(kTabStopsPoints);
  session_.ListInputDevices();
  std::vector<QString> names;
  for (const std::string& name : session_.InputDeviceNames()) names.push_back(ui::FromCp1252(name));
  ComboBox3->SetItems(names);
  ComboBox3->SetItemIndex(0);
  session_.Start();
}

void TForm1::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (Timer1 != nullptr) Timer1->stop();
  if (Timer2 != nullptr) Timer2->stop();
  session_.Stop();
}

void TForm1::CheckBox1Click() {
  session_.SetDecoders(CheckBox1->Checked(), CheckBox2->Checked(), CheckBox3->Checked());
}

void TForm1::CheckBox4Click() {
  if (!CheckBox4->Checked()) {
    session_.CloseLogs();
    return;
  }
  const std::string reason = session_.OpenLogs(logFolder_);
  if (reason.empty()) return;
  // Logging the user believes is on, and is not, would lose every call: say so.
  CheckBox4->SetChecked(false);
  ui::ShowMessage(this, QStringLiteral("POCSAG Logging ist aus: in \"%1\" können keine "
                                       "Logdateien angelegt werden (%2).")
                            .arg(Utf8(logFolder_.string()), Utf8(reason)));
}

void TForm1::Button2Click() { RichEdit1->Clear(); }

void TForm1::ComboBox1Change() {
  // A typed name that matches no table keeps the decoder on its current one.
  const int index = ComboBox1->ItemIndex();
  if (index >= 0) session_.SelectToneTable(index);
}

void TForm1::ComboBox2Change() {
  const int index = ComboBox2->ItemIndex();
  if (index < 0) return;
  session_.SetCharacteristic(index == 1 ? InputCharacteristic::kLine
                                        : InputCharacteristic::kDiscriminator);
}

void TForm1::ComboBox3Change() {
  const int index = ComboBox3->ItemIndex();
  if (index >= 0) session_.SelectInputDevice(index);
}

void TForm1::Timer1Timer() {
  const std::string text = session_.TakeText();
  if (text.empty()) return;
  RichEdit1->AppendAtEnd(Utf8(ViewText(text)));
}

void TForm1::Timer2Timer() {
  DisplaySnapshot& display = session_.Display();
  const MeterReadings readings = ReadMeters(display);
  Memo1->SetText(Utf8(ViewText(readings.StatusText)));
  pegelbar->SetPosition(readings.LevelPosition);
  ProgressBar1->SetPosition(readings.DcPosition);
  Pegel->SetColor(readings.Clipping ? QColor(255, 0, 0) : QColor());
  DrawScope(scope_, display.BlockSamples, display.InputDcLevel, display.InputPeakLevel);
  PaintBox1->update();
  ReportLogFailure();
}

void TForm1::ReportLogFailure() {
  const std::string failure = session_.TakeLogError();
  if (failure.empty()) return;
  // The logs take no more lines after a failed write: say so, and show logging as off.
  session_.CloseLogs();
  CheckBox4->SetChecked(false);
  ui::ShowMessage(this, QStringLiteral("POCSAG Logging ist aus: %1").arg(Utf8(failure)));
}

void TForm1::PaintScope(QPainter& canvas) {
  canvas.fillRect(0, 0, PaintBox1->width(), PaintBox1->height(), Qt::black);
  canvas.setPen(QColor(0, 255, 0));
  QPolygon trace;
  for (const ScopePoint& point : scope_.ScopePoints) trace << QPoint(point.X, point.Y);
  canvas.drawPolyline(trace);
}

}  // namespace tonlark::decoder
