#pragma once
// The file to open or to save under, chosen in a file dialog (Qt's own, the same on every desktop).

#include "platform/ui/core/FileChooser.h"

class CFileDialogChooser : public IFileChooser {
 public:
  BOOL ChooseFileToOpen(const std::wstring& title, const std::wstring& filter, std::wstring& path) override;
  BOOL ChooseFile(CFileDialogRequest& request) override;
};
