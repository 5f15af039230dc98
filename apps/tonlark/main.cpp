#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <optional>

#include "apps/tonlark/decoder_window.h"
#include "base/clock.h"
#include "platform/portaudio_wave_input.h"
#include "ui/toolkit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tonlark::ui::InitApplication(app, QStringLiteral("Tonlark"));

  QCommandLineParser options;
  options.setApplicationDescription(QStringLiteral("Decodes POCSAG, FMS and five-tone calls."));
  options.addHelpOption();
  const QCommandLineOption receiverOption(
      QStringLiteral("receiver"),
      QStringLiteral("Receive chain for this run: exact or sensitive (default: the one chosen "
                     "last, exact at the first start)."),
      QStringLiteral("exact|sensitive"));
  options.addOption(receiverOption);
  options.process(app);
  std::optional<tonlark::decoder::Receiver> receiver;
  if (options.isSet(receiverOption)) {
    receiver = tonlark::decoder::ReceiverFromName(options.value(receiverOption).toStdString());
    if (!receiver) {
      std::fprintf(stderr, "tonlark: --receiver must be exact or sensitive, not \"%s\"\n",
                   options.value(receiverOption).toUtf8().constData());
      return 2;
    }
  }

  tonlark::platform::PortAudioWaveInput input;
  tonlark::SystemClock clock;
  tonlark::decoder::DecoderWindow form(input, clock, tonlark::decoder::DefaultLogFolder(), {}, {},
                                       receiver);
  form.show();
  return app.exec();
}
