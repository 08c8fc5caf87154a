/*
 * Replaces the caption and control texts of a form with those of the resource catalog, and does
 * nothing when no catalog is set. Translated picks the key for each control and passes its present
 * text along.
 */
#include "platform/ui/DialogTexts.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <string>

#include "platform/ui/core/ResourceCatalog.h"

namespace {

QString Translated(const std::string& resource, const QWidget& control, const QString& text) {
  bool numbered = false;
  control.objectName().toInt(&numbered);
  // A control named "1001" is looked up by that number, any other by the text it shows now. Once
  // translated, such a text is no longer the English key, so a form is translated once, after it
  // is built.
  const std::string key = numbered ? control.objectName().toStdString() : text.toStdString();
  std::wstring words = text.toStdWString();
  TranslateResourceText(resource, key, words);
  return QString::fromStdWString(words);
}

}  // namespace

void TranslateDialogTexts(QWidget& form) {
  if (AfxGetResourceCatalog() == nullptr) return;
  const std::string resource = "DIALOG " + form.objectName().toStdString();
  std::wstring caption = form.windowTitle().toStdWString();
  TranslateResourceText(resource, "caption", caption);
  form.setWindowTitle(QString::fromStdWString(caption));
  // The search goes through all levels, so controls nested in group boxes are included.
  for (QWidget* control : form.findChildren<QWidget*>()) {
    if (auto* button = qobject_cast<QAbstractButton*>(control); button != nullptr && !button->text().isEmpty()) {
      button->setText(Translated(resource, *button, button->text()));
    } else if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && !label->text().isEmpty()) {
      label->setText(Translated(resource, *label, label->text()));
    } else if (auto* group = qobject_cast<QGroupBox*>(control); group != nullptr && !group->title().isEmpty()) {
      group->setTitle(Translated(resource, *group, group->title()));
    }
  }
}
