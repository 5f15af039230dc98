#include <QApplication>

#include "apps/zvei_tx/zvei_window.h"
#include "platform/wave_output_portaudio.h"
#include "ui/toolkit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tonlark::ui::InitApplication(app, QStringLiteral("ZVEI Encoder"));
  tonlark::platform::PortAudioWaveOutput devices;
  tonlark::zvei_tx::ZveiEncoderWindow form(devices);
  form.show();
  return app.exec();
}
