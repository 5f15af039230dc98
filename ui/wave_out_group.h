#pragma once

#include <QString>
#include <string>
#include <vector>

#include "ui/toolkit.h"

class QSettings;

namespace tonlark::ui {

// Where the controls of an encoder window's "Waveout Optionen" group sit: the group in the
// window's coordinates, its controls in the group's (lists are 21 pixels high).
struct WaveOutPlaces {
  int GroupLeft, GroupTop, GroupWidth, GroupHeight;
  int DeviceLabelLeft, DeviceLabelTop, DeviceLeft, DeviceTop, DeviceWidth;
  int RateLabelLeft, RateLabelTop, RateLeft, RateTop, RateWidth;
  int LevelLabelLeft, LevelLabelTop, LevelLeft, LevelTop, LevelWidth, LevelHeight;
  int FilterLeft, FilterTop, FilterWidth, FilterHeight;
};

// The output device, sample rate, level and filter controls of an encoder window. The
// window adds its own extra controls to `group` and binds the handlers.
class WaveOutGroup {
 public:
  WaveOutGroup() = default;
  // The windows name the sample rate and the filter box differently.
  WaveOutGroup(QWidget* parent, const WaveOutPlaces& at, const QString& rateCaption,
               const QString& filterCaption);

  // UTF-8 device names; the one chosen before stays chosen when it is among them, otherwise
  // the first one is.
  void ShowDevices(const std::vector<std::string>& names);
  // Whether a device list came up empty: sending then has nowhere to go.
  bool HasDevices() const { return deviceCombo != nullptr && deviceCombo->count() > 0; }

  // The device (by name, since numbers change when devices come and go), the sample rate and
  // the level, in `settings`. Restore sets the controls from code: the
  // window applies them as it does after a user's change. A remembered device that is gone
  // leaves the choice as it is.
  void Remember(QSettings& settings) const;
  void Restore(const QSettings& settings);

  GroupBox* group = nullptr;
  Label* deviceLabel = nullptr;
  ComboBox* deviceCombo = nullptr;
  Label* sampleRateLabel = nullptr;
  ComboBox* sampleRateCombo = nullptr;
  Label* levelLabel = nullptr;
  TrackBar* levelBar = nullptr;
  CheckBox* filterBox = nullptr;
};

}  // namespace tonlark::ui
