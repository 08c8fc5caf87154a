#include "platform/ui/FileDialogChooser.h"

#include <QApplication>
#include <QFileDialog>

BOOL CFileDialogChooser::ChooseFileToOpen(const std::wstring& title, const std::wstring& filter, std::wstring& path) {
  CFileDialogRequest request;
  request.title = title;
  request.filter = filter;
  path.clear();
  if (!ChooseFile(request)) return FALSE;
  path = request.path;
  return TRUE;
}

BOOL CFileDialogChooser::ChooseFile(CFileDialogRequest& request) {
  QFileDialog dialog(QApplication::activeWindow(), QString::fromStdWString(request.title), QString(),
                     QString::fromStdWString(request.filter));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdWString(request.defaultExtension));
  if (!request.path.empty()) dialog.selectFile(QString::fromStdWString(request.path));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return FALSE;
  request.path = dialog.selectedFiles().front().toStdWString();
  return TRUE;
}
