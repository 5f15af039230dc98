#include <QApplication>
#include <QPixmap>
#include <filesystem>

#include "apps/fms_tx/fms_window.h"
#include "platform/wave_output_memory.h"
#include "tests/support/screenshots.h"
#include "tests/support/window_support.h"

namespace tonlark::screenshots {

// The FMS encoder as it opens (random start fields from a fixed seed, the default output),
// with a status whose text is wider than its list.
bool RenderFmsEncoderWindow(const std::filesystem::path& /*sourceDir*/,
                            const std::filesystem::path& outDir) {
  QApplication::setApplicationName(QStringLiteral("FMS Encoder"));
  platform::MemoryWaveOutput service({"Standard-Ausgabe", "USB Audio Out"});
  fms_tx::FmsEncoderWindow form(service, 1);
  form.show();
  form.statusCombo->SetItemIndex(3);
  form.UpdateTelegram();
  testing::RunEvents(200);

  std::filesystem::create_directories(outDir);
  const std::filesystem::path file = outDir / "fms_tx.png";
  return form.grab().save(QString::fromStdString(file.string()));
}

namespace {
const Registration registration("fms_tx", RenderFmsEncoderWindow);
}  // namespace

}  // namespace tonlark::screenshots
