#include <QApplication>
#include <QPixmap>
#include <filesystem>

#include "apps/zvei_tx/zvei_window.h"
#include "platform/wave_output_memory.h"
#include "tests/support/screenshots.h"
#include "tests/support/window_support.h"

namespace tonlark::screenshots {

// The five-tone encoder as it opens.
bool RenderZveiTxWindow(const std::filesystem::path&, const std::filesystem::path& outDir) {
  QApplication::setApplicationName(QStringLiteral("ZVEI Encoder"));
  platform::MemoryWaveOutput devices({"Standard-Ausgabe", "USB Audio Out"});
  zvei_tx::ZveiEncoderWindow form(devices, 1);
  form.show();
  testing::RunEvents(200);

  std::filesystem::create_directories(outDir);
  const std::filesystem::path file = outDir / "zvei_tx.png";
  return form.grab().save(QString::fromStdString(file.string()));
}

namespace {
const Registration registration("zvei_tx", RenderZveiTxWindow);
}  // namespace

}  // namespace tonlark::screenshots
