#include "apps/tonlark/decoder_window.h"

#include <algorithm>

#include <unistd.h>

#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QPolygon>
#include <QSettings>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/cp1252.h"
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

// Keys of what the window keeps across starts.
const QString kPocsagKey = QStringLiteral("decoders/pocsag");
const QString kFmsKey = QStringLiteral("decoders/fms");
const QString kZveiKey = QStringLiteral("decoders/zvei");
const QString kToneTableKey = QStringLiteral("decoders/toneTable");
const QString kCharacteristicKey = QStringLiteral("decoders/characteristic");
const QString kReceiverKey = QStringLiteral("decoders/receiver");
const QString kDeviceKey = QStringLiteral("input/device");
const QString kLoggingKey = QStringLiteral("logs/pocsag");

// The entry the sensitive receiver adds: ZVEI and CCIR at once.
const QString kBothToneSets = QStringLiteral("ZVEI + CCIR");
const std::vector<QString> kCharacteristics = {QStringLiteral("Discriminator output"),
                                               QStringLiteral("Line output (filtered)")};
const QString kAutomaticCharacteristic = QStringLiteral("Automatic");
const std::vector<QString> kToneTables = {QStringLiteral("ZVEI normal"),
                                          QStringLiteral("ZVEI wide"),
                                          QStringLiteral("ZVEI narrow"), QStringLiteral("CCIR")};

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

std::optional<Receiver> ReceiverFromName(std::string_view name) {
  if (name == "exact") return Receiver::kExact;
  if (name == "sensitive") return Receiver::kSensitive;
  return std::nullopt;
}

const char* ReceiverName(Receiver receiver) {
  return receiver == Receiver::kSensitive ? "sensitive" : "exact";
}

std::string StatusBoxText(const std::string& signalStatus, const std::string& decoderStatus,
                          Receiver receiver, const std::optional<std::string>& inputProblem) {
  // The texts are written here as UTF-8; the status texts beside them are Windows-1252.
  const std::string receiverText = Utf8ToCp1252(
      receiver == Receiver::kSensitive ? "empfindlicher Empfänger" : "exakter Empfänger");
  // Without input the signal status is only the last one measured: the reason replaces it.
  std::string text =
      inputProblem ? Utf8ToCp1252("Kein Eingang geöffnet:") + "\r\n" + *inputProblem : signalStatus;
  text += "\r\n";
  if (decoderStatus.empty()) return text + receiverText;
  const std::size_t firstLineEnd = std::min(decoderStatus.find("\r\n"), decoderStatus.size());
  return text + decoderStatus.substr(0, firstLineEnd) + "  (" + receiverText + ")" +
         decoderStatus.substr(firstLineEnd);
}

DecoderWindow::DecoderWindow(WaveInput& input, const Clock& clock, std::filesystem::path logFolder,
                             std::optional<std::uint64_t> ditherSeed,
                             std::function<void()> beforeBlock, std::optional<Receiver> receiver)
    : ui::Form(kClientWidth, kClientHeight, Border::kSizeable),
      session_(&input, clock, ditherSeed, std::move(beforeBlock)),
      logFolder_(std::move(logFolder)),
      settings_(ui::ProgramSettings(QStringLiteral("tonlark"))) {
  SetCaption(QStringLiteral("Tonlark Multi Decoder Version 0.05 ") + kMakerWebAddress);
  move(kWindowLeft, kWindowTop);
  setMinimumSize(kMinClientWidth, kMinClientHeight);

  topStrip = new ui::Panel(this, 0, 0, kClientWidth, kPanelHeight);
  levelLabel = new ui::Label(topStrip, 8, 0, QStringLiteral("level"));
  // The caption starts a little below the window's top edge; the label keeps its place and
  // still ends above the bar.
  levelLabel->setContentsMargins(0, 2, 0, 0);
  levelLabel->SetCaption(levelLabel->text());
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
  tableCombo->SetItems(kToneTables);
  characteristicLabel = new ui::Label(topStrip, 576, 32, QStringLiteral("POCSAG characteristic"));
  characteristicCombo = new ui::ComboBox(topStrip, 576, 48, 121);
  characteristicCombo->SetItems(kCharacteristics);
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
  textView->OnContextMenu = [this](QMenu& menu) { AddReceiverEntries(menu); };
  OnResize = [this] { LayOut(); };
  OnClose = [this] { StopDecoding(); };
  LayOut();

  restoring_ = true;
  StartDecoding();
  RestoreSettings(receiver);
  restoring_ = false;
  session_.Start();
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
}

void DecoderWindow::ShowInputDevices() {
  session_.ListInputDevices();
  std::vector<QString> names;
  for (const std::string& name : session_.InputDeviceNames()) {
    names.push_back(QString::fromStdString(name));
  }
  deviceCombo->SetItemsKeepingChoice(names);
}

void DecoderWindow::RestoreSettings(std::optional<Receiver> receiverOverride) {
  const QSettings& saved = *settings_;
  rememberedReceiver_ = ReceiverFromName(saved.value(kReceiverKey).toString().toStdString())
                            .value_or(Receiver::kExact);
  const Receiver receiver = receiverOverride.value_or(rememberedReceiver_);
  session_.SetReceiver(receiver);
  ShowReceiverLists();
  // Each list by its text: a remembered entry that is no longer offered keeps the default.
  const auto pick = [&saved](ui::ComboBox& list, const QString& key) {
    const int index = list.findText(saved.value(key).toString());
    if (index < 0 || !saved.contains(key)) return false;
    list.SetItemIndex(index);
    return true;
  };
  if (pick(*tableCombo, kToneTableKey)) SelectToneTable();
  if (pick(*characteristicCombo, kCharacteristicKey)) {
    SelectCharacteristic();
  } else if (receiver == Receiver::kSensitive) {
    characteristicCombo->SetItemIndex(characteristicCombo->findText(kAutomaticCharacteristic));
    SelectCharacteristic();
  }
  if (pick(*deviceCombo, kDeviceKey)) SelectDevice();
  pocsagBox->SetChecked(saved.value(kPocsagKey, false).toBool());
  fmsBox->SetChecked(saved.value(kFmsKey, false).toBool());
  zveiBox->SetChecked(saved.value(kZveiKey, false).toBool());
  ApplyDecoderBoxes();
  loggingWanted_ = saved.value(kLoggingKey, false).toBool();
  if (loggingWanted_) {
    loggingBox->SetChecked(true);
    ApplyLoggingBox();
  }
}

