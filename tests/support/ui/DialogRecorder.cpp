/*
 * Takes over as dialog presenter and hands back to the previous one on destruction, so nested
 * recorders must end in reverse order. Run records the dialog before it plays the next scripted
 * step, so the texts are those from before the step changes anything.
 */
#include "tests/support/ui/DialogRecorder.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "platform/ui/core/framework.h"

namespace quarnel::test {

namespace {

bool ControlText(const QWidget* control, QString& text) {
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    text = label->text();
  } else if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
    text = edit->text();
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
    text = button->text();
  } else if (const auto* list = qobject_cast<const QListWidget*>(control)) {
    QStringList entries;
    for (int row = 0; row < list->count(); ++row) entries << list->item(row)->text();
    text = entries.join('\n');
  } else {
    return false;
  }
  return true;
}

}  // namespace

DialogRecorder::DialogRecorder() : previous_(SetDialogPresenter(this)) {}

DialogRecorder::~DialogRecorder() { SetDialogPresenter(previous_); }

void DialogRecorder::Answer(int result) {
  steps_.push_back([result](CDialog&) { return result; });
}

int DialogRecorder::Run(CDialog& dialog) {
  Shown shown{dialog.objectName().toUInt(), dialog.windowTitle().toStdWString(), {}};
  for (const QWidget* control : dialog.findChildren<QWidget*>()) {
    bool numbered = false;
    // Controls whose object name is not a whole number leave numbered false and are passed over.
    const int id = control->objectName().toInt(&numbered);
    QString text;
    if (numbered && ControlText(control, text)) shown.texts[id] = text.toStdWString();
  }
  dialogs_.push_back(std::move(shown));
  if (steps_.empty()) return IDCANCEL;
  // Taken off the queue before it runs, so a step that opens another dialog, and so re-enters Run,
  // gets the answer after it.
  const std::function<int(CDialog&)> step = std::move(steps_.front());
  steps_.pop_front();
  return step(dialog);
}

}  // namespace quarnel::test
