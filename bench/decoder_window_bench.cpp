// The decoder window's two timers on a view that already holds a long session's text.
// Runs on Qt's offscreen platform; repainting is part of each measured step.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <string>

#include "apps/tonlark/decoder_window.h"
#include "base/clock.h"
#include "decoder/sinks/view_text.h"
#include "platform/memory_wave_input.h"
#include "ui/toolkit.h"

namespace {

using tonlark::decoder::DecoderWindow;

constexpr int kHeldLines = 100000;

std::string DecodedLines(int first, int count) {
  std::string text;
  for (int k = first; k < first + count; ++k) {
    text += "00:00:" + std::to_string(10 + k % 50) + "\t" + std::to_string(1000000 + k) +
            ":\t0\tAlphaNum:\tProbealarm " + std::to_string(k) + ": Bitte Empfang bestaetigen\r\n";
  }
  return text;
}

struct WindowFixture {
  WindowFixture() : input({"Memory input"}), form(input, clock, "/nonexistent/log", 1) {
    form.show();
    form.textTimer->stop();
    form.displayTimer->stop();
    for (int k = 0; k < kHeldLines; k += 1000) {
      form.textView->AppendAtEnd(
          QString::fromStdString(tonlark::decoder::ViewText(DecodedLines(k, 1000))));
    }
    QApplication::processEvents();
  }
  tonlark::platform::MemoryWaveInput input;
  tonlark::FixedClock clock;
  DecoderWindow form;
};

WindowFixture& Fixture() {
  static auto* fixture = new WindowFixture;
  return *fixture;
}

// One text flush of ten decoded lines into the view, with the repaint it causes.
void BM_TextFlushTenLinesOnFullView(benchmark::State& state) {
  WindowFixture& fixture = Fixture();
  tonlark::decoder::DecoderEngine& engine = fixture.form.Session().Engine();
  for (auto _ : state) {
    state.PauseTiming();
    // The capture thread is idle: no block arrives from the memory input. Ten five-tone
    // sequences stand in for what a block could bring.
    for (int k = 0; k < 10; ++k) {
      tonlark::decoder::FiveToneSequence sequence{0, {}};
      for (int t = 0; t < 5; ++t) sequence.Tones[t] = {1060, (k + t) % 10};
      engine.Events().Emit(sequence);
    }
    engine.PublishOutputs();
    state.ResumeTiming();
    fixture.form.ShowNewText();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_TextFlushTenLinesOnFullView)->Unit(benchmark::kMillisecond);

// The 100 ms refresh: status box, meters, clipping label and scope, with the repaint.
void BM_DisplayRefresh(benchmark::State& state) {
  WindowFixture& fixture = Fixture();
  for (auto _ : state) {
    fixture.form.RefreshDisplay();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_DisplayRefresh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  tonlark::ui::InitApplication(app, QStringLiteral("Tonlark"));
  // The window as at a first start, and the user's own settings untouched.
  const QTemporaryDir settings;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
