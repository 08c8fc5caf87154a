#include "platform/ui/FileDialogChooser.h"

#include <QApplication>
#include <QFileDialog>

BOOL CFileDialogChooser::ChooseFileToOpen(const std::wstring& title, const std::wstring& filter, std::wstring& path) {
  path.clear();
  QFileDialog dialog(QApplication::activeWindow(), QString::fromStdWString(title), QString(),
                     QString::fromStdWString(filter));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return FALSE;
  path = dialog.selectedFiles().front().toStdWString();
  return TRUE;
}
