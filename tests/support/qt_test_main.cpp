// Entry of the window tests: one application on Qt's offscreen platform (no display needed),
// with the windows' style and font, then every GoogleTest test. The windows' remembered
// settings live in a folder of this run and are forgotten before every test, so that no
// test sees what another left and none touches the user's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>

#include "ui/toolkit.h"

namespace {

class ForgetSettings : public ::testing::EmptyTestEventListener {
 public:
  explicit ForgetSettings(QString folder) : folder_(std::move(folder)) {}
  void OnTestStart(const ::testing::TestInfo&) override { QDir(folder_).removeRecursively(); }

 private:
  QString folder_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (the build does, to register them) needs no application, and Qt's
  // start-up complaints about the build machine would only clutter the build's output.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  tonlark::ui::InitApplication(app, QStringLiteral("Tonlark tests"));
  const QTemporaryDir settings;
  const QString settingsFolder = settings.filePath(QStringLiteral("settings"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetSettings(settingsFolder));
  return RUN_ALL_TESTS();
}
