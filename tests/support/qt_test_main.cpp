// Entry of the window tests: one application on Qt's offscreen platform (no display needed),
// with the windows' style and font, then every GoogleTest test.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui/toolkit.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  tonlark::ui::InitApplication(app, QStringLiteral("Tonlark tests"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
