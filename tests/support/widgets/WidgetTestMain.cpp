// The main of widget tests: the tests run inside a QApplication, on the offscreen platform unless
// the environment names another (so that the tests also list and run without a display).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's own dialogs remember folders and histories in the user's configuration; a test's
  // temporary paths must not end up in the home folder of whoever runs the tests.
  QTemporaryDir configuration;
  if (configuration.isValid()) qputenv("XDG_CONFIG_HOME", configuration.path().toLocal8Bit());
  testing::InitGoogleMock(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
