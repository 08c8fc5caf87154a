#pragma once
// The filter entries a file dialog shows its user, as its file-type box lists them.

#include <QComboBox>
#include <QFileDialog>
#include <QStringList>

namespace quarnel::test {

inline QStringList ShownFilters(const QFileDialog& dialog) {
  QStringList shown;
  if (const auto* types = dialog.findChild<QComboBox*>("fileTypeCombo"))
    for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
  return shown;
}

}  // namespace quarnel::test
