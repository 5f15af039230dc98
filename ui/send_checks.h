#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "encoders/playback/waveoutput.h"
#include "ui/toolkit.h"
#include "ui/wave_out_group.h"

// What the encoder windows say before and after a send, in the windows' language: a field
// outside its range names the field, no device or one that does not open is reported instead
// of sending nothing in silence, and typed text that goes on air changed is pointed out.
namespace tonlark::ui {

// "Samplefrequenz: 5 liegt nicht zwischen 1000 und 384000."
QString OutOfRangeMessage(const QString& field, long long value, long long low, long long high);

// The whole number typed in `text` when it lies in low..high; otherwise nullopt after one
// message that names `field`.
std::optional<int> ReadWholeNumber(QWidget* parent, const QString& text, const QString& field,
                                   long long low, long long high);

// The sample rate of the group's list, checked as the sends check it.
std::optional<int> ReadSampleRate(QWidget* parent, const WaveOutGroup& waveOut);

// A refusal the window's own checks did not foresee, as the send gave it.
QString RefusalMessage(const std::string& why);

// After a send that started: an output left idle plays nothing, for want of any device or
// because the chosen one did not open; says which, naming the device. True when the sound is
// on its way.
bool CheckPlaybackStarted(QWidget* parent, const encoders::WaveOutput& output,
                          const WaveOutGroup& waveOut);

// The characters of `text` (Windows-1252) that reach the air as something else, each once in
// the order they first appear, with what is sent for them: "ö", "ß" and "v", "_".
struct ChangedCharacters {
  std::string Bytes;  // the typed bytes
  QString Typed;      // „ö“, „ß“
  QString Sent;       // „v“, „_“
  bool Empty() const { return Typed.isEmpty(); }
};
// `sentCode` gives the 7-bit code sent for a byte, `sendsAsTyped` whether that code shows the
// byte as it was typed.
ChangedCharacters FindChangedCharacters(std::string_view text,
                                        const std::function<std::uint8_t(std::uint8_t)>& sentCode,
                                        const std::function<bool(std::uint8_t)>& sendsAsTyped);

}  // namespace tonlark::ui
