#include "platform/ui/FileDialogChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QRegularExpression>
#include <QStringList>

namespace {

// A filter entry's text names its patterns in parentheses, as the system's dialogs write them, and
// there "*.*" is every file; Qt reads the patterns from the text, where "*.*" wants a dot in the
// name, so a file without an extension could not be chosen. Each entry is given the patterns Qt
// matches by after its own text, and the dialog shows only the text.
QStringList NameFilters(const std::wstring& filter) {
  static const QRegularExpression entry(QStringLiteral(R"(\(([^()]*)\)\s*$)"));
  static const QRegularExpression separators(QStringLiteral("[ ;]+"));
  QStringList filters;
  for (const QString& text : QString::fromStdWString(filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
    const QRegularExpressionMatch match = entry.match(text);
    QStringList patterns =
        match.hasMatch() ? match.captured(1).split(separators, Qt::SkipEmptyParts) : QStringList();
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    for (QString& pattern : patterns)
      if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
    filters << text + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

}  // namespace

void SetFileDialogFilters(QFileDialog& dialog, const std::wstring& filter) {
  if (filter.empty()) return;
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(NameFilters(filter));
}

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
  QFileDialog dialog(QApplication::activeWindow(), QString::fromStdWString(request.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  SetFileDialogFilters(dialog, request.filter);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdWString(request.defaultExtension));
  if (!request.path.empty()) dialog.selectFile(QString::fromStdWString(request.path));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return FALSE;
  request.path = dialog.selectedFiles().front().toStdWString();
  return TRUE;
}
