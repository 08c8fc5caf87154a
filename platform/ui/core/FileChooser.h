#pragma once
// The choice of a file to open. The application installs the chooser that shows the file dialog;
// tests install one that answers from a script. Without a chooser nothing is chosen.

#include <string>

#include "platform/kernel/types.h"

class IFileChooser {
 public:
  virtual ~IFileChooser() = default;
  // filter: "Description (*.ext)" entries separated by ";;". TRUE with the chosen path, FALSE when
  // the user cancelled.
  virtual BOOL ChooseFileToOpen(const std::wstring& title, const std::wstring& filter, std::wstring& path) = 0;
};

// Installs chooser (null: none) and answers the one it replaces.
IFileChooser* SetFileChooser(IFileChooser* chooser);
IFileChooser* GetFileChooser();

BOOL ChooseFileToOpen(const std::wstring& title, const std::wstring& filter, std::wstring& path);
