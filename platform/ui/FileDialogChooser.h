#pragma once
// The file to open or to save under, chosen in a file dialog (Qt's own, the same on every desktop).

#include <string>

#include "platform/ui/core/FileChooser.h"

class QFileDialog;

// Gives a dialog the entries of a filter ("text (patterns)" joined by ";;"), each shown as its text,
// "*.*" matching every file as in the system's dialogs, files without an extension too.
void SetFileDialogFilters(QFileDialog& dialog, const std::wstring& filter);

class CFileDialogChooser : public IFileChooser {
 public:
  BOOL ChooseFileToOpen(const std::wstring& title, const std::wstring& filter, std::wstring& path) override;
  BOOL ChooseFile(CFileDialogRequest& request) override;
};
