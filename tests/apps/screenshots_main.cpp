// tonlark-screenshots SOURCE_DIR OUT_DIR: renders every registered window to
// OUT_DIR/<program>.png.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tests/support/screenshots.h"
#include "ui/toolkit.h"

namespace tonlark::screenshots {
namespace {

std::vector<std::pair<const char*, RenderFunction>>& Registered() {
  static std::vector<std::pair<const char*, RenderFunction>> windows;
  return windows;
}

}  // namespace

Registration::Registration(const char* program, RenderFunction render) {
  Registered().emplace_back(program, render);
}

}  // namespace tonlark::screenshots

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR OUT_DIR\n", argv[0]);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // Every window as at a first start: nothing the user chose shows, and nothing is kept.
  const QTemporaryDir settings;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  int failed = 0;
  for (const auto& [program, render] : tonlark::screenshots::Registered()) {
    tonlark::ui::InitApplication(app, QString::fromUtf8(program));
    if (render(argv[1], argv[2])) {
      std::printf("%s/%s.png\n", argv[2], program);
    } else {
      std::fprintf(stderr, "tonlark-screenshots: %s failed\n", program);
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