void DecoderWindow::RememberSettings() {
  if (restoring_) return;
  QSettings& saved = *settings_;
  saved.setValue(kPocsagKey, pocsagBox->Checked());
  saved.setValue(kFmsKey, fmsBox->Checked());
  saved.setValue(kZveiKey, zveiBox->Checked());
  saved.setValue(kLoggingKey, loggingWanted_);
  if (tableCombo->ItemIndex() >= 0) saved.setValue(kToneTableKey, tableCombo->Text());
  if (characteristicCombo->ItemIndex() >= 0) {
    saved.setValue(kCharacteristicKey, characteristicCombo->Text());
  }
  // By name: device numbers change when devices come and go.
  if (deviceCombo->ItemIndex() >= 0) saved.setValue(kDeviceKey, deviceCombo->Text());
  saved.setValue(kReceiverKey, QString::fromLatin1(ReceiverName(rememberedReceiver_)));
  // Written through at once: a machine that loses power keeps what was chosen.
  ui::WriteSettings(this, saved);
}

void DecoderWindow::AddReceiverEntries(QMenu& menu) {
  auto* choice = new QActionGroup(&menu);
  const auto add = [&](const QString& caption, Receiver receiver) {
    QAction* entry = menu.addAction(caption);
    entry->setCheckable(true);
    entry->setChecked(session_.CurrentReceiver() == receiver);
    choice->addAction(entry);
    QObject::connect(entry, &QAction::triggered, this,
                     [this, receiver] { ChooseReceiver(receiver); });
  };
  add(QStringLiteral("Exakter Empfänger"), Receiver::kExact);
  add(QStringLiteral("Empfindlicher Empfänger"), Receiver::kSensitive);
}

void DecoderWindow::ChooseReceiver(Receiver receiver) {
  rememberedReceiver_ = receiver;
  if (receiver != session_.CurrentReceiver()) {
    session_.SetReceiver(receiver);
    ShowReceiverLists();
    // The sensitive receiver tells the discriminator from a line output itself, and reads a
    // discriminator as well so: it is what the default choice means there.
    if (receiver == Receiver::kSensitive && characteristicCombo->ItemIndex() == 0) {
      characteristicCombo->SetItemIndex(characteristicCombo->findText(kAutomaticCharacteristic));
      SelectCharacteristic();
    }
  }
  RememberSettings();
}

void DecoderWindow::ShowReceiverLists() {
  // Only the sensitive receiver listens for ZVEI and CCIR together and tells the
  // characteristic from the preamble.
  const bool sensitive = session_.CurrentReceiver() == Receiver::kSensitive;
  std::vector<QString> tables = kToneTables;
  std::vector<QString> characteristics = kCharacteristics;
  if (sensitive) {
    tables.push_back(kBothToneSets);
    characteristics.push_back(kAutomaticCharacteristic);
  }
  const auto offer = [](ui::ComboBox& list, const std::vector<QString>& items) {
    if (items == list.Items()) return false;
    list.SetItemsKeepingChoice(items);
    return true;
  };
  if (offer(*tableCombo, tables)) SelectToneTable();
  if (offer(*characteristicCombo, characteristics)) SelectCharacteristic();
}

std::optional<std::string> DecoderWindow::InputProblem() const {
  if (session_.CaptureRunning()) return std::nullopt;
  if (session_.InputDeviceCount() == 0) return Utf8ToCp1252("kein Eingabegerät gefunden");
  const std::string why = session_.CaptureError();
  return why.empty() ? Utf8ToCp1252("das Eingabegerät lässt sich nicht öffnen") : why;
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
  RememberSettings();
}

void DecoderWindow::ToggleLogging() {
  ApplyLoggingBox();
  loggingWanted_ = loggingBox->Checked();
  RememberSettings();
}

void DecoderWindow::ApplyLoggingBox() {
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
  if (index < 0) return;
  if (index == static_cast<int>(kToneTables.size())) {
    session_.SelectToneSets(ToneSetBit(formats::kZveiNormal) | ToneSetBit(formats::kCcir));
  } else {
    session_.SelectToneTable(index);
  }
  RememberSettings();
}

void DecoderWindow::SelectCharacteristic() {
  const int index = characteristicCombo->ItemIndex();
  if (index < 0) return;
  const QString chosen = characteristicCombo->Text();
  session_.SetCharacteristic(chosen == kAutomaticCharacteristic ? InputCharacteristic::kAuto
                             : index == 1                       ? InputCharacteristic::kLine
                                          : InputCharacteristic::kDiscriminator);
  RememberSettings();
}

void DecoderWindow::SelectDevice() {
  const int index = deviceCombo->ItemIndex();
  if (index < 0) return;
  session_.SelectInputDevice(index);
  RememberSettings();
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
                                 : Utf8(ViewText(StatusBoxText(
                                       display.SignalStatusText(), display.DecoderStatusText(),
                                       session_.CurrentReceiver(), InputProblem()))));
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
