#pragma once
// Ways to reach a dialog's controls by their ids and to act on the modal dialog that an operation
// runs (the tests run inside the widget tests' application).

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace quarnel::test {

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
