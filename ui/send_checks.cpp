/*
 * Puts checks and German messages around a send. Before it, typed numbers are converted and held
 * against their range, and characters that would go out changed are collected; after it, the
 * output is asked whether it is really playing. The reading functions show their own message and
 * return nullopt, so a caller just stops.
 */
#include "ui/send_checks.h"

#include <array>

#include "encoders/playback/send.h"
#include "formats/control_names.h"

namespace tonlark::ui {
namespace {

// A character as the user reads it in a message: quoted, control codes by name.
QString Quoted(std::uint8_t code) {
  // Control codes have no visible shape, so their name is used, without quotes.
  if (const char* name = formats::ControlCodeName(code)) return QString::fromLatin1(name);
  const char byte = static_cast<char>(code);
  return QStringLiteral("„") + FromCp1252(std::string_view(&byte, 1)) + QStringLiteral("“");
}

void AddListed(QString& list, const QString& entry) {
  if (!list.isEmpty()) list += QStringLiteral(", ");
  list += entry;
}

}  // namespace

QString OutOfRangeMessage(const QString& field, long long value, long long low, long long high) {
  return QStringLiteral("%1: %2 liegt nicht zwischen %3 und %4.")
      .arg(field)
      .arg(value)
      .arg(low)
      .arg(high);
}

std::optional<int> ReadWholeNumber(QWidget* parent, const QString& text, const QString& field,
                                   long long low, long long high) {
  const std::optional<int> value = ToInteger(parent, text, field);
  // ToInteger has already shown its message; another one here would make it two.
  if (!value) return std::nullopt;
  if (*value < low || *value > high) {
    ShowMessage(parent, OutOfRangeMessage(field, *value, low, high));
    return std::nullopt;
  }
  return value;
}

std::optional<int> ReadSampleRate(QWidget* parent, const WaveOutGroup& waveOut) {
  return ReadWholeNumber(parent, waveOut.sampleRateCombo->Text(), waveOut.sampleRateLabel->text(),
                         encoders::kMinSampleRate, encoders::kMaxSampleRate);
}

QString RefusalMessage(const std::string& why) {
  return QStringLiteral("Senden nicht möglich (%1).").arg(QString::fromStdString(why));
}

bool CheckPlaybackStarted(QWidget* parent, const encoders::WaveOutput& output,
                          const WaveOutGroup& waveOut) {
  if (output.Busy()) return true;
  // Asked first, because without a device there is no name to put into the message below.
  if (!waveOut.HasDevices()) {
    ShowMessage(parent,
                QStringLiteral("Senden nicht möglich: es ist kein Ausgabegerät vorhanden."));
    return false;
  }
  ShowMessage(parent, QStringLiteral("Senden nicht möglich: das Ausgabegerät „%1“ lässt sich "
                                     "nicht öffnen (belegt oder nicht mehr vorhanden).")
                          .arg(waveOut.deviceCombo->Text()));
  return false;
}

ChangedCharacters FindChangedCharacters(std::string_view text,
                                        const std::function<std::uint8_t(std::uint8_t)>& sentCode,
                                        const std::function<bool(std::uint8_t)>& sendsAsTyped) {
  ChangedCharacters changed;
  std::array<bool, 256> seen{};
  for (const char c : text) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    const auto code = static_cast<std::uint8_t>(c);
    if (seen[code] || sendsAsTyped(code)) continue;
    seen[code] = true;
    changed.Bytes += c;
    AddListed(changed.Typed, Quoted(code));
    // Typed and Sent grow in step, so the nth entry of one belongs to the nth of the other. Two
    // typed characters that are sent as the same code therefore list it twice.
    AddListed(changed.Sent, Quoted(sentCode(code) & 0x7F));
  }
  return changed;
}

}  // namespace tonlark::ui
