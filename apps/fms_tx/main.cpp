#include <QApplication>

#include "apps/fms_tx/fms_window.h"
#include "platform/wave_output_portaudio.h"
#include "ui/toolkit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tonlark::ui::InitApplication(app, QStringLiteral("FMS Encoder"));
  tonlark::platform::PortAudioWaveOutput output;
  tonlark::fms_tx::FmsEncoderWindow form(output);
  form.show();
  return app.exec();
}
