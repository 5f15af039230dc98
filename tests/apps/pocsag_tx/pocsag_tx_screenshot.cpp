/*
 * Renders the POCSAG encoder window on an in-memory output device and saves a grab of it as a PNG,
 * so no sound hardware is needed. A registration object at namespace scope ties the render
 * function to the name "pocsag_tx" during static initialisation.
 */
#include <QApplication>
#include <QPixmap>
#include <filesystem>

#include "apps/pocsag_tx/pocsag_window.h"
#include "platform/wave_output_memory.h"
#include "tests/support/screenshots.h"
#include "tests/support/window_support.h"

namespace tonlark::screenshots {

// The POCSAG encoder as it opens, with the example language file of the source tree.
bool RenderPocsagEncoderWindow(const std::filesystem::path& sourceDir,
                               const std::filesystem::path& outDir) {
  QApplication::setApplicationName(QStringLiteral("POCSAG Encoder"));
  platform::MemoryWaveOutput output({"Standard-Ausgabe", "USB Audio Out"});
  pocsag_tx::PocsagEncoderWindow form(output, sourceDir / "encoders/pocsag/language.df", 1);
  form.show();
  // Gives pending layout and paint events time to run before the grab.
  testing::RunEvents(200);

  std::filesystem::create_directories(outDir);
  const std::filesystem::path file = outDir / "pocsag_tx.png";
  return form.grab().save(QString::fromStdString(file.string()));
}

namespace {
const Registration registration("pocsag_tx", RenderPocsagEncoderWindow);
}  // namespace

}  // namespace tonlark::screenshots
