#pragma once
// The choice of a file to open or to save under. The application installs the chooser that shows
// the file dialog; tests install one that answers from a script. Without a chooser nothing is
// chosen.

#include <string>

#include "platform/kernel/types.h"

// One file dialog: what the program asks for and, after TRUE, the chosen path.
struct CFileDialogRequest {
  BOOL save = FALSE;              // a save dialog, else an open dialog
  BOOL confirmOverwrite = FALSE;  // save: ask before replacing a file
  std::wstring title;             // empty: the dialog's own
  std::wstring filter;            // "Description (*.ext)" entries separated by ";;"
  std::wstring defaultExtension;  // without the dot; added to a name typed without one
  std::wstring path;              // in: the folder and name to start at; out: the choice
};

class IFileChooser {
 public:
  virtual ~IFileChooser() = default;
  // filter as above. TRUE with the chosen path, FALSE when the user cancelled.
  virtual BOOL ChooseFileToOpen(const std::wstring& title, const std::wstring& filter, std::wstring& path) = 0;
  // Any dialog; the base asks ChooseFileToOpen for an open dialog and chooses nothing to save.
  virtual BOOL ChooseFile(CFileDialogRequest& request);
};

// Installs chooser (null: none) and answers the one it replaces.
IFileChooser* SetFileChooser(IFileChooser* chooser);
IFileChooser* GetFileChooser();

BOOL ChooseFileToOpen(const std::wstring& title, const std::wstring& filter, std::wstring& path);
// request.path keeps its start value when nothing is chosen.
BOOL ChooseFile(CFileDialogRequest& request);
