// QuarnelConfigurator: the editor of the configuration database.
//   QuarnelConfigurator [database] [-Embedding | -Automation]

#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "configurator/ui/app/QuarnelConfiguratorApp.h"

int main(int argc, char** argv) {
  // Qt would abort without a display; say what is missing instead.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fputs("no display: set DISPLAY or run it under xvfb-run\n", stderr);
    return 1;
  }
  QApplication application(argc, argv);
  std::vector<std::wstring> arguments;
  const QStringList words = QApplication::arguments();
  for (qsizetype i = 1; i < words.size(); ++i) arguments.push_back(words[i].toStdWString());
  CQuarnelConfiguratorApp app;
  return app.Run(arguments);
}
