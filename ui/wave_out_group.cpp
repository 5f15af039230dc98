#include "ui/wave_out_group.h"

#include <algorithm>

#include <QSettings>

#include "encoders/playback/output_level.h"

namespace tonlark::ui {
namespace {

const QString kSampleRates = QStringLiteral("11025,22050,44100,48000");
const QString kDeviceKey = QStringLiteral("output/device");
const QString kSampleRateKey = QStringLiteral("output/sampleRate");
const QString kLevelKey = QStringLiteral("output/level");

}  // namespace

WaveOutGroup::WaveOutGroup(QWidget* parent, const WaveOutPlaces& at, const QString& rateCaption,
                           const QString& filterCaption) {
  group = new GroupBox(parent, at.GroupLeft, at.GroupTop, at.GroupWidth, at.GroupHeight,
                       QStringLiteral("Waveout Optionen"));
  deviceLabel =
      new Label(group, at.DeviceLabelLeft, at.DeviceLabelTop, QStringLiteral("Ausgabegerät"));
  deviceCombo = new ComboBox(group, at.DeviceLeft, at.DeviceTop, at.DeviceWidth);
  sampleRateLabel = new Label(group, at.RateLabelLeft, at.RateLabelTop, rateCaption);
  sampleRateCombo = new ComboBox(group, at.RateLeft, at.RateTop, at.RateWidth);
  sampleRateCombo->SetItemsCommaText(kSampleRates);
  sampleRateCombo->SetItemIndex(0);
  levelLabel =
      new Label(group, at.LevelLabelLeft, at.LevelLabelTop, QStringLiteral("Digitaler Pegel"));
  levelBar = new TrackBar(group, at.LevelLeft, at.LevelTop, at.LevelWidth, at.LevelHeight,
                          encoders::kMinLevelPosition, encoders::kMaxLevelPosition,
                          encoders::kDefaultLevelPosition);
  filterBox = new CheckBox(group, at.FilterLeft, at.FilterTop, at.FilterWidth, at.FilterHeight,
                           filterCaption);
}

void WaveOutGroup::ShowDevices(const std::vector<std::string>& names) {
  // A list read afresh keeps the device chosen before when it is still there.
  std::vector<QString> shown;
  for (const std::string& name : names) shown.push_back(QString::fromStdString(name));
  deviceCombo->SetItemsKeepingChoice(shown);
}

void WaveOutGroup::Remember(QSettings& settings) const {
  if (deviceCombo->ItemIndex() >= 0) settings.setValue(kDeviceKey, deviceCombo->Text());
  settings.setValue(kSampleRateKey, sampleRateCombo->Text());
  settings.setValue(kLevelKey, levelBar->Position());
}

void WaveOutGroup::Restore(const QSettings& settings) {
  const int device = deviceCombo->findText(settings.value(kDeviceKey).toString());
  if (device >= 0) deviceCombo->SetItemIndex(device);
  if (settings.contains(kSampleRateKey)) {
    sampleRateCombo->SetText(settings.value(kSampleRateKey).toString());
  }
  if (settings.contains(kLevelKey)) levelBar->SetPosition(settings.value(kLevelKey).toInt());
}

}  // namespace tonlark::ui
