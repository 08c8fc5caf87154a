#pragma once
// The widget tests' application (offscreen unless a platform is named) and ways to reach a
// dialog's controls by their ids and to act on the modal dialog that an operation runs.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace quarnel::test {

// Made once and never destroyed: destroying it among the exit handlers would outlive Qt's devices.
inline QApplication& TestApplication() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

// The control with the id.
template <class Widget>
Widget* Control(QWidget* dialog, int id) {
  return dialog->findChild<Widget*>(QString::number(id));
}

// Runs act on the modal dialog as soon as the operation's event loop runs it.
inline void WhenDialogRuns(std::function<void(QDialog*)> act) {
  QTimer::singleShot(0, [act] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no dialog runs";
      return;
    }
    act(dialog);
  });
}

}  // namespace quarnel::test
