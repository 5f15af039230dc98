#include <QApplication>

#include "apps/tonlark/decoder_window.h"
#include "base/clock.h"
#include "platform/portaudio_wave_input.h"
#include "ui/toolkit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tonlark::ui::InitApplication(app, QStringLiteral("Tonlark"));
  tonlark::platform::PortAudioWaveInput input;
  tonlark::SystemClock clock;
  tonlark::decoder::DecoderWindow form(input, clock, tonlark::decoder::DefaultLogFolder());
  form.show();
  return app.exec();
}
