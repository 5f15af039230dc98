#include <QApplication>

#include "apps/pocsag_tx/pocsag_window.h"
#include "encoders/pocsag/language_table.h"
#include "platform/wave_output_portaudio.h"
#include "ui/toolkit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tonlark::ui::InitApplication(app, QStringLiteral("POCSAG Encoder"));
  tonlark::platform::PortAudioWaveOutput output;
  tonlark::pocsag_tx::PocsagEncoderWindow form(output, tonlark::encoders::FindLanguageFile());
  form.show();
  return app.exec();
}
